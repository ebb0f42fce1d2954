#pragma once
// File utilities every part uses: path texts, existence and in-use tests, erasing, copying,
// renaming, folders, sorted listings and text files opened with the waits and error texts the
// rest of the system expects. Paths use "/"; path texts are never upper-cased. Operations come
// in pairs where both are needed: one answers true or false, the "Ex" one raises.
#include <string>
#include <vector>

#include "util/Clock.h"
#include "util/TextFile.h"

namespace kv {

// --- Path text (no file access) ------------------------------------------------------------
// Right-trimmed path with "/" appended unless it ends with one; "" stays "".
std::string AddBackslash(const std::string& path);
std::string AddSlash(const std::string& path);
// Right-trimmed path without one trailing "/".
std::string RemoveBackslash(const std::string& path);
// `name` without its extension; a "/" met first (from the end) means no extension.
std::string RemoveExtension(const std::string& name);
// The text after the last ".", upper-cased and right-trimmed; "" when there is none.
std::string ExtractExt(const std::string& name);
// Right-trimmed `name`, with "." + ext appended unless it already contains it.
std::string ForceExtension(const std::string& name, const std::string& ext);
// The text after the last "/".
std::string FileNameOf(const std::string& path);
// The right-trimmed path up to its last "/", with the "/"; "" when it has none.
std::string FolderOf(const std::string& path);
// The text before the first "/bin" folder of the path, with a trailing "/"; otherwise the path.
std::string StripBinFolder(const std::string& path);

// --- Tests and facts -----------------------------------------------------------------------
// True when a normal file (not hidden, not a folder) matches; wildcards * and ? allowed.
bool FileFound(const std::string& pathOrPattern);
// Size in bytes; -1 when the file cannot be opened.
long long FileSizeOf(const std::string& path);
// True while another holder has a write lock on the file, or it cannot be opened for lack of
// access. False for a blank path or a missing file.
bool FileInUse(const std::string& path);
// False at once when the file is missing or not in use; otherwise checks once a second and is
// true when still in use after `seconds` waits.
bool WaitWhileInUse(const std::string& path, int seconds);
// Read-only means no write permission bit is set.
bool IsReadOnlyFile(const std::string& path);
bool ClearReadOnlyFile(const std::string& path);
// True when the file starts with the ZIP local header signature, or does not exist.
bool IsZipFile(const std::string& path);
// Modification date ("MM/DD/YYYY") or date and time of the first matching entry; "" when none.
std::string FileDateText(const std::string& pathOrPattern);
std::string FileDateTimeText(const std::string& pathOrPattern);
// Sets a file's modification time (local time).
bool SetFileModified(const std::string& path, LocalTime modified);

// --- Erasing -------------------------------------------------------------------------------
// 0 when erased or missing, else the errno.
int EraseFile(const std::string& path);
// One file, or with wildcards every normal file matching; true unless an erase failed.
bool EraseFiles(const std::string& pathOrPattern);
// Every file of `folder` matching `mask`, hidden ones too, read-only ones made writable first.
bool EraseFilesIn(const std::string& folder, const std::string& mask);
// As EraseFilesIn; the first failure raises "EraseFilesEx failed.  Path=... File=... Error=...".
void EraseFilesEx(const std::string& folder, const std::string& mask);
// Erases the files of `folder` matching `mask` ("*.*" when empty) that are more than `keepDays`
// calendar days old (all of them when keepDays is 0 or less); failures are skipped.
void DeleteOldFiles(const std::string& folder, const std::string& mask, int keepDays);

// --- Copying and renaming ------------------------------------------------------------------
// False when the source is missing or the copy fails; the copy keeps the source's date.
bool CopyFileTo(const std::string& source, const std::string& target);
// Nothing when the source is missing; creates the target's folder; raises on failure.
void CopyFileEx(const std::string& source, const std::string& target);
// Copies in 32 KB blocks, pausing 1 ms after every six; raises on a read or write error.
bool CopyFileKst(const std::string& source, const std::string& target);
// Renames every normal file `oldBase`.* of `folder` to `newBase`.* (extension kept).
void RenameFiles(const std::string& folder, const std::string& oldBase, const std::string& newBase);
// Renames; refuses to replace an existing target. Raises "Unable to rename A to B".
void RenameFileChecked(const std::string& from, const std::string& to);

// --- Folders and listings ------------------------------------------------------------------
bool ForceDirectory(const std::string& folder);
// Raises "Unable to create directory: " + folder.
void ForceDirectoryEx(const std::string& folder);
// Names of the files of `folder` matching `mask`, sorted ignoring case. `sortBy` "NAME" (or
// empty) lists names; anything else lists "YYYYMMDDhh:mm:ss;name", oldest first.
void ListFiles(const std::string& folder, const std::string& mask, const std::string& sortBy,
               std::vector<std::string>& list, bool includeHidden);

// --- Text files ----------------------------------------------------------------------------
// Opens folder + fileName for appending the way every log and export file is opened: creates
// the folder, waits up to 20 s while the file is in use, erases it first when asked, retries.
// `created` tells whether the file is new.
void OpenTextFile(const std::string& folder, const std::string& fileName, TextFile& file, bool eraseFirst,
                  bool& created);
// Appends one line (stamped with date and time when asked) unless the file stays in use for 10 s.
void AppendLineToFile(const std::string& path, const std::string& text, bool stamp);
// The most bytes LoadTextFile gives: the texts it loads go into memo fields and editors.
inline constexpr std::size_t kLoadTextFileLimit = 16 * 1024 * 1024;
// The whole file, lines joined with CR LF. Raises as OpenForRead, and EVeltError "File PATH
// passes the limit of N bytes" (N: kLoadTextFileLimit) for a regular file larger than the limit
// before reading it, and as soon as the text passes it (line ends made CR LF count); a file that
// has no size, such as a device, also as TextFile's line limit ("Line of more than N bytes in
// PATH"). Never holds much more than the limit.
std::string LoadTextFile(const std::string& path);
// The whole file's bytes into `content`, never holding more than `limit` of them: false when it
// cannot be opened or read; raises EVeltError "File PATH passes the limit of N bytes" as soon as
// it is seen to hold more (a regular file by its size, anything else by what it gives).
bool ReadFileWithin(const std::string& path, std::size_t limit, std::string& content);
// Full path of `fileName` found in the program's folder, the current folder or PATH; "".
std::string FindOnPath(const std::string& fileName);

// True when `name` matches the wildcard `mask` (* and ?; "*.*" matches every name).
bool MatchesMask(const std::string& name, const std::string& mask);
// Folder of the running executable, with a trailing "/".
std::string ProgramFolder();

}  // namespace kv
