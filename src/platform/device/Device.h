#pragma once
// What the game asks of the device it runs on: who the user is (language, number culture), where
// the app may keep files, which system it is, and handing a URL to the system.
//
// None of this needs a window or an audio device, so it works before (and without) SDL_Init.
// Every platform answer has a test override; an override of std::nullopt restores the platform.

#include <functional>
#include <optional>
#include <string>

namespace td {

class Device {
public:
    // Lower-case language code of the user's first preferred language ("ja", "en", "de");
    // "en" when the platform gives none.
    static std::string SystemLanguage();
    static void SetSystemLanguageForTests(std::optional<std::string> language);

    // Culture used to format numbers for the user: language and country ("en-US", "ja-JP",
    // "de-DE"), or the language alone when no country is known for it; "en-US" by default.
    static std::string CurrentCultureName();
    static void SetCurrentCultureForTests(std::optional<std::string> culture);

    // The per-user folder the app keeps across runs and updates, without a trailing separator.
    // Created if missing. Empty when the platform has no such folder.
    static std::string PersistentDataPath();
    static void SetPersistentDataPathForTests(std::optional<std::string> path);

    // Hands the URL to the system's browser or mail client. True when the system took it.
    static bool OpenURL(const std::string& url);
    // Tests capture the URLs here instead of launching anything; an empty handler restores the
    // system.
    static void SetOpenURLHandler(std::function<bool(const std::string&)> handler);

    static bool IsAndroid();

    // "Linux 6.1.0-18-amd64", "Android OS 13": the system's name followed by its version.
    static std::string OSDescription();
    static void SetOSDescriptionForTests(std::optional<std::string> description);
    // The number right before the first "." of the description, after its last space.
    // Throws std::invalid_argument when that piece is not a 32-bit integer.
    static int OSMajorVersion();

    // Android runtime bridge. Each returns the empty text off Android; on Android a Java
    // exception, or a call that yields no object (no external storage), throws
    // std::runtime_error. Every Java reference obtained is released before returning.
    static std::string AndroidPackageName();
    static std::string AndroidExternalStoragePath();
    // The app's external files folder, or its sub-folder `dir`.
    static std::string AndroidExternalFilesDirPath(const std::optional<std::string>& dir);
    static std::string AndroidFilesDirPath();
};

} // namespace td
