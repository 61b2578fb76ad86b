#pragma once
// Textures: RGBA8 images in memory. PNG files under the assets root load by resource path
// ("Textures/Wood" → assets/Textures/Wood.png); the GPU copy is made by the render back end on
// first use and refreshed when Version() changes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/Resources.h"

namespace td {

enum class TextureWrap { Repeat, Clamp };
// Alpha8 holds coverage only (one byte a pixel) and samples as white with that alpha: the
// glyph atlas.
enum class TextureFormat { Rgba8, Alpha8 };

class Texture : public Resource {
public:
    Texture(int width, int height, std::vector<uint8_t> rgba);
    Texture(int width, int height, std::vector<uint8_t> pixels, TextureFormat format);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    TextureFormat Format() const { return m_format; }
    int BytesPerPixel() const { return m_format == TextureFormat::Rgba8 ? 4 : 1; }
    // Rows top first.
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }
    void SetPixels(int width, int height, std::vector<uint8_t> pixels);
    // For in-place edits (the glyph atlas); call MarkChanged() after them, or MarkRowsChanged()
    // when they kept to some rows, so that only those go to the GPU again.
    std::vector<uint8_t>& MutablePixels() { return m_pixels; }
    void MarkChanged() { ChangedWhole(); }
    void MarkRowsChanged(int first, int count);
    unsigned Version() const { return m_version; }
    // The rows [first, end) hold every change after `version` (end <= first: none), or false
    // when more than rows changed since then (pixels replaced, wrap or filtering) or the texture
    // no longer remembers: all of it is to be taken again.
    bool RowsChangedSince(unsigned version, int& first, int& end) const;

    TextureWrap Wrap() const { return m_wrap; }
    void SetWrap(TextureWrap w)
    {
        m_wrap = w;
        ChangedWhole();
    }
    bool Smooth() const { return m_smooth; }
    void SetSmooth(bool s)
    {
        m_smooth = s;
        ChangedWhole();
    }

    // PNG (or any format stb_image reads) from memory; null with the reason in `error`.
    static std::shared_ptr<Texture> Decode(const uint8_t* bytes, size_t size, std::string& error);
    // An image of the game's data ("Textures/Wood.png"), read through AssetFiles. Throws
    // LoadError naming the file.
    static std::shared_ptr<Texture> LoadAsset(const std::string& file);
    // A picture on disk that is not game data (a screenshot or contact sheet read back).
    static std::shared_ptr<Texture> LoadFile(const std::string& file);
    // A 1×1 white texture, what untextured materials sample.
    static std::shared_ptr<Texture> White();

private:
    void ChangedWhole()
    {
        m_wholeVersion = ++m_version;
        m_rowChanges.clear();
    }

    struct RowChange {
        unsigned version;
        int first, end;
    };
    // Since the last whole change; a few at most (a frame's new glyphs), folded together past that.
    static constexpr size_t MAX_ROW_CHANGES = 16;
    std::vector<RowChange> m_rowChanges;
    unsigned m_wholeVersion = 1;
    int m_width = 0, m_height = 0;
    std::vector<uint8_t> m_pixels;
    TextureFormat m_format = TextureFormat::Rgba8;
    unsigned m_version = 1;
    TextureWrap m_wrap = TextureWrap::Repeat;
    bool m_smooth = true;
};

// RGBA8 decode shared with the glTF loader's embedded images: false with the reason in `error`.
bool DecodeImageRgba(const uint8_t* bytes, size_t size, int& width, int& height, std::vector<uint8_t>& rgba,
                     std::string& error);

} // namespace td
