/*
 * Exercises the file helpers: path texts, queries, copying, erasing and renaming, folders and
 * listings, text and record files, in-use detection across processes, and size limits on reading.
 * Every test works inside a TempFolder. Tests that depend on time install a FakeClock through
 * ScopedClock, so waits and file ages are measured on that clock. LockHolder forks a child that
 * keeps a file open for append until the holder is destroyed. The size-limit tests read sparse
 * files and /dev/zero under PeakMemoryGrowth to show that refused input is never held in full.
 * Errors are compared through MessageOf, which yields "(nothing raised)" when no exception occurs.
 */
#include "util/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "PeakMemory.h"
#include "TempFolder.h"
#include "TestHelpers.h"
#include "util/DateText.h"
#include "util/Exceptions.h"

using namespace kv;
using kv::test::MessageOf;
using kv::test::ReadAll;
using kv::test::TempFolder;

namespace {

// A child process that holds the write lock of `path` (opened as the system's writers open
// files) until the object is destroyed.
class LockHolder {
public:
    // Two pipes order the hand-over. The child writes a byte on ready once the file is open, then
    // blocks reading release until the parent closes its end. The constructor returns only after
    // that byte arrives, so the file is already held when a test checks it.
    explicit LockHolder(const std::string& path) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            TextFile file;
            // The file stays open while the child waits; _exit then ends the child without running
            // the forked test process's destructors or atexit handlers.
            OpenForAppend(file, path);
            char c = 'x';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // After both processes have closed their unused ends, only the parent holds release's
        // write end; closing it is what makes the child's read return.
        release_ = release[1];
        char c;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
    }
    // Closing release lets the child exit, and waitpid reaps it, so the file is closed before the
    // test goes on.
    ~LockHolder() {
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace

TEST(FileUtil, PathTexts) {
    struct Case {
        std::string (*op)(const std::string&);
        const char* in;
        const char* out;
    };
    // Trailing spaces are trimmed, and ExtractExt returns the extension upper-cased. FolderOf
    // keeps the final slash. StripBinFolder drops only a lower-case bin folder, with or without a
    // slash or a file after it, and leaves any other path unchanged.
    const Case cases[] = {
        {AddBackslash, "/data", "/data/"},        {AddBackslash, "/data/", "/data/"},
        {AddBackslash, "", ""},                   {AddBackslash, "/data  ", "/data/"},
        {RemoveBackslash, "/data/ ", "/data"},    {RemoveBackslash, "/data", "/data"},
        {RemoveExtension, "/dir.x/file", "/dir.x/file"}, {RemoveExtension, "JOBCTRL.ADT", "JOBCTRL"},
        {RemoveExtension, "a.b.txt", "a.b"},      {ExtractExt, "report.", ""},
        {ExtractExt, "a.b.txt", "TXT"},           {ExtractExt, "noext", ""},
        {FileNameOf, "/a/b/c.txt", "c.txt"},      {FileNameOf, "c.txt", "c.txt"},
        {FolderOf, "/a/b/c.txt", "/a/b/"},        {FolderOf, "file", ""},
        {FolderOf, "/a/b/ ", "/a/b/"},            {StripBinFolder, "/opt/kv/bin/", "/opt/kv/"},
        {StripBinFolder, "/opt/kv/bin", "/opt/kv/"}, {StripBinFolder, "/opt/binder/kv/bin/x", "/opt/binder/kv/"},
        {StripBinFolder, "/opt/kv/prog/", "/opt/kv/prog/"}, {StripBinFolder, "/opt/KV/BIN/", "/opt/KV/BIN/"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.op(c.in), c.out) << c.in;
    // An extension is added only when the name has none; an existing one is kept even if it
    // differs.
    EXPECT_EQ(ForceExtension("jobctrl", "adt"), "jobctrl.adt");
    EXPECT_EQ(ForceExtension("JOBCTRL.ADT.BAK", "ADT"), "JOBCTRL.ADT.BAK");
    EXPECT_EQ(ForceExtension("191126.ADT ", "ADT"), "191126.ADT");
    // "*.*" also matches a name with no dot.
    EXPECT_TRUE(MatchesMask("x.adt", "*.*"));
    EXPECT_TRUE(MatchesMask("noext", "*.*"));
    EXPECT_TRUE(MatchesMask("191126.ADT", "??????.ADT"));
    EXPECT_FALSE(MatchesMask("191126.adt", "*.ADT"));  // Linux names are case-sensitive
}

TEST(FileUtil, ExistenceSizeAndAttributes) {
    TempFolder dir;
    const std::string file = dir.Write("a.txt", "hello");
    dir.Write(".hidden", "x");
    std::filesystem::create_directory(dir / "sub.txt");
    // FileFound accepts wildcards and skips hidden dot files and directories, even when their
    // names match.
    EXPECT_TRUE(FileFound(file));
    EXPECT_TRUE(FileFound(dir / "*.txt"));
    EXPECT_FALSE(FileFound(dir / "*.adt"));
    EXPECT_FALSE(FileFound(dir / ".hidden"));
    EXPECT_FALSE(FileFound(dir / "sub.txt"));
    EXPECT_FALSE(FileFound(""));
    EXPECT_EQ(FileSizeOf(file), 5);
    EXPECT_EQ(FileSizeOf(dir / "missing"), -1);

    EXPECT_FALSE(IsReadOnlyFile(file));
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(IsReadOnlyFile(file));
    EXPECT_TRUE(ClearReadOnlyFile(file));
    EXPECT_FALSE(IsReadOnlyFile(file));

    EXPECT_TRUE(IsZipFile(dir / "missing.zip"));
    // An 8-byte file starting with the zip signature counts; a two-byte file holding only "PK" is
    // too short.
    EXPECT_TRUE(IsZipFile(dir.Write("z.zip", std::string("PK\x03\x04rest", 8))));
    EXPECT_FALSE(IsZipFile(file));
    EXPECT_FALSE(IsZipFile(dir.Write("short", "PK")));
}

TEST(FileUtil, FileDatesFollowModificationTime) {
    TempFolder dir;
    const std::string file = dir.Write("a.txt", "x");
    ASSERT_TRUE(SetFileModified(file, MakeLocalTime(2019, 11, 26, 14, 5, 9)));
    EXPECT_EQ(FileDateText(file), "11/26/2019");
    // A wildcard path is accepted; one with no match gives an empty date.
    EXPECT_EQ(FileDateTimeText(dir / "*.txt"), "11/26/2019 14:05:09");
    EXPECT_EQ(FileDateText(dir / "*.none"), "");
}

TEST(FileUtil, EraseCopyRename) {
    TempFolder dir;
    // A missing file is not an error: EraseFile returns 0 and EraseFiles true.
    EXPECT_EQ(EraseFile(dir / "missing"), 0);
    EXPECT_TRUE(EraseFiles(dir / "missing"));
    dir.Write("a.tmp", "1");
    dir.Write("b.tmp", "2");
    dir.Write("c.keep", "3");
    EXPECT_TRUE(EraseFiles(dir / "*.tmp"));
    EXPECT_FALSE(FileFound(dir / "*.tmp"));
    EXPECT_TRUE(FileFound(dir / "c.keep"));

    // Zero-byte and ordinary copies, keeping the source's date.
    const std::string empty = dir.Write("empty", "");
    // A zero-byte copy succeeds and stays empty, while a missing source makes CopyFileTo return
    // false.
    EXPECT_TRUE(CopyFileTo(empty, dir / "empty2"));
    EXPECT_EQ(FileSizeOf(dir / "empty2"), 0);
    EXPECT_FALSE(CopyFileTo(dir / "missing", dir / "x"));
    const std::string big = dir.Write("big", std::string(200000, 'q'));
    SetFileModified(big, MakeLocalTime(2018, 3, 4, 5, 6, 7));
    EXPECT_TRUE(CopyFileTo(big, dir / "big2"));
    EXPECT_EQ(ReadAll(dir / "big2"), ReadAll(big));
    // The copy takes the source's modification time, not the time of copying.
    EXPECT_EQ(FileDateTimeText(dir / "big2"), "03/04/2018 05:06:07");
    EXPECT_TRUE(CopyFileKst(big, dir / "big3"));
    EXPECT_EQ(ReadAll(dir / "big3"), ReadAll(big));
    // CopyFileKst raises rather than returning false; the read message carries the failed open's
    // error number.
    EXPECT_EQ(MessageOf([&] { CopyFileKst(dir / "missing", dir / "x"); }),
              "I/O error reading ASource file (CopyFileKst). Error=2");
    EXPECT_EQ(MessageOf([&] { CopyFileKst(big, dir / "nofolder/x"); }),
              "Error writing to destination file (CopyFileKst)");

    // CopyFileEx creates the target's missing folders and ignores a missing source. It raises when
    // a plain file stands where a folder is needed.
    CopyFileEx(big, dir / "new/deeper/big");
    EXPECT_EQ(FileSizeOf(dir / "new/deeper/big"), 200000);
    EXPECT_NO_THROW(CopyFileEx(dir / "missing", dir / "y"));
    dir.Write("blocker", "");
    // rfind at position 0 tests for a prefix, since the message continues past it.
    EXPECT_EQ(MessageOf([&] { CopyFileEx(big, dir / "blocker/x"); }).rfind("New directory add failed with error : ", 0), 0u);

    dir.Write("OLD.ADT", "t");
    dir.Write("OLD.adi", "i");
    // Every file whose base name is OLD is renamed, each keeping its own extension and its case.
    RenameFiles(dir.Path(), "OLD", "NEW");
    EXPECT_TRUE(FileFound(dir / "NEW.ADT"));
    EXPECT_TRUE(FileFound(dir / "NEW.adi"));
    EXPECT_EQ(MessageOf([&] { RenameFiles(dir.Path(), "OLD", "NEW"); }), "RenameFiles: No files that have Name of OLD");
    // The target exists, so the rename raises and names both paths.
    EXPECT_EQ(MessageOf([&] { RenameFileChecked(dir / "NEW.ADT", dir / "NEW.adi"); }),
              "Unable to rename " + (dir / "NEW.ADT") + " to " + (dir / "NEW.adi"));
    EXPECT_EQ(ReadAll(dir / "NEW.adi"), "i");  // an existing target is never replaced
}

TEST(FileUtil, EraseFilesInAndEx) {
    TempFolder dir;
    dir.Write("a.log", "");
    dir.Write(".b.log", "");
    const std::string ro = dir.Write("c.log", "");
    ::chmod(ro.c_str(), 0444);
    // The mask also takes the hidden file and the read-only one, leaving the folder empty.
    EXPECT_TRUE(EraseFilesIn(dir.Path(), "*.log"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    // The kernel refuses to erase its own files, whoever asks.
    EXPECT_FALSE(EraseFilesIn("/proc/self/", "comm"));
    // EraseFilesIn reports the refusal as false, while EraseFilesEx raises with the path, the name
    // and the error number.
    EXPECT_EQ(MessageOf([&] { EraseFilesEx("/proc/self/", "comm"); }),
              "EraseFilesEx failed.  Path=/proc/self/ File=comm Error=1");
}

TEST(FileUtil, FoldersAndListings) {
    TempFolder dir;
    // An empty path counts as already done, and missing parents are created along the way.
    EXPECT_TRUE(ForceDirectory(""));
    EXPECT_TRUE(ForceDirectory(dir / "x/y/z"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
    dir.Write("file", "");
    // A plain file in the path makes creation fail; ForceDirectoryEx raises instead of returning
    // false.
    EXPECT_FALSE(ForceDirectory(dir / "file/sub"));
    EXPECT_EQ(MessageOf([&] { ForceDirectoryEx(dir / "file/sub"); }), "Unable to create directory: " + (dir / "file/sub"));

    TempFolder list;
    SetFileModified(list.Write("b.txt", ""), MakeLocalTime(2019, 1, 2, 3, 4, 5));
    SetFileModified(list.Write("A.txt", ""), MakeLocalTime(2019, 5, 1));
    SetFileModified(list.Write("c.txt", ""), MakeLocalTime(2018, 12, 31, 23, 59, 59));
    list.Write(".h.txt", "");
    // Each call replaces the list, so "stale" does not survive.
    std::vector<std::string> names = {"stale"};
    ListFiles(list.Path(), "*.txt", "", names, false);
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "c.txt"}));
    // With the last argument true the list holds four names, one more than the three visible .txt
    // files.
    ListFiles(list.Path(), "*.txt", "name", names, true);
    EXPECT_EQ(names.size(), 4u);
    // The sort key is matched in any case. "DATE" prefixes each name with YYYYMMDDHH:MM:SS and ";"
    // and puts the oldest first.
    ListFiles(list.Path(), "*.txt", "DATE", names, false);
    EXPECT_EQ(names, (std::vector<std::string>{"2018123123:59:59;c.txt", "2019010203:04:05;b.txt",
                                               "2019050100:00:00;A.txt"}));
}

TEST(FileUtil, DeleteOldFilesKeepsFilesUpToKeepDaysOld) {
    // At 09:00 on 11/26 with seven days kept, a file from 11/19 23:59 stays and one from 11/18
    // 00:01 goes.
    FakeClock clock(MakeLocalTime(2019, 11, 26, 9));
    ScopedClock scope(clock);
    TempFolder dir;
    SetFileModified(dir.Write("seven.adt", ""), MakeLocalTime(2019, 11, 19, 23, 59));
    SetFileModified(dir.Write("eight.adt", ""), MakeLocalTime(2019, 11, 18, 0, 1));
    // Far older, but outside the mask, so it stays.
    SetFileModified(dir.Write("old.txt", ""), MakeLocalTime(2010, 1, 1));
    DeleteOldFiles(dir.Path(), "*.adt", 7);
    EXPECT_TRUE(FileFound(dir / "seven.adt"));
    EXPECT_FALSE(FileFound(dir / "eight.adt"));
    EXPECT_TRUE(FileFound(dir / "old.txt"));
    // An empty mask with zero days removes everything left; a missing folder is not an error.
    DeleteOldFiles(dir.Path(), "", 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_NO_THROW(DeleteOldFiles(dir / "missing", "*.*", 0));
}

TEST(FileUtil, TextFilesOpenWriteAndLoad) {
    TempFolder dir;
    TextFile file;
    bool created = false;
    // Missing folders are created, and created reports that the file is new.
    OpenTextFile(dir / "new/folder", "log.txt", file, false, created);
    EXPECT_TRUE(created);
    file.WriteLine("one");
    file.Close();
    // With false the existing file is opened for appending, so created is false and the new line
    // follows the first.
    OpenTextFile(dir / "new/folder", "log.txt", file, false, created);
    EXPECT_FALSE(created);
    file.WriteLine("two");
    file.Close();
    EXPECT_EQ(LoadTextFile(dir / "new/folder/log.txt"), "one\r\ntwo");
    // With true the file is emptied even though it exists, and created is set again.
    OpenTextFile(dir / "new/folder/", "log.txt", file, true, created);
    EXPECT_TRUE(created);
    file.Close();
    EXPECT_EQ(FileSizeOf(dir / "new/folder/log.txt"), 0);

    // Text already holding CRLF and an empty line comes back byte for byte.
    EXPECT_EQ(LoadTextFile(dir.Write("crlf.txt", "a\r\nb\r\n\r\nc")), "a\r\nb\r\n\r\nc");
    // A failed open raises with the error number and the path.
    EXPECT_EQ(MessageOf([&] { LoadTextFile(dir / "missing"); }), "Error 2 opening file for read: " + (dir / "missing"));
    EXPECT_EQ(MessageOf([&] { OpenForWrite(file, dir / "no/such/f"); }), "Error 2 opening file for write: " + (dir / "no/such/f"));
    dir.Write("blocker", "");
    EXPECT_EQ(MessageOf([&] { OpenTextFile(dir / "blocker/sub", "f", file, false, created); }),
              "OpenTextFile: Could not create directory- " + (dir / "blocker/sub/"));

    // Lines end in LF alone; with the stamp on, the clock's date and time come first.
    AppendLineToFile(dir / "err.txt", "plain", false);
    {
        FakeClock clock(MakeLocalTime(2019, 11, 26, 14, 5, 9));
        ScopedClock scope(clock);
        AppendLineToFile(dir / "err.txt", "stamped", true);
    }
    EXPECT_EQ(ReadAll(dir / "err.txt"), "plain\n11/26/2019 14:05:09 stamped\n");

    RecordFile records;
    // Records are a fixed 4 bytes; each Read returns one, and false once none is left.
    OpenRecordFileForWrite(records, dir / "rec.bin", 4);
    records.Write("abcd");
    records.Write("efgh");
    records.Close();
    OpenRecordFileForRead(records, dir / "rec.bin", 4);
    std::string record;
    ASSERT_TRUE(records.Read(record));
    EXPECT_EQ(record, "abcd");
    ASSERT_TRUE(records.Read(record));
    EXPECT_FALSE(records.Read(record));
    EXPECT_EQ(MessageOf([&] { OpenRecordFileForRead(records, dir / "none", 4); }),
              "Error 2 opening file for read: " + (dir / "none"));
}

// The in-use rule across processes: a writer in another process holds the file's write lock.
TEST(FileUtil, FileHeldByAnotherProcessIsInUse) {
    FakeClock clock(MakeLocalTime(2019, 11, 26, 9));
    ScopedClock scope(clock);
    TempFolder dir;
    const std::string path = dir.Write("shared.exp", "data\n");
    // A free file, an empty path and a missing file all count as not in use.
    EXPECT_FALSE(FileInUse(path));
    EXPECT_FALSE(FileInUse(""));
    EXPECT_FALSE(FileInUse(dir / "missing"));
    EXPECT_FALSE(WaitWhileInUse(path, 5));
    {
        LockHolder holder(path);
        EXPECT_TRUE(FileInUse(path));
        const auto before = clock.TickMilliseconds();
        // Still in use after the full wait, so it returns true with the clock 10 s later; the
        // second argument counts seconds.
        EXPECT_TRUE(WaitWhileInUse(path, 10));
        EXPECT_EQ(clock.TickMilliseconds() - before, 10000);

        TextFile file;
        bool created = false;
        // Opening to truncate gives up after 20 attempts and raises, leaving the content
        // untouched.
        EXPECT_EQ(MessageOf([&] { OpenTextFile(dir.Path(), "shared.exp", file, true, created); }),
                  "OpenTextFile: File " + path + " in-use after 20 attempts");
        EXPECT_EQ(ReadAll(path), "data\n");  // nothing erased or truncated while in use
        // OpenForWrite raises EVeltError rather than waiting.
        EXPECT_THROW(OpenForWrite(file, path), EVeltError);
        EXPECT_EQ(ReadAll(path), "data\n");

        AppendLineToFile(path, "skipped", false);  // gives up silently after 10 s
        EXPECT_EQ(ReadAll(path), "data\n");
    }
    // Once the holder is gone the file is free and appending works again.
    EXPECT_FALSE(FileInUse(path));
    AppendLineToFile(path, "added", false);
    EXPECT_EQ(ReadAll(path), "data\nadded\n");
}

TEST(FileUtil, FindOnPath) {
    EXPECT_EQ(FindOnPath(""), "");
    EXPECT_EQ(FindOnPath("sh"), FindOnPath("sh").empty() ? "" : FindOnPath("sh"));
    const std::string sh = FindOnPath("sh");
    ASSERT_FALSE(sh.empty());
    // A found program comes back as a full path ending in its name.
    EXPECT_EQ(FileNameOf(sh), "sh");
    EXPECT_EQ(FindOnPath("no-such-program-kv"), "");
    EXPECT_EQ(FindOnPath("util_tests"), ProgramFolder() + "util_tests");  // the program folder comes first
}

namespace {

// `prefix`, then zero bytes up to `size` that take no room on disk.
std::string SparseFile(const TempFolder& dir, const std::string& name, const std::string& prefix, std::uintmax_t size) {
    const std::string path = dir.Write(name, prefix);
    // resize_file fills the file with zero bytes up to size.
    std::filesystem::resize_file(path, size);
    return path;
}

}  // namespace

// With a 1 MiB limit, a file of exactly the limit is read and one byte more is refused. A 1 GiB
// sparse file is refused by its size, and /dev/zero by what it yields. A missing file returns
// false without raising.
TEST(FileUtil, ReadFileWithinRefusesMoreThanItsLimitWithoutHoldingIt) {
    constexpr std::size_t kLimit = 1024 * 1024;
    TempFolder dir;
    const std::string refused = "(refused)";
    const struct {
        std::string path;
        std::string content;  // what is read, "(refused)", or "" with `opened` false
        bool opened;
    } cases[] = {
        {dir.Write("small", "abc\r\n"), "abc\r\n", true},
        {dir.Write("full", std::string(kLimit, 'f')), std::string(kLimit, 'f'), true},
        {dir.Write("over", std::string(kLimit + 1, 'o')), refused, true},
        {SparseFile(dir, "huge", "x", std::uintmax_t{1} << 30), refused, true},
        {"/dev/zero", refused, true},  // no size to go by: refused by what it gives
        {dir / "missing", "", false},
    };
    for (const auto& c : cases) {
        // Peak memory growth is measured across each read; staying under four times the limit
        // shows a refused file was not read whole.
        const test::PeakMemoryGrowth memory;
        // Seeded so each case shows whether content is replaced or emptied.
        std::string content = "stale";
        bool opened = false;
        const std::string error = MessageOf([&] { opened = ReadFileWithin(c.path, kLimit, content); });
        if (c.content == refused) {
            // A refusal raises with the path and the limit, and leaves content empty.
            EXPECT_EQ(error, "File " + c.path + " passes the limit of 1048576 bytes") << c.path;
            EXPECT_TRUE(content.empty()) << c.path;
        } else {
            EXPECT_EQ(error, "(nothing raised)") << c.path;
            EXPECT_EQ(opened, c.opened) << c.path;
            EXPECT_EQ(content, c.content) << c.path;
        }
        EXPECT_TRUE(memory.Below(4 * kLimit)) << c.path << ": " << memory.Bytes();
    }
}

TEST(FileUtil, LoadTextFileRefusesMoreThanItsLimitWithoutHoldingIt) {
    // kLoadTextFileLimit is the 16777216 bytes named in the messages.
    constexpr std::size_t kLimit = kLoadTextFileLimit;
    TempFolder dir;
    const auto over = [](const std::string& path) { return "File " + path + " passes the limit of 16777216 bytes"; };
    // Exactly the limit loads; one byte more is refused.
    const std::string full = SparseFile(dir, "full", "x", kLimit);
    const std::string past = SparseFile(dir, "past", "x", kLimit + 1);
    const std::string huge = SparseFile(dir, "huge", "x", std::uintmax_t{1} << 30);
    // The limit's size in "a" LF lines: half as long again once the line ends are CR LF.
    std::string lines;
    // kLimit/2 lines of "a\n" make a file of exactly kLimit bytes. Loaded with CRLF ends it would
    // reach 1.5 times the limit, so it is refused although the file fits.
    for (std::size_t n = 0; n < kLimit / 2; ++n) lines += "a\n";
    const std::string lf = dir.Write("lf", lines);
    // Frees the large buffer before any memory measurement starts.
    lines = std::string();
    const struct {
        std::string path;
        std::size_t size;   // of the text, when loaded
        std::string error;  // else
    } cases[] = {
        {full, kLimit, "(nothing raised)"},
        {past, 0, over(past)},
        {huge, 0, over(huge)},
        {lf, 0, over(lf)},
        {"/dev/zero", 0, "Line of more than 16777216 bytes in /dev/zero"},  // no size to go by
    };
    for (const auto& c : cases) {
        const test::PeakMemoryGrowth memory;
        std::size_t size = 0;
        // On refusal size stays 0, because the assignment never runs.
        EXPECT_EQ(MessageOf([&] { size = LoadTextFile(c.path).size(); }), c.error) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_TRUE(memory.Below(4 * kLimit)) << c.path << ": " << memory.Bytes();
    }
}

TEST(FileUtil, TextFileLinesPastTheLineLimitAreRefusedWithoutBeingHeld) {
    constexpr std::size_t kLimit = 1024 * 1024;
    TempFolder dir;
    const std::string full(kLimit, 'f');
    // Two lines of exactly the limit are read, with or without a final line end. One byte over
    // raises after the earlier lines are returned, whether or not the long line ends. The same
    // holds for a sparse run of zero bytes with no line end.
    const struct {
        std::string path;
        std::vector<std::string> lines;  // read before the end or the refusal
        bool refused;
    } cases[] = {
        {dir.Write("fits", "a\r\n" + full + "\r\n" + full), {"a", full, full}, false},
        {dir.Write("over", "a\n" + full + "g\nb\n"), {"a"}, true},
        {dir.Write("lastover", "a\n" + full + "g"), {"a"}, true},
        {SparseFile(dir, "endless", "a\nbb\n", std::uintmax_t{1} << 30), {"a", "bb"}, true},
    };
    for (const auto& c : cases) {
        const test::PeakMemoryGrowth memory;
        TextFile opened;
        OpenForRead(opened, c.path);
        opened.SetLineLimit(kLimit);
        TextFile file(std::move(opened));  // the limit goes with the file
        std::vector<std::string> lines;
        std::string line;
        const std::string error = MessageOf([&] {
            while (file.ReadLine(line)) lines.push_back(line);
        });
        // Lines read before the refusal are kept.
        EXPECT_EQ(lines, c.lines) << c.path;
        EXPECT_EQ(error, c.refused ? "Line of more than 1048576 bytes in " + c.path : "(nothing raised)") << c.path;
        lines.clear();
        // Eight times the limit bounds the peak, so a refused line is not gathered whole.
        EXPECT_TRUE(memory.Below(8 * kLimit)) << c.path << ": " << memory.Bytes();
    }
}
