#pragma once
// Materials: a colour, an optional texture and how the surface is drawn.
//
// Shared materials come from assets/Materials/<Name>.json and are looked up by name; every renderer
// naming the same material draws the same instance, so changing it changes them all. A renderer
// that must look different on its own takes a copy (Clone) and changes that.
//
//   {"colour": [1, 0.5, 0, 1], "texture": "Textures/Wood", "transparent": false, "unlit": false}
//
// Optional keys beyond those: "additive" (blend by adding, for sparks), "doubleSided",
// "castShadows" (default true for opaque materials).

#include <memory>
#include <string>

#include "platform/core/CreationSerial.h"
#include "platform/core/Math.h"
#include "platform/render/Texture.h"

namespace td {

class Material {
public:
    Material() = default;
    explicit Material(std::string name, Rgba color = Rgba::White()) : m_name(std::move(name)), m_color(color) {}

    const std::string& Name() const { return m_name; }
    void SetName(std::string n) { m_name = std::move(n); }
    Rgba Color() const { return m_color; }
    void SetColor(Rgba c) { m_color = c; }
    // Null draws untextured (white).
    const std::shared_ptr<Texture>& MainTexture() const { return m_texture; }
    void SetMainTexture(std::shared_ptr<Texture> t) { m_texture = std::move(t); }

    // Blended and drawn after the opaque queue, back to front.
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool t) { m_transparent = t; }
    bool Additive() const { return m_additive; }
    void SetAdditive(bool a) { m_additive = a; }
    // Colour and texture only, no light or shadow.
    bool Unlit() const { return m_unlit; }
    void SetUnlit(bool u) { m_unlit = u; }
    bool DoubleSided() const { return m_doubleSided; }
    void SetDoubleSided(bool d) { m_doubleSided = d; }
    bool CastShadows() const { return m_castShadows && !m_transparent; }
    void SetCastShadows(bool c) { m_castShadows = c; }
    // Stable order among materials for the renderer's sort; a clone gets its own.
    uint64_t Serial() const { return m_serial.Value(); }

    // An independent copy; the original is left alone by later changes to it.
    std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }
    std::shared_ptr<Material> Clone(std::string newName) const
    {
        auto m = Clone();
        m->SetName(std::move(newName));
        return m;
    }

private:
    std::string m_name;
    Rgba m_color = Rgba::White();
    std::shared_ptr<Texture> m_texture;
    bool m_transparent = false;
    bool m_additive = false;
    bool m_unlit = false;
    bool m_doubleSided = false;
    bool m_castShadows = true;
    CreationSerial m_serial;
};

class MaterialLibrary {
public:
    // The shared material of that name, loaded once from Materials/<name>.json under the assets
    // root. A name without a file gives a white material of that name (logged once), so a missing
    // file shows as plain geometry rather than nothing. Never null.
    static std::shared_ptr<Material> Get(const std::string& name);
    // Whether the material of that name was read (or made) already.
    static bool IsCached(const std::string& name);
    // Whether a file exists for the name (the cache is not consulted).
    static bool Exists(const std::string& name);
    // Registers a material made in code under its name, replacing any cached one.
    static void Add(std::shared_ptr<Material> material);
    // Parses a material file's text; throws LoadError naming `file` and the offending key.
    static std::shared_ptr<Material> Parse(const std::string& jsonText, const std::string& name, const std::string& file);
    // Drops every cached material (after the assets root changed, say).
    static void Clear();
};

} // namespace td
