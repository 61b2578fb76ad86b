#pragma once
// The one way game data is read: shaders, materials, fonts, meshes, textures, sounds, project
// settings and templates all come through here, by a path relative to the assets root
// ("Shaders/Lit.vert", "Sound/SE/CutPole.wav").
//
// On a phone the data sits inside the APK and is no file at all, so nothing that reads game data
// may open files itself. The source is mounted once: a folder of plain files on desktop and in
// the browser's preloaded file system, SDL's RWops (APK assets) on Android, or bytes in memory
// (tests, tools). Writable data (saves, recordings, screenshots) never goes through here: it
// lives in the device's data folder.

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace td {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The bytes at `path`, std::nullopt when nothing is there. Throws LoadError when something is
    // there but cannot be read.
    virtual std::optional<std::string> Read(const std::string& path) const = 0;
    virtual bool Exists(const std::string& path) const = 0;
    // How the source is named in messages: "assets" for the game's folder.
    virtual std::string Label() const = 0;
};

class AssetFiles {
public:
    // Plain files under `dir`.
    static void MountFolder(const std::string& dir);
    // SDL RWops: with an empty prefix, on Android, the APK's assets; elsewhere files under `prefix`.
    static void MountRwops(const std::string& prefix);
    // Bytes by path; nothing on disk is looked at.
    static void MountMemory(std::map<std::string, std::string> files, std::string label = "assets");
    static void Mount(std::shared_ptr<const AssetSource> source);
    // What the platform reads by default: the APK on Android, the build's assets folder elsewhere.
    static void MountDefault();

    // Counts the mounts, so caches of what was read can tell that the source changed under them.
    static unsigned Generation();

    // Paths name a file under the root and never leave it: no "..", no leading '/', no '\\'.
    static bool IsSafePath(const std::string& path);

    // std::nullopt when nothing is at the path. Throws LoadError for an unsafe path or a file that
    // is there but cannot be read.
    static std::optional<std::string> Read(const std::string& path);
    // As Read, but a missing file is a LoadError too ("assets/Shaders/Lit.vert: no such file").
    static std::string ReadOrThrow(const std::string& path);
    static bool Exists(const std::string& path);
    // The mounted source's name in messages ("assets").
    static std::string Label();
    // "assets/Shaders/Lit.vert": how a file is named in messages.
    static std::string Name(const std::string& path);
    // The part of `path` before its last '/' ("" for a file at the root).
    static std::string Folder(const std::string& path);
    // The extension of the file name, without its dot ("Sound/Cut.wav" -> "wav"; "" for none).
    static std::string Extension(const std::string& path);
};

} // namespace td
