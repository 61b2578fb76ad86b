#include "platform/device/Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace td {

namespace {

// Keeps the temporary name within the 255-byte limit of a file name even for long targets.
constexpr size_t MAX_TEMP_STEM = 200;

std::runtime_error ReadError(const std::string& path, int error)
{
    return std::runtime_error("cannot read \"" + path + "\": " + std::strerror(error));
}

bool WriteFully(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string TemporaryName(const std::string& folder, const std::string& name, unsigned serial)
{
    return folder + "/." + name.substr(0, MAX_TEMP_STEM) + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(serial);
}

// The writer's process id when `name` is one of our temporary names (".NAME.tmpPID-N").
std::optional<long> TemporaryWriter(std::string_view name)
{
    const size_t tmp = name.rfind(".tmp");
    if (name.size() < 2 || name.front() != '.' || tmp == std::string_view::npos || tmp == 0) return std::nullopt;
    const std::string_view tail = name.substr(tmp + 4);
    const size_t dash = tail.find('-');
    auto allDigits = [](std::string_view d) {
        return !d.empty() && d.size() <= 18 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !allDigits(tail.substr(0, dash)) || !allDigits(tail.substr(dash + 1)))
        return std::nullopt;
    return std::stol(std::string(tail.substr(0, dash)));
}

bool ProcessIsRunning(long pid)
{
    if (pid <= 0 || pid > INT_MAX) return false;
    // Our own id on a file found at start-up belongs to an earlier process that had it.
    if (pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// A rename is only durable once the folder entry itself reaches the disk. Some file systems
// refuse to sync a folder; the content is in place by then, so that is not a failure.
void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool Files::IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> Files::ReadAll(const std::string& path, std::string& error)
{
    try {
        if (auto bytes = ReadAll(path)) return bytes;
        error = path + ": no such file";
    } catch (const std::runtime_error& e) {
        error = e.what();  // it names the file
    }
    return std::nullopt;
}

std::optional<std::string> Files::ReadAll(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A name too long for the file system cannot name a file: that is "nothing there", as
        // IsFile says too.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return std::nullopt;
        throw ReadError(path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw ReadError(path, error);
    }
    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            throw ReadError(path, error);
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool Files::ReplaceAtomically(const std::string& path, std::string_view bytes,
                              const std::function<bool()>& beforeReplace)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;

    static std::atomic<unsigned> s_counter {0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = TemporaryName(folder, name, s_counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
    }
    if (fd < 0) return false;

    // A replaced file keeps the permissions it had.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

    bool ok = WriteFully(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && (!beforeReplace || beforeReplace());
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

size_t Files::RemoveStaleTemporaries(const std::string& folder)
{
    namespace fs = std::filesystem;
    // Bounded, so a folder made deep on purpose cannot stall the start.
    constexpr int MAX_DEPTH = 16;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    size_t removed = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= MAX_DEPTH) it.disable_recursion_pending();
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        const auto writer = TemporaryWriter(it->path().filename().string());
        if (!writer || ProcessIsRunning(*writer)) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

bool Files::ResolvesInside(const std::string& folder, const std::string& path)
{
    const auto root = RealPath(folder);
    if (!root) return false;
    std::string probe = path;
    for (;;) {
        if (const auto real = RealPath(probe)) {
            return *real == *root || (real->size() > root->size() && real->compare(0, root->size(), *root) == 0 &&
                                      (*real)[root->size()] == '/');
        }
        // Only a missing tail is judged by its parent; a link loop or an over-long name is refused.
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        probe.resize(slash);
    }
}

} // namespace td
