// Preloaded into a program under test: appends the path of each file it syncs to disk (fsync,
// fdatasync) as a line to the file named by KV_SYNC_RECORD, then syncs as asked.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void Record(int fd) {
    const char* record = std::getenv("KV_SYNC_RECORD");
    if (!record) return;
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\n';
    const int out = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(out, path, static_cast<size_t>(n) + 1);
    ::close(out);
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    Record(fd);
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    Record(fd);
    static const auto next = Next<int (*)(int)>("fdatasync");
    return next(fd);
}
