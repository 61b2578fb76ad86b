/*
 * Turns the bytes of a glTF or GLB file into one GltfMesh with every reachable triangle primitive
 * baked into a single vertex array. Loading through tinygltf fills a model in memory, then a
 * Builder walks the node tree, multiplying transforms on the way down, and appends each
 * primitive's vertices in world space. Triangles are grouped into one submesh per material, and
 * the material list runs parallel to the submeshes. X is mirrored and V is flipped while vertices
 * are copied, so winding and normals are adjusted to match. Malformed references in the geometry
 * end in a LoadError that begins with the display name.
 */
#include "platform/render/Gltf.h"

#include <cstring>
#include <exception>
#include <map>
#include <optional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// Images are decoded through the engine's own decoder (Texture.cpp), and nothing writes glTF.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include "platform/resources/AssetFiles.h"

namespace td {

namespace {

// Runs during static initialisation, purely for its side effect of registering the loaders. Both
// extensions share one function because LoadMemory picks the format from the first bytes, not from
// the file name.
const bool g_gltfLoaders = [] {
    auto load = [](const std::string& file) -> std::shared_ptr<Resource> { return Gltf::LoadAsset(file); };
    Resources::RegisterLoader("glb", load);
    Resources::RegisterLoader("gltf", load);
    return true;
}();

// Called by tinygltf for each image while the model is parsed. It has to describe the result as
// four 8-bit channels, because MakeMaterial accepts only images with component 4 and bits 8. On
// failure the reason is appended to err, which LoadMemory later puts in its exception.
bool DecodeImage(tinygltf::Image* image, const int, std::string* err, std::string*, int, int, const unsigned char* bytes,
                 int size, void*)
{
    std::string why;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (size <= 0 || !DecodeImageRgba(bytes, static_cast<size_t>(size), w, h, rgba, why)) {
        if (err) *err += "image '" + image->name + "': " + why + "\n";
        return false;
    }
    image->width = w;
    image->height = h;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(rgba);
    return true;
}

// Matrix types give 0, which matches no count the callers ask for (1, 2 or 3), so ReadAccessor
// rejects them as a wrong element type.
int ComponentCount(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
    }
}

// Bytes per component. 0 marks a type that ReadAccessor cannot decode and therefore refuses.
int ComponentSize(int componentType)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// Every element of an accessor as doubles, `comps` per element, checked against its buffer.
bool ReadAccessor(const tinygltf::Model& model, int index, int wantComps, std::vector<double>& out, std::string& err)
{
    // On failure err is always set, and Primitive relies on that: a false condition with an empty
    // err means the counts differ, not that the read failed.
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
        err = "accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(index)];
    const int comps = ComponentCount(a.type);
    const int csize = ComponentSize(a.componentType);
    if (comps != wantComps || csize == 0) {
        err = "accessor " + std::to_string(index) + " has the wrong element type";
        return false;
    }
    if (a.sparse.isSparse) {
        err = "accessor " + std::to_string(index) + " is sparse, which is not supported";
        return false;
    }
    // Limits the element count to 16,777,216 before the allocation below, so a bogus count in a
    // tiny file does not request a huge array.
    if (a.count > (1u << 24)) {
        err = "accessor " + std::to_string(index) + " is too large";
        return false;
    }
    out.assign(a.count * static_cast<size_t>(comps), 0.0);
    if (a.bufferView < 0) return true;  // all zeros, as glTF defines it
    if (static_cast<size_t>(a.bufferView) >= model.bufferViews.size()) {
        err = "accessor " + std::to_string(index) + " names a missing buffer view";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(a.bufferView)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        err = "buffer view " + std::to_string(a.bufferView) + " names a missing buffer";
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
    const size_t elemSize = static_cast<size_t>(comps) * static_cast<size_t>(csize);
    // A stride of 0 means the elements are packed tightly, so a float VEC3 then advances 12 bytes
    // at a time.
    const size_t stride = view.byteStride ? view.byteStride : elemSize;
    const size_t start = view.byteOffset + a.byteOffset;
    if (a.count > 0) {
        // The last element needs only its own bytes, not a whole stride. Three 12-byte elements
        // with stride 16 and offset 0 end at 16 * 2 + 12 = 44, so a 44-byte view is enough.
        const size_t lastEnd = a.byteOffset + stride * (a.count - 1) + elemSize;
        if (stride < elemSize || lastEnd > view.byteLength || view.byteOffset + view.byteLength > data.size()) {
            err = "accessor " + std::to_string(index) + " reads past the end of its buffer";
            return false;
        }
    }
    for (size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = data.data() + start + i * stride;
        for (int c = 0; c < comps; ++c) {
            const unsigned char* q = p + static_cast<size_t>(c) * static_cast<size_t>(csize);
            double v = 0.0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                // Copied rather than read through a cast pointer, since the bytes need not be
                // aligned for the type.
                std::memcpy(&f, q, 4);
                v = f;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                uint32_t u;
                std::memcpy(&u, q, 4);
                // A double holds every 32-bit unsigned value exactly, so large vertex indices
                // survive the trip through the shared output type.
                v = u;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                uint16_t u;
                std::memcpy(&u, q, 2);
                v = a.normalized ? u / 65535.0 : u;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                int16_t s;
                std::memcpy(&s, q, 2);
                // Signed types have one more negative value than positive: -32768 / 32767 falls
                // just below -1, and the clamp brings it back to -1. The signed byte case does the
                // same for -128.
                v = a.normalized ? std::max(s / 32767.0, -1.0) : s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = a.normalized ? *q / 255.0 : *q; break;
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                auto s = static_cast<int8_t>(*q);
                v = a.normalized ? std::max(s / 127.0, -1.0) : s;
                break;
            }
            default: break;
            }
            out[i * static_cast<size_t>(comps) + static_cast<size_t>(c)] = v;
        }
    }
    return true;
}

// A full 16-value matrix wins over separate translation, rotation and scale. Otherwise a part that
// is absent or has the wrong length keeps its default, so a node with only a translation still
// gets scale one.
Mat4 NodeMatrix(const tinygltf::Node& n)
{
    Mat4 m;
    if (n.matrix.size() == 16) {
        for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(n.matrix[static_cast<size_t>(i)]);
        return m;
    }
    Vec3 t, s = Vec3::One();
    Quat r;
    if (n.translation.size() == 3) t = {float(n.translation[0]), float(n.translation[1]), float(n.translation[2])};
    if (n.scale.size() == 3) s = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
    if (n.rotation.size() == 4)
        r = Quat{float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]), float(n.rotation[3])}.Normalized();
    return Mat4::TRS(t, r, s);
}

// Determinant of the upper 3x3 part, used only for its sign: scale (-1, 1, 1) gives -1, which
// means the transform mirrors and reverses triangle winding.
float Determinant3(const Mat4& m)
{
    return m.At(0, 0) * (m.At(1, 1) * m.At(2, 2) - m.At(1, 2) * m.At(2, 1)) -
           m.At(0, 1) * (m.At(1, 0) * m.At(2, 2) - m.At(1, 2) * m.At(2, 0)) +
           m.At(0, 2) * (m.At(1, 0) * m.At(2, 1) - m.At(1, 1) * m.At(2, 0));
}

// Accumulates the whole mesh across calls. Call Node once per root, then Finish once, last,
// because Finish moves the collected data out.
class Builder {
public:
    Builder(const tinygltf::Model& model, std::string name) : m_model(model), m_name(std::move(name)) {}

    void Node(int index, const Mat4& parent, int depth)
    {
        if (index < 0 || static_cast<size_t>(index) >= m_model.nodes.size())
            throw LoadError(m_name + ": node " + std::to_string(index) + " does not exist");
        // Node graphs must be trees; a cycle would recurse forever.
        if (depth > 64) throw LoadError(m_name + ": node hierarchy deeper than 64 (a cycle?)");
        const tinygltf::Node& n = m_model.nodes[static_cast<size_t>(index)];
        // The parent goes on the left, so a point passes through the node's own transform first
        // and then through its ancestors'.
        Mat4 world = parent * NodeMatrix(n);
        // A negative mesh means the node has none, which is why Mesh checks only the upper bound.
        // A mesh used by several nodes is appended again for each one, with that node's transform
        // baked in.
        if (n.mesh >= 0) Mesh(n.mesh, world);
        for (int c : n.children) Node(c, world, depth + 1);
    }

    std::shared_ptr<GltfMesh> Finish()
    {
        if (m_mesh.positions.empty()) throw LoadError(m_name + ": the file holds no triangles");
        auto out = std::make_shared<GltfMesh>(std::make_shared<const MeshData>(std::move(m_mesh)));
        out->materials = std::move(m_materials);
        return out;
    }

private:
    void Mesh(int index, const Mat4& world)
    {
        if (static_cast<size_t>(index) >= m_model.meshes.size())
            throw LoadError(m_name + ": mesh " + std::to_string(index) + " does not exist");
        // The inverse transpose keeps normals perpendicular under uneven scale. With scale (2, 1,
        // 1), normal (1, 1, 0) becomes (0.5, 1, 0), still at right angles to the edge (1, -1, 0),
        // which has become (2, -1, 0).
        const Mat4 normalMatrix = world.Inverse().Transposed();
        const bool flips = Determinant3(world) < 0.0f;
        for (const tinygltf::Primitive& p : m_model.meshes[static_cast<size_t>(index)].primitives) {
            // A mode of -1 means the file gave none, and glTF's default is triangles.
            if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) continue;  // points and lines draw nothing
            Primitive(p, world, normalMatrix, flips, index);
        }
    }

    // Reads and checks all the attributes and indices first, and only then appends to m_mesh, so
    // the vertex arrays grow together by the same count.
    void Primitive(const tinygltf::Primitive& p, const Mat4& world, const Mat4& normalMatrix, bool flips, int meshIndex)
    {
        std::string err;
        const std::string where = m_name + ": mesh " + std::to_string(meshIndex) + ": ";
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end()) throw LoadError(where + "a primitive has no POSITION");
        std::vector<double> positions, normals, uvs, indices;
        if (!ReadAccessor(m_model, pos->second, 3, positions, err)) throw LoadError(where + err);
        const size_t count = positions.size() / 3;
        if (auto it = p.attributes.find("NORMAL"); it != p.attributes.end())
            if (!ReadAccessor(m_model, it->second, 3, normals, err) || normals.size() != positions.size())
                throw LoadError(where + (err.empty() ? "NORMAL count differs from POSITION" : err));
        if (auto it = p.attributes.find("TEXCOORD_0"); it != p.attributes.end())
            if (!ReadAccessor(m_model, it->second, 2, uvs, err) || uvs.size() / 2 != count)
                throw LoadError(where + (err.empty() ? "TEXCOORD_0 count differs from POSITION" : err));
        if (p.indices >= 0) {
            if (!ReadAccessor(m_model, p.indices, 1, indices, err)) throw LoadError(where + err);
        } else {
            // Without an index accessor the vertices are used in order, three per triangle, so
            // generate 0, 1, 2 and so on and share the path below.
            indices.resize(count);
            for (size_t i = 0; i < count; ++i) indices[i] = static_cast<double>(i);
        }
        if (indices.size() % 3 != 0) throw LoadError(where + "index count is not a multiple of 3");
        // Compared with this primitive's own vertex count, before base is added. Afterwards a bad
        // index could land on vertices of another primitive unnoticed.
        for (double i : indices)
            if (i >= static_cast<double>(count)) throw LoadError(where + "an index points past the vertices");

        // File indices start at 0 for each primitive, but all primitives share one vertex array.
        // With 24 vertices already stored, index 5 becomes 29.
        const auto base = static_cast<uint32_t>(m_mesh.positions.size());
        const bool hasNormals = !normals.empty();
        for (size_t i = 0; i < count; ++i) {
            Vec3 v = world.MultiplyPoint3x4({float(positions[i * 3]), float(positions[i * 3 + 1]), float(positions[i * 3 + 2])});
            m_mesh.positions.push_back({-v.x, v.y, v.z});
            Vec3 n;
            if (hasNormals)
                n = normalMatrix.MultiplyVector({float(normals[i * 3]), float(normals[i * 3 + 1]), float(normals[i * 3 + 2])});
            // An entry is pushed even when the file has no normals, to keep the arrays parallel.
            // ComputeNormals later adds into these entries. X is negated just as for the position.
            m_mesh.normals.push_back(Vec3{-n.x, n.y, n.z}.Normalized());
            // glTF measures V from the top of the image, so it is turned over here: 0.25 becomes
            // 0.75.
            m_mesh.uvs.push_back(uvs.empty() ? Vec2{} : Vec2{float(uvs[i * 2]), 1.0f - float(uvs[i * 2 + 1])});
        }
        // This reference points into m_mesh.subMeshes and is good only until SubMeshFor next adds
        // a submesh, which may move the vector's elements.
        std::vector<uint32_t>& sub = SubMeshFor(p.material);
        // Earlier primitives with the same material may already have filled part of this submesh,
        // so remember where the new triangles begin for ComputeNormals.
        const size_t first = sub.size();
        // With base 24, file triangle 0, 1, 2 is stored as 24, 26, 25, or as 24, 25, 26 under a
        // mirroring node.
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            uint32_t a = base + static_cast<uint32_t>(indices[t]);
            uint32_t b = base + static_cast<uint32_t>(indices[t + 1]);
            uint32_t c = base + static_cast<uint32_t>(indices[t + 2]);
            // Mirroring X turns glTF's counter-clockwise fronts into clockwise ones as seen in the
            // mirrored world only if the order is reversed too; a node that mirrors undoes that.
            if (!flips) std::swap(b, c);
            sub.insert(sub.end(), {a, b, c});
        }
        // Must come after the loop above, because the direction of a computed normal depends on
        // the final winding order.
        if (!hasNormals) ComputeNormals(sub, first, base);
    }

    // Area-weighted face normals for a primitive that came without any.
    void ComputeNormals(const std::vector<uint32_t>& sub, size_t first, uint32_t firstVertex)
    {
        for (size_t t = first; t + 2 < sub.size(); t += 3) {
            const Vec3 a = m_mesh.positions[sub[t]], b = m_mesh.positions[sub[t + 1]], c = m_mesh.positions[sub[t + 2]];
            // The cross product's length is twice the triangle's area, so adding it unnormalised
            // gives larger faces more weight. Vertices shared by several triangles collect a blend
            // and shade smoothly.
            const Vec3 n = Vec3::Cross(b - a, c - a);
            for (int k = 0; k < 3; ++k) m_mesh.normals[sub[t + static_cast<size_t>(k)]] += n;
        }
        // The current primitive's vertices are the last ones appended, so running to the end
        // touches no others. A vertex with no triangle, or only zero-area ones, has a zero sum and
        // gets the up vector instead.
        for (size_t i = firstVertex; i < m_mesh.normals.size(); ++i) {
            Vec3& n = m_mesh.normals[i];
            n = n.SqrMagnitude() > 0 ? n.Normalized() : Vec3::Up();
        }
    }

    // Finds or creates the submesh for a material. Materials used in the order 5, 2, 5 give
    // submeshes 0, 1, 0. A submesh and its material are added together, so the same position in
    // both lists belongs together.
    std::vector<uint32_t>& SubMeshFor(int material)
    {
        auto it = m_subMeshOf.find(material);
        if (it != m_subMeshOf.end()) return m_mesh.subMeshes[it->second];
        m_subMeshOf[material] = m_mesh.subMeshes.size();
        m_mesh.subMeshes.emplace_back();
        m_materials.push_back(MakeMaterial(material));
        return m_mesh.subMeshes.back();
    }

    // A primitive without a material has index -1 and gets a plain default one, as does an index
    // out of range. A broken texture reference is not an error either: the material simply keeps
    // no main texture.
    std::shared_ptr<Material> MakeMaterial(int index)
    {
        if (index < 0 || static_cast<size_t>(index) >= m_model.materials.size())
            return std::make_shared<Material>("Default");
        const tinygltf::Material& gm = m_model.materials[static_cast<size_t>(index)];
        auto m = std::make_shared<Material>(gm.name.empty() ? "Material" + std::to_string(index) : gm.name);
        const auto& f = gm.pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) m->SetColor({float(f[0]), float(f[1]), float(f[2]), float(f[3])});
        // Only BLEND counts as transparent; MASK materials are passed on as not transparent.
        m->SetTransparent(gm.alphaMode == "BLEND");
        m->SetDoubleSided(gm.doubleSided);
        m->SetUnlit(gm.extensions.count("KHR_materials_unlit") != 0);
        const int tex = gm.pbrMetallicRoughness.baseColorTexture.index;
        if (tex >= 0 && static_cast<size_t>(tex) < m_model.textures.size()) {
            // glTF materials name a texture, which in turn names an image, so both indices need
            // their own range check.
            const int src = m_model.textures[static_cast<size_t>(tex)].source;
            if (src >= 0 && static_cast<size_t>(src) < m_model.images.size()) {
                const tinygltf::Image& img = m_model.images[static_cast<size_t>(src)];
                // The pixel array must match width * height * 4 exactly before a Texture is made
                // from it; a 2 by 2 image needs 16 bytes.
                if (img.component == 4 && img.bits == 8 &&
                    img.image.size() == static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4u)
                    m->SetMainTexture(std::make_shared<Texture>(img.width, img.height, img.image));
            }
        }
        return m;
    }

    // Held by reference, so the model must outlive the builder.
    const tinygltf::Model& m_model;
    std::string m_name;
    MeshData m_mesh;
    // Maps a material index to a position in subMeshes. Positions stay valid when that vector
    // grows, where pointers would not.
    std::map<int, size_t> m_subMeshOf;
    std::vector<std::shared_ptr<Material>> m_materials;
};

} // namespace

std::shared_ptr<GltfMesh> Gltf::LoadMemory(const std::string& bytes, const std::string& baseDir, const std::string& displayName)
{
    tinygltf::TinyGLTF loader;
    // The image and file callbacks must be set before either load call, since tinygltf uses them
    // while parsing.
    loader.SetImageLoader(&DecodeImage, nullptr);
    // Buffers and images a .gltf names by URI are game data too: they come from AssetFiles.
    tinygltf::FsCallbacks fs {};
    fs.FileExists = [](const std::string& path, void*) { return AssetFiles::Exists(path); };
    // Paths are handed back untouched, so no home directory or variable expansion is applied to
    // asset names.
    fs.ExpandFilePath = [](const std::string& path, void*) { return path; };
    // Exceptions are caught here and turned into an error string and false, which is how tinygltf
    // expects a callback to fail. The text then resurfaces in the LoadError below.
    fs.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
        try {
            std::optional<std::string> file = AssetFiles::Read(path);
            if (!file) {
                if (err) *err += AssetFiles::Name(path) + ": no such file\n";
                return false;
            }
            out->assign(file->begin(), file->end());
            return true;
        } catch (const std::exception& e) {
            if (err) *err += std::string(e.what()) + "\n";
            return false;
        }
    };
    fs.WriteWholeFile = [](std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
        if (err) *err += "meshes are never written\n";
        return false;
    };
    loader.SetFsCallbacks(fs);
    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    // tinygltf takes the length as an unsigned int, so a larger size would be cut down by the cast
    // below.
    if (bytes.size() > 0xffffffffu) throw LoadError(displayName + ": file too large");
    const auto len = static_cast<unsigned int>(bytes.size());
    // Binary files start with the four bytes "glTF"; everything else, including input shorter than
    // four bytes, is parsed as JSON text.
    if (bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0)
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()), len, baseDir);
    else
        ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), len, baseDir);
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        throw LoadError(displayName + ": " + (err.empty() ? "not a glTF file" : err));
    }
    Builder b(model, displayName);
    const Mat4 identity;
    if (!model.scenes.empty()) {
        // A missing or out-of-range default scene falls back to the first one.
        const size_t s = model.defaultScene >= 0 && static_cast<size_t>(model.defaultScene) < model.scenes.size()
                             ? static_cast<size_t>(model.defaultScene)
                             : 0;
        for (int n : model.scenes[s].nodes) b.Node(n, identity, 0);
    } else {
        // No scene: every node nobody names as a child is a root.
        std::vector<bool> isChild(model.nodes.size(), false);
        // Child indices out of range are ignored while marking; Node reports them when it reaches
        // the parent. If all nodes sit in a cycle there is no root, and Finish throws because
        // nothing was collected.
        for (const auto& n : model.nodes)
            for (int c : n.children)
                if (c >= 0 && static_cast<size_t>(c) < isChild.size()) isChild[static_cast<size_t>(c)] = true;
        for (size_t i = 0; i < model.nodes.size(); ++i)
            if (!isChild[i]) b.Node(static_cast<int>(i), identity, 0);
    }
    return b.Finish();
}

// The file's folder becomes the base directory, so buffers and images named by relative URIs are
// looked up beside it, while the name is used for error messages.
std::shared_ptr<GltfMesh> Gltf::LoadAsset(const std::string& file)
{
    return LoadMemory(AssetFiles::ReadOrThrow(file), AssetFiles::Folder(file), AssetFiles::Name(file));
}

} // namespace td
