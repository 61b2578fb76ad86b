#include "platform/render/Texture.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/device/Files.h"
#include "platform/resources/AssetFiles.h"

// stb_image is compiled here with internal linkage, so no other module's copy of it can clash.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace td {

namespace {

// Registered from a static initialiser: executables take the whole archive, so this runs
// before any template asks for a texture.
const bool g_pngLoader = [] {
    Resources::RegisterLoader("png", [](const std::string& file) -> std::shared_ptr<Resource> {
        return Texture::LoadAsset(file);
    });
    // The value itself carries nothing; it gives the static something to be initialised with,
    // which runs the registration.
    return true;
}();

} // namespace

Texture::Texture(int width, int height, std::vector<uint8_t> rgba)
{
    SetPixels(width, height, std::move(rgba));
}

// The format is set in the initialiser list because SetPixels() derives the expected buffer size
// from it.
Texture::Texture(int width, int height, std::vector<uint8_t> pixels, TextureFormat format) : m_format(format)
{
    SetPixels(width, height, std::move(pixels));
}

void Texture::SetPixels(int width, int height, std::vector<uint8_t> pixels)
{
    const size_t bpp = static_cast<size_t>(BytesPerPixel());
    // Multiplied as size_t, so large dimensions do not overflow int. A 4 x 2 texture needs 32
    // bytes as Rgba8 and 8 as Alpha8.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * bpp) {
        // A mismatched buffer would make the upload read past its end; keep one opaque pixel
        // (magenta in colour textures) so the mistake shows.
        width = height = 1;
        pixels = bpp == 4 ? std::vector<uint8_t>{255, 0, 255, 255} : std::vector<uint8_t>{255};
    }
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    ChangedWhole();
}

void Texture::MarkRowsChanged(int first, int count)
{
    first = std::clamp(first, 0, m_height);
    const int end = std::clamp(first + count, first, m_height);
    ++m_version;
    // All the room at the first change (a font's atlas changes in running frames, as glyphs come).
    if (m_rowChanges.capacity() < MAX_ROW_CHANGES) m_rowChanges.reserve(MAX_ROW_CHANGES);
    if (m_rowChanges.size() == MAX_ROW_CHANGES) {
        // One span over the last two: whoever has seen neither takes both, and a little more.
        RowChange& last = m_rowChanges.back();
        last = {m_version, std::min(last.first, first), std::max(last.end, end)};
        return;
    }
    m_rowChanges.push_back({m_version, first, end});
}

bool Texture::RowsChangedSince(unsigned version, int& first, int& end) const
{
    // A reader at exactly m_wholeVersion has the whole change already and can go on with rows. One
    // from before it, or with a version this texture has not reached, must take everything.
    if (version < m_wholeVersion || version > m_version) return false;
    // Starts as an inverted span, which stays that way when nothing is newer. With spans [2, 4) at
    // version 6 and [8, 9) at 7, a reader at 5 gets [2, 9), one at 6 gets [8, 9) and one at 7 gets
    // none.
    first = m_height;
    end = 0;
    for (const RowChange& c : m_rowChanges)
        if (c.version > version) {
            first = std::min(first, c.first);
            end = std::max(end, c.end);
        }
    return true;
}

bool DecodeImageRgba(const uint8_t* bytes, size_t size, int& width, int& height, std::vector<uint8_t>& rgba,
                     std::string& error)
{
    // stb_image takes the length as an int, hence the upper limit.
    if (!bytes || size == 0 || size > 0x7fffffffu) {
        error = "empty or oversized image data";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels whatever the source has; `channels` receives the
    // file's own count and is not used.
    stbi_uc* data = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
    if (!data) {
        const char* why = stbi_failure_reason();
        error = std::string("cannot decode image: ") + (why ? why : "unknown format");
        return false;
    }
    width = w;
    height = h;
    // Copied out because the decoder's buffer has to go back through stbi_image_free(). The
    // outputs are written only after a successful decode.
    rgba.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    stbi_image_free(data);
    return true;
}

std::shared_ptr<Texture> Texture::Decode(const uint8_t* bytes, size_t size, std::string& error)
{
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!DecodeImageRgba(bytes, size, w, h, rgba, error)) return nullptr;
    return std::make_shared<Texture>(w, h, std::move(rgba));
}

std::shared_ptr<Texture> Texture::LoadFile(const std::string& file)
{
    std::optional<std::string> bytes;
    try {
        bytes = Files::ReadAll(file);
    } catch (const std::exception& e) {
        // Read errors are rethrown as LoadError, so callers handle one type for unreadable,
        // missing and undecodable files.
        throw LoadError(e.what());
    }
    if (!bytes) throw LoadError(file + ": no such file");
    std::string error;
    auto tex = Decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), error);
    if (!tex) throw LoadError(file + ": " + error);
    return tex;
}

std::shared_ptr<Texture> Texture::LoadAsset(const std::string& file)
{
    const std::string bytes = AssetFiles::ReadOrThrow(file);
    std::string error;
    auto tex = Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
    if (!tex) throw LoadError(AssetFiles::Name(file) + ": " + error);
    return tex;
}

std::shared_ptr<Texture> Texture::White()
{
    // Built on first call and shared by all callers, so an edit to it would show wherever it is
    // used.
    static const std::shared_ptr<Texture> white = std::make_shared<Texture>(1, 1, std::vector<uint8_t>{255, 255, 255, 255});
    return white;
}

} // namespace td
