/*
 * Reads and writes whole text files below one folder, which is fetched from the device once and
 * kept in mutex-guarded state shared by the whole process. Reading, writing and the existence
 * check each turn the save name into a full path first; that step refuses names that lead outside
 * the folder and triggers the first-use set-up. A write hands the text over to be swapped in
 * atomically. A read takes the raw bytes through a decoder that picks the encoding from the
 * byte-order mark and yields well-formed UTF-8. A refused name comes back as false or an empty
 * text, not as an exception.
 */
#include "util/BaseSaveFileManager.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/device/Device.h"
#include "platform/device/Files.h"
#include "platform/device/Log.h"

namespace td {

namespace {

// The mutex guards both other fields. An unset path means the folder has not been read yet, while
// a set but empty one means the device gave none.
struct StoreState {
    std::mutex mutex;
    std::optional<std::string> path;
    std::function<bool()> beforeReplace;
};

StoreState& State()
{
    static StoreState s;
    return s;
}

// Save names come from game code, but a name built from user input must still not be able to
// reach files outside the app's own folder.
bool StaysInsideDataFolder(std::string_view name)
{
    // A NUL byte is refused because file calls that take C strings would stop there and open a
    // different, shorter name.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    // Checks the name part by part, so "a/../b" is refused but "a..b" is a legal name. A trailing
    // slash gives one last empty part, and the step past the end then stops the loop.
    for (size_t begin = 0; begin <= name.size();) {
        const size_t end = std::min(name.find('/', begin), name.size());
        if (name.substr(begin, end - begin) == "..") return false;
        begin = end + 1;
    }
    return true;
}

// Calls PATH(), which takes the state's mutex, so this must not be called with that mutex held:
// std::mutex cannot be locked twice by one thread.
std::optional<std::string> FullPath(const std::string& name)
{
    const std::string folder = BaseSaveFileManager::PATH();
    // Without a data folder the name would resolve against the file system root.
    if (folder.empty() || !StaysInsideDataFolder(name)) return std::nullopt;
    std::string full = folder + "/" + name;
    // A link inside the data folder must not carry a save (or a read) to a file outside it.
    if (!Files::ResolvesInside(folder, full)) return std::nullopt;
    return full;
}

// --- Decoding ----------------------------------------------------------------------------------

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Code points up to 0x7F take one byte, up to 0x7FF two, up to 0xFFFF three, and the rest four.
// For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    // Surrogates are not characters on their own, and writing them out would make the result
    // ill-formed UTF-8.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += REPLACEMENT;
    }
}

// Well-formed UTF-8 passes through; each maximal ill-formed part becomes one U+FFFD.
std::string SanitizedUtf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out += in[i++];
            continue;
        }
        size_t length = 0;
        // Limits for the second byte only; later ones span 80 to BF. The narrower limits below
        // shut out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b == 0xE0) { length = 3; low = 0xA0; }
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) length = 3;
        else if (b == 0xED) { length = 3; high = 0x9F; }
        else if (b == 0xF0) { length = 4; low = 0x90; }
        else if (b >= 0xF1 && b <= 0xF3) length = 4;
        else if (b == 0xF4) { length = 4; high = 0x8F; }
        // A stray continuation byte, or a lead byte that no well-formed sequence starts with, is
        // replaced alone.
        if (length == 0) {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        size_t valid = 1;
        while (valid < length && i + valid < in.size()) {
            const auto c = static_cast<unsigned char>(in[i + valid]);
            if (c < (valid == 1 ? low : 0x80) || c > (valid == 1 ? high : 0xBF)) break;
            ++valid;
        }
        if (valid == length) out.append(in.substr(i, length));
        else out += REPLACEMENT;
        // Skips only the bytes that fitted, so the byte that broke the sequence is looked at
        // again: E2 82 41 gives one U+FFFD and then "A".
        i += valid;
    }
    return out;
}

std::string FromUtf16(std::string_view in, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    size_t i = 0;
    for (; i + 1 < in.size(); i += 2) {
        const uint32_t u = unit(i);
        // A high surrogate needs a complete second unit after it. D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            const uint32_t next = unit(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, u); // a lone surrogate becomes U+FFFD there
    }
    // A single byte left at the end is half a unit and is shown as one U+FFFD.
    if (i < in.size()) out += REPLACEMENT;
    return out;
}

std::string FromUtf32(std::string_view in, bool bigEndian)
{
    std::string out;
    size_t i = 0;
    for (; i + 3 < in.size(); i += 4) {
        uint32_t cp = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Takes the most significant byte first in either byte order, so the shift below is
            // the same for both.
            const auto byte = static_cast<unsigned char>(in[i + (bigEndian ? k : 3 - k)]);
            cp = cp << 8 | byte;
        }
        AppendUtf8(out, cp);
    }
    if (i < in.size()) out += REPLACEMENT;
    return out;
}

std::string Decode(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF")) return SanitizedUtf8(bytes.substr(3));
    // Must be tested before the two-byte mark FF FE, which is also how this one begins. The
    // explicit length is needed because the literal contains NUL bytes.
    if (bytes.starts_with(std::string_view("\xFF\xFE\x00\x00", 4))) return FromUtf32(bytes.substr(4), false);
    if (bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4))) return FromUtf32(bytes.substr(4), true);
    if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes.substr(2), true);
    return SanitizedUtf8(bytes);
}

} // namespace

BaseSaveFileManager::BaseSaveFileManager()
{
    // Called for its effect: the folder is read and cleaned up, and its log line comes before the
    // one below.
    PATH();
    EngineLog::Write("public BaseSaveFileManager()");
}

std::string BaseSaveFileManager::PATH()
{
    StoreState& s = State();
    std::lock_guard lock(s.mutex);
    // The clean-up runs under the lock, and writes get their folder from here, so on first use no
    // write of this class can have a live temporary file yet.
    if (!s.path) {
        s.path = Device::PersistentDataPath();
        EngineLog::Write("static BaseSaveFileManager()");
        // A write killed half-way leaves its temporary file; left alone they pile up and fill
        // a small disk.
        if (!s.path->empty()) {
            if (const size_t removed = Files::RemoveStaleTemporaries(*s.path))
                EngineLog::Write("save store: removed " + std::to_string(removed) + " unfinished write(s)");
        }
    }
    return *s.path;
}

bool BaseSaveFileManager::_Write(const std::string& file, const std::string& text)
{
    const auto path = FullPath(file);
    if (!path) return false;
    // The hook is copied under the lock but runs after its release, so it may itself call
    // functions that take the lock.
    std::function<bool()> hook;
    {
        StoreState& s = State();
        std::lock_guard lock(s.mutex);
        hook = s.beforeReplace;
    }
    return Files::ReplaceAtomically(*path, text, hook);
}

std::string BaseSaveFileManager::_Read(const std::string& file)
{
    const auto path = FullPath(file);
    if (!path) return {};
    const auto bytes = Files::ReadAll(*path);
    // A missing file and an empty one both give an empty text; isExist tells them apart.
    return bytes ? Decode(*bytes) : std::string();
}

bool BaseSaveFileManager::isExist(const std::string& tableName)
{
    const auto path = FullPath(tableName);
    return path && Files::IsFile(*path);
}

void BaseSaveFileManager::ResetForTests()
{
    StoreState& s = State();
    std::lock_guard lock(s.mutex);
    // Only the cached folder is dropped; a hook that was set stays in place.
    s.path.reset();
}

void BaseSaveFileManager::SetBeforeReplaceHookForTests(std::function<bool()> hook)
{
    StoreState& s = State();
    std::lock_guard lock(s.mutex);
    s.beforeReplace = std::move(hook);
}

} // namespace td
