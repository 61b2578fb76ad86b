/*
 * Reads assets by relative path from the one source that is mounted, which Current holds and Mount
 * replaces. Read and Exists first check the path with IsSafePath, then pass it on to a folder, to
 * SDL or to a map in memory. A missing file comes back as std::nullopt from Read and becomes a
 * LoadError in ReadOrThrow. Until something is mounted, the platform's default source answers.
 */
#include "platform/resources/AssetFiles.h"

#include <SDL.h>

#include <stdexcept>

#include "platform/device/Files.h"
#include "platform/resources/Resources.h"

#ifndef TD_DEFAULT_ASSETS_DIR
// Used when the build does not define the folder; being relative, it depends on the working
// directory.
#define TD_DEFAULT_ASSETS_DIR "assets"
#endif

namespace td {

namespace {

// The last folder name of `dir`, so messages read "assets/Boot.json" wherever the folder lies.
std::string LabelOf(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // "game/assets/" loses its last slash above and gives "assets" here. An empty dir, "/" and "."
    // have no useful last name and fall back to "assets".
    const size_t slash = dir.rfind('/');
    std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    return last.empty() || last == "." ? "assets" : last;
}

std::string Joined(const std::string& dir, const std::string& path)
{
    // An empty dir must add no slash: "/Boot.json" would be an absolute path and not the relative
    // one SDL looks up in the APK.
    if (dir.empty()) return path;
    return dir.back() == '/' ? dir + path : dir + "/" + path;
}

class FolderSource final : public AssetSource {
public:
    // The label is made from m_dir, not from the moved-from argument, so m_dir has to stay
    // declared before m_label.
    explicit FolderSource(std::string dir) : m_dir(std::move(dir)), m_label(LabelOf(m_dir)) {}

    std::optional<std::string> Read(const std::string& path) const override
    {
        try {
            return Files::ReadAll(Joined(m_dir, path));
        } catch (const std::exception& e) {
            // Rethrown as LoadError with the file named by label, the one type of exception
            // callers are promised.
            throw LoadError(m_label + "/" + path + ": " + e.what());
        }
    }
    bool Exists(const std::string& path) const override { return Files::IsFile(Joined(m_dir, path)); }
    std::string Label() const override { return m_label; }

private:
    std::string m_dir;
    std::string m_label;
};

// SDL opens relative paths inside the APK on Android; anywhere else it opens plain files.
class RwopsSource final : public AssetSource {
public:
    explicit RwopsSource(std::string prefix) : m_prefix(std::move(prefix)), m_label(LabelOf(m_prefix)) {}

    std::optional<std::string> Read(const std::string& path) const override
    {
        SDL_RWops* rw = SDL_RWFromFile(Joined(m_prefix, path).c_str(), "rb");
        if (!rw) return std::nullopt;
        std::string bytes;
        const Sint64 size = SDL_RWsize(rw);
        // The size only reserves memory; the loop reads until SDL gives 0 bytes, so a stream that
        // cannot tell its size (negative) is still read.
        if (size > 0) bytes.reserve(static_cast<size_t>(size));
        char buffer[16384];
        for (;;) {
            const size_t n = SDL_RWread(rw, buffer, 1, sizeof buffer);
            if (n == 0) break;
            bytes.append(buffer, n);
        }
        // A short read is told apart from the end by the size the stream gave at the start.
        const bool shortRead = size > 0 && bytes.size() != static_cast<size_t>(size);
        // Closed before the throw below, which would otherwise leak the stream.
        SDL_RWclose(rw);
        if (shortRead)
            throw LoadError(m_label + "/" + path + ": read " + std::to_string(bytes.size()) + " of " +
                            std::to_string(size) + " bytes");
        return bytes;
    }
    bool Exists(const std::string& path) const override
    {
        SDL_RWops* rw = SDL_RWFromFile(Joined(m_prefix, path).c_str(), "rb");
        if (!rw) return false;
        // A folder opens as a stream on desktops, but gives no byte when read.
        const Sint64 size = SDL_RWsize(rw);
        char first = 0;
        // An empty file counts as present without a read; a negative size, SDL's sign of an error,
        // counts as absent.
        const bool file = size == 0 || (size > 0 && SDL_RWread(rw, &first, 1, 1) == 1);
        SDL_RWclose(rw);
        return file;
    }
    std::string Label() const override { return m_label; }

private:
    std::string m_prefix;
    std::string m_label;
};

class MemorySource final : public AssetSource {
public:
    MemorySource(std::map<std::string, std::string> files, std::string label)
        : m_files(std::move(files)), m_label(std::move(label))
    {
    }

    std::optional<std::string> Read(const std::string& path) const override
    {
        // Keys are compared exactly, so a path must be spelled as it was mounted.
        auto it = m_files.find(path);
        if (it == m_files.end()) return std::nullopt;
        return it->second;
    }
    bool Exists(const std::string& path) const override { return m_files.count(path) != 0; }
    std::string Label() const override { return m_label; }

private:
    std::map<std::string, std::string> m_files;
    std::string m_label;
};

std::shared_ptr<const AssetSource> DefaultSource()
{
#ifdef __ANDROID__
    return std::make_shared<RwopsSource>("");
#else
    return std::make_shared<FolderSource>(TD_DEFAULT_ASSETS_DIR);
#endif
}

std::shared_ptr<const AssetSource>& Current()
{
    // Built on first use, so it is ready even for code that runs before main. Returned by
    // reference because Mount assigns through it.
    static std::shared_ptr<const AssetSource> source = DefaultSource();
    return source;
}

// Counts calls of Mount that took effect; the default source made on first use leaves it at 0.
unsigned g_generation = 0;

void RefuseUnsafe(const std::string& path)
{
    if (!AssetFiles::IsSafePath(path))
        throw LoadError("asset path '" + path + "' is not inside the " + Current()->Label() + " folder");
}

} // namespace

void AssetFiles::MountFolder(const std::string& dir) { Mount(std::make_shared<FolderSource>(dir)); }
void AssetFiles::MountRwops(const std::string& prefix) { Mount(std::make_shared<RwopsSource>(prefix)); }
void AssetFiles::MountMemory(std::map<std::string, std::string> files, std::string label)
{
    Mount(std::make_shared<MemorySource>(std::move(files), std::move(label)));
}
void AssetFiles::Mount(std::shared_ptr<const AssetSource> source)
{
    // A null source is ignored: the mounted one stays and the generation does not move, so Current
    // is not null for the readers.
    if (!source) return;
    Current() = std::move(source);
    ++g_generation;
}
void AssetFiles::MountDefault() { Mount(DefaultSource()); }
unsigned AssetFiles::Generation() { return g_generation; }

bool AssetFiles::IsSafePath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    // SDL gets the path as a C string and would stop at a zero byte, opening another file than the
    // one checked here.
    if (path.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Checked part by part, so "a/../b" fails on its second part while "a..b" passes. Empty
        // parts refuse "a//b" and also "a/", whose last part starts at the end of the string.
        if (part == ".." || part == "." || part.empty()) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::optional<std::string> AssetFiles::Read(const std::string& path)
{
    RefuseUnsafe(path);
    return Current()->Read(path);
}

std::string AssetFiles::ReadOrThrow(const std::string& path)
{
    std::optional<std::string> bytes = Read(path);
    if (!bytes) throw LoadError(Name(path) + ": no such file");
    // The move spares a copy of the whole file; returning *bytes alone would copy it.
    return std::move(*bytes);
}

// An unsafe path simply does not exist here, where Read throws for it.
bool AssetFiles::Exists(const std::string& path) { return IsSafePath(path) && Current()->Exists(path); }

std::string AssetFiles::Label() { return Current()->Label(); }
std::string AssetFiles::Name(const std::string& path) { return Current()->Label() + "/" + path; }

std::string AssetFiles::Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string AssetFiles::Extension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has none. Neither has
    // "name.", with nothing after the dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return {};
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return {};  // ".hidden" has none
    return path.substr(dot + 1);
}

} // namespace td
