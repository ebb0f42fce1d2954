/*
 * Gathers the file helpers the rest of the system calls: path-text functions that touch no file,
 * tests and facts read through stat, open and fcntl locks, erasing, copying, renaming, folder
 * creation, sorted listings and text-file loading and appending. Most of them rely on the private
 * helpers at the top. MatchingNames supplies the sorted wildcard listings that FileFound,
 * EraseFiles, DeleteOldFiles, RenameFiles and ListFiles walk. CopyData does the byte copy behind
 * all three copy calls, each of which turns its CopyResult into a boolean or an EVeltError. The
 * text-file calls pass every open through WaitWhileInUse, so a file another writer has locked is
 * waited on before it is opened.
 */
#include "util/FileUtil.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/FileLock.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Only the file-name part should be passed; a "*" or "?" in a folder name is not treated as a
// pattern by the callers.
bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// An empty folder means the current folder, so listings and the paths built from them stay
// relative.
std::string FolderOrCurrent(const std::string& folder) { return folder.empty() ? std::string("./") : AddBackslash(folder); }

// Names of the entries of `folder` matching `mask`. Normal files only unless `anyEntry`;
// hidden (dot) files only when `includeHidden`.
std::vector<std::string> MatchingNames(const std::string& folder, const std::string& mask, bool includeHidden,
                                       bool anyEntry = false) {
    std::vector<std::string> names;
    std::error_code ec;
    // Any iterator error, including a missing folder, ends the walk and keeps the names found so
    // far; an empty list results when the folder cannot be opened.
    for (fs::directory_iterator it(FolderOrCurrent(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!MatchesMask(name, mask)) continue;
        // is_regular_file follows symbolic links, so a link to a file counts as a normal file.
        // Directory entries are never empty, so name[0] is always valid.
        if (!anyEntry && (!it->is_regular_file(ec) || (!includeHidden && name[0] == '.'))) continue;
        names.push_back(name);
    }
    // Plain byte order, which is case-sensitive; ListFiles re-sorts ignoring case.
    std::sort(names.begin(), names.end());
    return names;
}

// Without wildcards the path is checked directly with stat. With them, the first name in sorted
// order wins. For `anyEntry` callers, hidden entries and folders match as well.
std::string FirstMatch(const std::string& pathOrPattern, bool anyEntry) {
    if (!HasWildcards(FileNameOf(pathOrPattern))) {
        struct stat st {};
        return ::stat(pathOrPattern.c_str(), &st) == 0 && (anyEntry || S_ISREG(st.st_mode)) ? pathOrPattern : "";
    }
    const std::vector<std::string> names =
        MatchingNames(FolderOf(pathOrPattern), FileNameOf(pathOrPattern), anyEntry, anyEntry);
    return names.empty() ? "" : FolderOf(pathOrPattern) + names.front();
}

bool ModifiedTime(const std::string& path, LocalTime& modified) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::tm fields{};
    // Seconds only; the nanosecond part of the modification time is dropped.
    localtime_r(&st.st_mtim.tv_sec, &fields);
    modified = MakeLocalTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                             fields.tm_sec);
    return true;
}

// Records which step failed, so CopyFileKst can tell read-side errors from write-side ones; `code`
// holds the errno of that step.
enum class CopyFailure { None, OpenSource, Read, OpenTarget, Write };
struct CopyResult {
    CopyFailure failure = CopyFailure::None;
    int code = 0;
};

// Copies the bytes of `source` over `target` and gives the target the source's modification
// time. `throttle` pauses 1 ms after every six blocks, to leave a shared network link to others.
CopyResult CopyData(const std::string& source, const std::string& target, bool throttle) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return {CopyFailure::OpenSource, errno};
    // The target is truncated before any byte is read, so a failed copy leaves it partly written
    // or empty.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return {CopyFailure::OpenTarget, code};
    }
    CopyResult result;
    char block[32768];
    // `blocks` starts at 1, so with throttling the pause falls after blocks 6, 12, 18 and so on,
    // that is once per 192 KB.
    for (int blocks = 1;; ++blocks) {
        const ssize_t n = ::read(in, block, sizeof block);
        // A read interrupted by a signal is retried without counting it as a block.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = {CopyFailure::Read, errno};
            break;
        }
        if (n == 0) break;
        // A short write counts as a failure; the remaining bytes are not retried.
        if (::write(out, block, static_cast<size_t>(n)) != n) {
            result = {CopyFailure::Write, errno};
            break;
        }
        if (throttle && blocks % 6 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct stat st {};
    // The source's access and modification times go to the target only after a complete copy.
    if (result.failure == CopyFailure::None && ::fstat(in, &st) == 0) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    // A close error is reported as a Write failure only when nothing failed earlier, so the first
    // errno is the one kept.
    if (::close(out) != 0 && result.failure == CopyFailure::None) result = {CopyFailure::Write, errno};
    return result;
}

}  // namespace

// --- Path text -----------------------------------------------------------------------------

std::string AddBackslash(const std::string& path) {
    // Trailing blanks are trimmed first, so "dir  " becomes "dir/".
    const std::string p = TrimRight(path);
    return p.empty() || p.back() == '/' ? p : p + "/";
}

std::string AddSlash(const std::string& path) { return AddBackslash(path); }

std::string RemoveBackslash(const std::string& path) {
    std::string p = TrimRight(path);
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

std::string RemoveExtension(const std::string& name) {
    // Searching for either "." or "/" from the end makes a dot inside a folder name count as no
    // extension: "dir.v1/file" stays unchanged, while "a/b.txt" gives "a/b".
    const size_t at = name.find_last_of("./");
    return at != std::string::npos && name[at] == '.' ? name.substr(0, at) : name;
}

std::string ExtractExt(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return UpperCase(TrimRight(name.substr(dot + 1, 99)));
}

std::string ForceExtension(const std::string& name, const std::string& ext) {
    const std::string n = TrimRight(name);
    const std::string suffix = "." + TrimRight(ext);
    // The check looks for the suffix anywhere in the name, so "a.txt.bak" with "txt" stays
    // "a.txt.bak".
    return n.find(suffix) == std::string::npos ? n + suffix : n;
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const std::string p = TrimRight(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string StripBinFolder(const std::string& path) {
    // Only a whole "/bin" folder counts: "/opt/app/bin/run" gives "/opt/app/", "/opt/binary/x" is
    // skipped and the search continues.
    for (size_t at = path.find("/bin"); at != std::string::npos; at = path.find("/bin", at + 1)) {
        const size_t after = at + 4;
        if (after == path.size() || path[after] == '/') return path.substr(0, at + 1);
    }
    return path;
}

// --- Tests and facts -----------------------------------------------------------------------

bool MatchesMask(const std::string& name, const std::string& mask) {
    // These masks are answered without fnmatch, so names with no dot match "*.*" too.
    if (mask.empty() || mask == "*.*" || mask == "*") return true;
    // Flags 0: "*" and "?" also match "/" and a leading dot, and bracket expressions work as in
    // shell patterns.
    return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
}

bool FileFound(const std::string& pathOrPattern) {
    if (TrimRight(pathOrPattern).empty()) return false;
    if (!HasWildcards(FileNameOf(pathOrPattern))) {
        struct stat st {};
        // A plain name beginning with "." is treated as hidden and never counts as found, even
        // when it exists.
        return FileNameOf(pathOrPattern).rfind('.', 0) != 0 && ::stat(pathOrPattern.c_str(), &st) == 0 &&
               S_ISREG(st.st_mode);
    }
    return !MatchingNames(FolderOf(pathOrPattern), FileNameOf(pathOrPattern), false).empty();
}

long long FileSizeOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    ::close(fd);
    return size;
}

bool FileInUse(const std::string& path) {
    if (TrimRight(path).empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as not in use; a file that exists but cannot be opened for lack of
    // permission counts as in use.
    if (fd < 0) return errno == EACCES || errno == EPERM;
    // Opening read-only is enough to test for conflicting write locks held through other
    // descriptions.
    const bool inUse = IsWriteLockedByOther(fd);
    ::close(fd);
    return inUse;
}

bool WaitWhileInUse(const std::string& path, int seconds) {
    if (!FileInUse(path)) return false;
    for (int i = 0; i < seconds; ++i) {
        // Each wait is 18 ticks, and messages are pumped during it, so a first refusal leads to at
        // most `seconds` further checks.
        WaitTicks(18);
        if (!FileInUse(path)) return false;
    }
    return true;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    // A missing file is not read-only.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ClearReadOnlyFile(const std::string& path) {
    struct stat st {};
    // All permission bits are kept, including the setuid, setgid and sticky bits, and only owner
    // write is added.
    return ::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool IsZipFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as a ZIP file; any other open failure does not.
    if (fd < 0) return errno == ENOENT;
    unsigned char head[4] = {};
    // A file shorter than four bytes is never a ZIP file.
    const bool zip = ::read(fd, head, 4) == 4 && head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
    ::close(fd);
    return zip;
}

std::string FileDateText(const std::string& pathOrPattern) {
    LocalTime modified;
    const std::string path = FirstMatch(pathOrPattern, true);
    return !path.empty() && ModifiedTime(path, modified) ? FormatDate(modified) : "";
}

std::string FileDateTimeText(const std::string& pathOrPattern) {
    LocalTime modified;
    const std::string path = FirstMatch(pathOrPattern, true);
    return !path.empty() && ModifiedTime(path, modified) ? FormatDate(modified) + " " + FormatTime(modified) : "";
}

bool SetFileModified(const std::string& path, LocalTime modified) {
    using namespace std::chrono;
    const year_month_day ymd{floor<days>(modified)};
    const hh_mm_ss<milliseconds> hms{modified - floor<days>(modified)};
    std::tm fields{};
    fields.tm_year = static_cast<int>(ymd.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    fields.tm_hour = static_cast<int>(hms.hours().count());
    fields.tm_min = static_cast<int>(hms.minutes().count());
    fields.tm_sec = static_cast<int>(hms.seconds().count());
    // -1 lets mktime decide whether daylight saving applies to that local date.
    fields.tm_isdst = -1;
    // The access time is left unchanged, and milliseconds are dropped from the modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&fields), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// --- Erasing -------------------------------------------------------------------------------

int EraseFile(const std::string& path) {
    // errno is read right after unlink, before any other call can change it.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

bool EraseFiles(const std::string& pathOrPattern) {
    if (!HasWildcards(FileNameOf(pathOrPattern))) return EraseFile(pathOrPattern) == 0;
    bool allErased = true;
    // Only normal, non-hidden files match, and a failed erase does not stop the rest.
    for (const std::string& name : MatchingNames(FolderOf(pathOrPattern), FileNameOf(pathOrPattern), false)) {
        if (EraseFile(FolderOf(pathOrPattern) + name) != 0) allErased = false;
    }
    return allErased;
}

namespace {
// Erases the files of EraseFilesIn; stops at the first failure when `stopAtFailure`.
bool EraseListed(const std::string& folder, const std::string& mask, bool stopAtFailure, std::string& failedName,
                 int& failedCode) {
    std::vector<std::string> names;
    // Hidden files are included, which sets this apart from EraseFiles with a pattern.
    ListFiles(folder, mask, "NAME", names, true);
    bool allErased = true;
    for (const std::string& name : names) {
        const std::string path = AddBackslash(folder) + name;
        if (IsReadOnlyFile(path)) ClearReadOnlyFile(path);
        if (const int code = EraseFile(path); code != 0) {
            allErased = false;
            // Without stopping, the name and code of the last failure are the ones kept.
            failedName = name;
            failedCode = code;
            if (stopAtFailure) break;
        }
    }
    return allErased;
}
}  // namespace

bool EraseFilesIn(const std::string& folder, const std::string& mask) {
    std::string name;
    int code = 0;
    return EraseListed(folder, mask, false, name, code);
}

void EraseFilesEx(const std::string& folder, const std::string& mask) {
    std::string name;
    int code = 0;
    if (!EraseListed(folder, mask, true, name, code)) {
        throw EVeltError("EraseFilesEx failed.  Path=" + folder + " File=" + name + " Error=" + std::to_string(code));
    }
}

void DeleteOldFiles(const std::string& folder, const std::string& mask, int keepDays) {
    // Works on the folder's paths directly instead of changing the process's current folder.
    if (!folder.empty() && !fs::is_directory(folder)) return;
    // "*.*" goes through the MatchesMask shortcut, so files without an extension are purged too.
    const std::string effectiveMask = mask.empty() ? "*.*" : mask;
    const LocalTime today = StrToDateTime(TodayText());
    int examined = 0;
    for (const std::string& name : MatchingNames(folder, effectiveMask, false)) {
        const std::string path = FolderOrCurrent(folder) + name;
        try {
            bool keep = false;
            if (keepDays > 0) {
                const std::string modified = FileDateText(path);
                // Only the file's date counts, so the age is in whole calendar days: with today
                // the 10th and a file from the 3rd, age is 7, which keepDays 7 keeps and keepDays
                // 6 erases.
                const auto age = std::chrono::floor<std::chrono::days>(today - StrToDateTime(modified)).count();
                keep = age <= keepDays;
            }
            if (!keep) EraseFile(path);
        } catch (const std::exception&) {  // one unreadable file does not stop the purge
            TraceIgnored("PurgeOldFiles: one file");
        }
        // Every 100 files the message pump runs and the thread yields for 1 ms, so long purges do
        // not freeze the interface.
        if (++examined % 100 == 0) {
            ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// --- Copying and renaming ------------------------------------------------------------------

bool CopyFileTo(const std::string& source, const std::string& target) {
    // A source that is missing or unreachable returns false before the target is touched, so the
    // target is not truncated.
    if (::access(source.c_str(), F_OK) != 0) return false;
    return CopyData(source, target, false).failure == CopyFailure::None;
}

void CopyFileEx(const std::string& source, const std::string& target) {
    if (::access(source.c_str(), F_OK) != 0) return;
    const std::string folder = FolderOf(target);
    if (!folder.empty() && !fs::is_directory(folder)) {
        std::error_code ec;
        // All missing parent folders are created, not just the last one.
        fs::create_directories(folder, ec);
        if (ec) throw EVeltError("New directory add failed with error : " + std::to_string(ec.value()));
    }
    const CopyResult r = CopyData(source, target, false);
    if (r.failure != CopyFailure::None) {
        throw EVeltError("CopyFileEx failed. Source=" + source + " Target=" + target + " Error=" +
                         std::to_string(r.code));
    }
}

// Unlike the other copies, the source is not checked first: a missing source raises the read
// error.
bool CopyFileKst(const std::string& source, const std::string& target) {
    const CopyResult r = CopyData(source, target, true);
    switch (r.failure) {
        case CopyFailure::None:
            return true;
        case CopyFailure::OpenSource:
        // Failing to open the source is reported with the same read-error text.
        case CopyFailure::Read:
            throw EVeltError("I/O error reading ASource file (CopyFileKst). Error=" + std::to_string(r.code));
        case CopyFailure::OpenTarget:
        case CopyFailure::Write:
            break;
    }
    throw EVeltError("Error writing to destination file (CopyFileKst)");
}

void RenameFileChecked(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the existence check and the rename a single kernel step, so an
    // existing target is never overwritten. Any failure, such as EEXIST, raises.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        throw EVeltError("Unable to rename " + from + " to " + to);
    }
}

void RenameFiles(const std::string& folder, const std::string& oldBase, const std::string& newBase) {
    std::vector<std::string> matches;
    for (const std::string& name : MatchingNames(folder, "*", false)) {
        // The name must be oldBase followed directly by ".": with oldBase "DATA", "DATA.TXT" and
        // "DATA.X.Y" qualify but "DATA2.TXT" does not. The comparison is case-sensitive.
        if (name.size() > oldBase.size() && name.compare(0, oldBase.size(), oldBase) == 0 &&
            name[oldBase.size()] == '.') {
            // All matches are gathered before any rename, so renamed files cannot be picked up
            // again.
            matches.push_back(name);
        }
    }
    if (matches.empty()) throw EVeltError("RenameFiles: No files that have Name of " + oldBase);
    for (const std::string& name : matches) {
        // The first refused rename raises and leaves the earlier renames done.
        RenameFileChecked(AddBackslash(folder) + name, AddBackslash(folder) + newBase + name.substr(oldBase.size()));
    }
}

// --- Folders and listings ------------------------------------------------------------------

bool ForceDirectory(const std::string& folder) {
    // A blank folder counts as present, since it means the current folder.
    if (TrimRight(folder).empty() || fs::is_directory(folder)) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The second is_directory check catches a path that exists but is not a folder, which
    // create_directories does not report.
    return !ec && fs::is_directory(folder);
}

void ForceDirectoryEx(const std::string& folder) {
    if (!ForceDirectory(folder)) throw EVeltError("Unable to create directory: " + folder);
}

void ListFiles(const std::string& folder, const std::string& mask, const std::string& sortBy,
               std::vector<std::string>& list, bool includeHidden) {
    list.clear();
    // Any other sortBy value, not only a date keyword, selects the date-prefixed form.
    const bool byName = sortBy.empty() || UpperCase(sortBy) == "NAME";
    int listed = 0;
    for (const std::string& name : MatchingNames(folder, mask, includeHidden)) {
        if (byName) {
            list.push_back(name);
        } else {
            LocalTime modified;
            // A file that vanishes or cannot be stat-ed after listing is skipped.
            if (!ModifiedTime(FolderOrCurrent(folder) + name, modified)) continue;
            // The fixed-width "YYYYMMDDhh:mm:ss;" prefix makes text order chronological, so the
            // sort below puts the oldest first.
            list.push_back(DateToYYYYMMDD(FormatDate(modified)) + FormatTime(modified) + ";" + name);
        }
        if (++listed % 200 == 0) {
            ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The sort is stable and ignores case, so names that differ only in case keep their
    // byte-sorted order.
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
}

// --- Text files ----------------------------------------------------------------------------

void OpenTextFile(const std::string& folderText, const std::string& fileName, TextFile& file, bool eraseFirst,
                  bool& created) {
    created = false;
    const std::string folder = AddBackslash(folderText);
    const std::string path = folder + fileName;
    if (!ForceDirectory(folder)) throw EVeltError("OpenTextFile: Could not create directory- " + folder);
    // The order matters: the folder must exist before the in-use wait, and the wait must end
    // before erasing, so a file another writer still holds is not removed under it.
    if (WaitWhileInUse(path, 20)) throw EVeltError("OpenTextFile: File " + path + " in-use after 20 attempts");
    if (eraseFirst) {
        if (!EraseFiles(path)) {
            // One retry after a second covers an erase briefly refused by another holder.
            CurrentClock().Sleep(std::chrono::milliseconds(1000));
            if (!EraseFiles(path)) throw EVeltError("OpenTextFile: Could not erase file " + path);
        }
        created = true;
    }
    for (int attempt = 1; attempt <= 6; ++attempt) {
        // Existence is checked before each attempt, so `created` is also true when the append open
        // itself creates the file.
        const bool existed = ::access(path.c_str(), F_OK) == 0;
        // The folder is re-created if it vanished between attempts.
        if (!folder.empty() && !fs::is_directory(folder)) ForceDirectory(folder);
        if (TryOpenTextFile(file, path, TextFileMode::Append) == 0) {
            if (!existed) created = true;
            return;
        }
        WaitTicks(5);
    }
    throw EVeltError("OpenTextFile: Unable to open " + path + " after 5 attempts");
}

void AppendLineToFile(const std::string& path, const std::string& text, bool stamp) {
    // A file that stays in use is skipped without an error, so the line is lost.
    if (WaitWhileInUse(path, 10)) return;
    TextFile file;
    OpenForAppend(file, path);
    file.WriteLine(stamp ? TodayText() + " " + NowTimeText() + " " + text : text);
    file.Close();
}

std::string LoadTextFile(const std::string& path) {
    TextFile file;
    OpenForRead(file, path);
    file.SetLineLimit(kLoadTextFileLimit);
    const auto tooLarge = [&] {
        return EVeltError("File " + path + " passes the limit of " + std::to_string(kLoadTextFileLimit) + " bytes");
    };
    struct stat st {};
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A regular file larger than the limit is refused before any byte is read; other files are
    // checked while reading.
    if (regular && static_cast<unsigned long long>(st.st_size) > kLoadTextFileLimit) throw tooLarge();
    std::string text, line;
    for (bool first = true; file.ReadLine(line); first = false) {
        // The CR LF that will join this line to the text counts toward the limit: with 10 bytes
        // held and a 5-byte line, 17 bytes are checked.
        const std::size_t end = first ? 0 : 2;
        if (text.size() + end + line.size() > kLoadTextFileLimit) throw tooLarge();
        if (!first) text += "\r\n";
        text += line;
    }
    return text;
}

bool ReadFileWithin(const std::string& path, std::size_t limit, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto refuse = [&] {
        ::close(fd);
        content.clear();
        throw EVeltError("File " + path + " passes the limit of " + std::to_string(limit) + " bytes");
    };
    struct stat st {};
    // Only a regular file's size can be trusted; for pipes and devices the limit is checked while
    // reading.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<unsigned long long>(st.st_size) > limit) refuse();
        content.reserve(static_cast<std::size_t>(st.st_size));
    }
    char chunk[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            content.clear();
            return false;
        }
        if (n == 0) break;
        // The check is repeated during reading because a regular file may grow after fstat.
        if (content.size() + static_cast<std::size_t>(n) > limit) refuse();
        content.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string ProgramFolder() {
    std::error_code ec;
    // This link names the running executable; on failure an empty text is returned.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : AddBackslash(exe.parent_path().string());
}

std::string FindOnPath(const std::string& fileName) {
    if (TrimRight(fileName).empty()) return {};
    auto found = [](const std::string& candidate) {
        struct stat st {};
        return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    // A name containing "/" is checked as given and not searched for.
    if (fileName.find('/') != std::string::npos) return found(fileName) ? fileName : "";
    // The search order is the program's folder, then the current folder, then each PATH entry in
    // order.
    std::vector<std::string> folders = {ProgramFolder()};
    std::error_code ec;
    folders.push_back(AddBackslash(fs::current_path(ec).string()));
    const std::string path = GetEnvVar("PATH");
    // Running while start <= size handles the last entry; empty entries, as in "a::b", are
    // skipped. For "/usr/bin:/bin" the entries "/usr/bin/" and "/bin/" are added.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        if (end > start) folders.push_back(AddBackslash(path.substr(start, end - start)));
        start = end + 1;
    }
    for (const std::string& folder : folders) {
        if (!folder.empty() && found(folder + fileName)) return folder + fileName;
    }
    return {};
}

}  // namespace kv
