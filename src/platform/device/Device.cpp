/*
 * Answers questions about the device by asking SDL, uname or, on Android, the Java runtime.
 * Language, culture, data path, OS description and URL opening first consult a process-wide set of
 * overrides guarded by one mutex, and turn to the platform only when no override is set. Language
 * and culture both derive from the same locale search, and the major OS version is parsed out of
 * the description text. The Android path and package queries go through a scoped JNI helper that
 * turns Java failures into C++ exceptions.
 */
#include "platform/device/Device.h"

#include <SDL.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#ifdef __ANDROID__
#include <jni.h>
#else
#include <sys/utsname.h>
#endif

namespace td {

namespace {

const char* const PREF_ORG = "Timberdash";
const char* const PREF_APP = "Timberdash";

// An unset optional means "ask the platform", which differs from an override holding an empty
// string: that one is returned as the answer. For the URL handler, an empty function plays the
// role of unset.
struct Overrides {
    std::mutex mutex;
    std::optional<std::string> language;
    std::optional<std::string> culture;
    std::optional<std::string> dataPath;
    std::optional<std::string> osDescription;
    std::function<bool(const std::string&)> openUrl;
};

// A function-local static is built on first use and its initialization is thread-safe, so callers
// need no set-up order.
Overrides& State()
{
    static Overrides s;
    return s;
}

// Takes a pointer to member so that one locked read serves every text override. It returns a copy,
// so the caller never holds a reference into state that another thread may be replacing.
std::optional<std::string> Overridden(std::optional<std::string> Overrides::*field)
{
    Overrides& s = State();
    std::lock_guard lock(s.mutex);
    return s.*field;
}

void SetOverride(std::optional<std::string> Overrides::*field, std::optional<std::string> value)
{
    Overrides& s = State();
    std::lock_guard lock(s.mutex);
    s.*field = std::move(value);
}

bool IsAsciiAlpha(std::string_view s)
{
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsAsciiDigits(std::string_view s)
{
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

struct Locale {
    std::string language; // lower case, never empty
    std::string country;  // upper case, may be empty
};

// The first usable entry of the user's preference list. Platforms report placeholders such as
// "C" or "POSIX" when nothing is configured; those are skipped rather than taken as a language.
std::optional<Locale> PreferredLocale()
{
    SDL_Locale* list = SDL_GetPreferredLocales();
    if (!list) return std::nullopt;
    std::optional<Locale> found;
    // SDL ends the array with an entry whose language is null. The loop also stops at the first
    // accepted entry.
    for (SDL_Locale* l = list; l->language && !found; ++l) {
        std::string_view language = l->language;
        // The length test alone drops "C" (1) and "POSIX" (5).
        if (language.size() < 2 || language.size() > 3 || !IsAsciiAlpha(language)) continue;
        Locale locale;
        for (char c : language) locale.language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view country = l->country ? l->country : "";
        // Accepts two letters or a three-digit region: "es" with "419" gives the culture "es-419".
        // A country of another shape is dropped, but the language is still used.
        if ((country.size() == 2 && IsAsciiAlpha(country)) || (country.size() == 3 && IsAsciiDigits(country)))
            for (char c : country) locale.country += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        found = std::move(locale);
    }
    // The strings were copied into the result, so the list can be released here; SDL hands it over
    // as a single allocation.
    SDL_free(list);
    return found;
}

// Strips repeated separators ("/data/save//" becomes "/data/save") but stops at one character, so
// the root "/" survives and an empty path stays empty.
std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

#ifdef __ANDROID__
// One bridge call: a local reference frame that is popped on exit, so every Java object obtained
// inside is released whatever happens, and Java exceptions turned into C++ ones.
class JavaCall {
public:
    // When this constructor throws, the destructor does not run, so a frame is popped only if it
    // was pushed. Object references handed out by this class die with it and must not outlive it.
    JavaCall() : m_env(static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv()))
    {
        if (!m_env) throw std::runtime_error("Android bridge: no Java environment on this thread");
        if (m_env->PushLocalFrame(16) != 0) {
            // A failed push leaves a Java OutOfMemoryError pending; it is cleared so that later
            // JNI calls on this thread start without it.
            m_env->ExceptionClear();
            throw std::runtime_error("Android bridge: out of Java references");
        }
    }
    ~JavaCall() { m_env->PopLocalFrame(nullptr); }
    JavaCall(const JavaCall&) = delete;
    JavaCall& operator=(const JavaCall&) = delete;

    jobject Activity()
    {
        return Checked(static_cast<jobject>(SDL_AndroidGetActivity()), "current activity");
    }

    // Calls an object-returning method with at most one object argument. A null argument is passed
    // on as Java null, while a null result throws.
    jobject Object(jobject target, const char* name, const char* signature, jobject arg = nullptr)
    {
        jclass cls = static_cast<jclass>(Checked(m_env->GetObjectClass(target), name));
        jmethodID method = m_env->GetMethodID(cls, name, signature);
        Checked(method, name);
        // The character after "(" tells whether the method takes a parameter:
        // "()Ljava/lang/String;" has ")" there, "(Ljava/lang/String;)Ljava/io/File;" has "L".
        jobject result = signature[1] == ')' ? m_env->CallObjectMethod(target, method)
                                             : m_env->CallObjectMethod(target, method, arg);
        return Checked(result, name);
    }

    jobject StaticObject(const char* className, const char* name, const char* signature)
    {
        jclass cls = static_cast<jclass>(Checked(m_env->FindClass(className), className));
        jmethodID method = m_env->GetStaticMethodID(cls, name, signature);
        Checked(method, name);
        return Checked(m_env->CallStaticObjectMethod(cls, method), name);
    }

    jobject StaticField(const char* className, const char* name, const char* signature)
    {
        jclass cls = static_cast<jclass>(Checked(m_env->FindClass(className), className));
        jfieldID field = m_env->GetStaticFieldID(cls, name, signature);
        Checked(field, name);
        return Checked(m_env->GetStaticObjectField(cls, field), name);
    }

    jstring NewString(const std::string& s)
    {
        return static_cast<jstring>(Checked(m_env->NewStringUTF(s.c_str()), "string"));
    }

    std::string Text(jobject s)
    {
        const char* chars = m_env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
        Checked(chars, "string contents");
        // Copied before the release, after which the characters may no longer be read.
        std::string text(chars);
        m_env->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
        return text;
    }

private:
    // Must follow each JNI lookup or call before the next one, because most JNI functions may not
    // be called while an exception is pending. The exception is tested before the value, since a
    // failed lookup gives both and the Java error must be cleared.
    template <class T>
    T Checked(T value, const char* what)
    {
        if (m_env->ExceptionCheck()) {
            m_env->ExceptionClear();
            throw std::runtime_error(std::string("Android bridge: ") + what + " raised a Java exception");
        }
        if (!value) throw std::runtime_error(std::string("Android bridge: ") + what + " gave no object");
        return value;
    }

    JNIEnv* m_env;
};
#endif

} // namespace

std::string Device::SystemLanguage()
{
    if (auto overridden = Overridden(&Overrides::language)) return *overridden;
    if (auto locale = PreferredLocale()) return locale->language;
    return "en";
}

void Device::SetSystemLanguageForTests(std::optional<std::string> language)
{
    SetOverride(&Overrides::language, std::move(language));
}

std::string Device::CurrentCultureName()
{
    if (auto overridden = Overridden(&Overrides::culture)) return *overridden;
    if (auto locale = PreferredLocale())
        return locale->country.empty() ? locale->language : locale->language + "-" + locale->country;
    // Reached only when no listed locale is usable. A language override has no effect here;
    // culture has its own.
    return "en-US";
}

void Device::SetCurrentCultureForTests(std::optional<std::string> culture)
{
    SetOverride(&Overrides::culture, std::move(culture));
}

std::string Device::PersistentDataPath()
{
    if (auto overridden = Overridden(&Overrides::dataPath)) {
        // The error code keeps a failed creation from throwing; the path is returned either way.
        std::error_code ec;
        std::filesystem::create_directories(*overridden, ec);
        return WithoutTrailingSeparator(*overridden);
    }
    // SDL creates the folder itself.
    char* path = SDL_GetPrefPath(PREF_ORG, PREF_APP);
    if (!path) return {};
    std::string result = WithoutTrailingSeparator(path);
    SDL_free(path);
    return result;
}

void Device::SetPersistentDataPathForTests(std::optional<std::string> path)
{
    SetOverride(&Overrides::dataPath, std::move(path));
}

bool Device::OpenURL(const std::string& url)
{
    // The handler is copied out and called after the lock is released. It may therefore call back
    // into this class, even to replace itself, without deadlocking on the non-recursive mutex.
    std::function<bool(const std::string&)> handler;
    {
        Overrides& s = State();
        std::lock_guard lock(s.mutex);
        handler = s.openUrl;
    }
    if (handler) return handler(url);
    return SDL_OpenURL(url.c_str()) == 0;
}

void Device::SetOpenURLHandler(std::function<bool(const std::string&)> handler)
{
    Overrides& s = State();
    std::lock_guard lock(s.mutex);
    s.openUrl = std::move(handler);
}

bool Device::IsAndroid()
{
#ifdef __ANDROID__
    return true;
#else
    return false;
#endif
}

std::string Device::OSDescription()
{
    if (auto overridden = Overridden(&Overrides::osDescription)) return *overridden;
#ifdef __ANDROID__
    // The release as the user sees it in the settings ("14"), from the Java side's own record.
    try {
        JavaCall call;
        return "Android OS " + call.Text(call.StaticField("android/os/Build$VERSION", "RELEASE", "Ljava/lang/String;"));
    } catch (const std::exception&) {
        // An empty description makes OSMajorVersion throw std::invalid_argument.
        return {};
    }
#else
    utsname info {};
    if (uname(&info) != 0) return {};
    return std::string(info.sysname) + " " + info.release;
#endif
}

void Device::SetOSDescriptionForTests(std::optional<std::string> description)
{
    SetOverride(&Overrides::osDescription, std::move(description));
}

// "Linux 6.1.0-18-amd64" is cut at the first dot to "Linux 6", then after the last space to "6".
// "Android OS 13" has no dot, so the whole text is kept and "13" remains.
int Device::OSMajorVersion()
{
    const std::string description = OSDescription();
    std::string_view head = std::string_view(description).substr(0, description.find('.'));
    const size_t space = head.rfind(' ');
    std::string_view piece = space == std::string_view::npos ? head : head.substr(space + 1);
    std::string_view digits = piece;
    // std::from_chars does not accept a leading plus, so one is removed by hand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Parsing must consume the whole piece: "13" passes, while "13beta" stops early and is
    // refused, as are an empty piece and a value beyond int.
    if (digits.empty() || digits.front() == '+' || ec != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument("OS version: \"" + std::string(piece) + "\" in \"" + description +
                                    "\" is not a 32-bit integer");
    return value;
}

std::string Device::AndroidPackageName()
{
#ifdef __ANDROID__
    JavaCall call;
    return call.Text(call.Object(call.Activity(), "getPackageName", "()Ljava/lang/String;"));
#else
    return {};
#endif
}

std::string Device::AndroidExternalStoragePath()
{
#ifdef __ANDROID__
    JavaCall call;
    jobject folder = call.StaticObject("android/os/Environment", "getExternalStorageDirectory", "()Ljava/io/File;");
    return call.Text(call.Object(folder, "toString", "()Ljava/lang/String;"));
#else
    return {};
#endif
}

std::string Device::AndroidExternalFilesDirPath(const std::optional<std::string>& dir)
{
#ifdef __ANDROID__
    JavaCall call;
    // A null type asks Android for the root of the app's external files folder instead of a
    // sub-folder.
    jobject type = dir ? call.NewString(*dir) : nullptr;
    jobject folder = call.Object(call.Activity(), "getExternalFilesDir", "(Ljava/lang/String;)Ljava/io/File;", type);
    return call.Text(call.Object(folder, "getCanonicalPath", "()Ljava/lang/String;"));
#else
    (void)dir;
    return {};
#endif
}

std::string Device::AndroidFilesDirPath()
{
#ifdef __ANDROID__
    JavaCall call;
    jobject folder = call.Object(call.Activity(), "getFilesDir", "()Ljava/io/File;");
    return call.Text(call.Object(folder, "getCanonicalPath", "()Ljava/lang/String;"));
#else
    return {};
#endif
}

} // namespace td
