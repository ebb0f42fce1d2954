#pragma once
// InstanceLimit: at most `limit` controllers run from one executable path. The record of the
// instances (the first window's id and the count) lives in a small file named after the path,
// in a folder of the user's own in the system's lock folder: its place depends on the path and
// the user alone, never on the environment, so every start from one path by one user meets the
// same record. Each running instance holds a lock in it that the kernel drops when the process
// ends, so a crashed or killed controller never blocks the next start.
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

class InstanceLimit {
public:
    // `executablePath` empty: the running executable. `folder` empty: DefaultFolder().
    explicit InstanceLimit(std::string executablePath = {}, std::string folder = {});
    ~InstanceLimit();
    InstanceLimit(const InstanceLimit&) = delete;
    InstanceLimit& operator=(const InstanceLimit&) = delete;

    // Counts this instance in with its window unless `limit` instances already run; then it
    // is refused: `showFirst` gets the recorded window (to restore it and bring it to the
    // front) and the result is true. Raises EVeltError when the record cannot be made.
    bool Check(std::uint32_t windowId, int limit, const std::function<void(std::uint32_t)>& showFirst);
    // Counts this instance out (nothing when it was not counted). Also done by the destructor.
    void Release();

    const std::string& RecordPath() const { return path_; }

    // The folder of this user's records: "kv-instance-UID" in /run/lock (else /tmp), made on
    // first use, readable by its owner alone. Raises EVeltError when it cannot be made or is not
    // a folder of this user's own.
    static std::string DefaultFolder();

private:
    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

}  // namespace kv
