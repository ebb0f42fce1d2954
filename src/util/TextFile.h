#pragma once
// Text and fixed-record files opened the way the system's shared files are opened. A file open
// for writing or appending holds a write lock on itself, so other programs see it in use.
#include <string>

namespace kv {

enum class TextFileMode { Read, Write, Append };

class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Line ending written by WriteLine; "\n" unless a format asks for "\r\n".
    void SetLineEnding(std::string ending) { lineEnding_ = std::move(ending); }
    // Appends `text` and the line ending. Raises EVeltError on a write failure.
    void WriteLine(const std::string& text);
    void Write(const std::string& text);
    // Reads the next line without its ending (LF or CR LF); false at the end of the file.
    // Raises EVeltError "Line of more than N bytes in PATH" as soon as a line passes the line
    // limit, when one is set.
    bool ReadLine(std::string& line);
    // The longest line ReadLine gives (0: no limit).
    void SetLineLimit(size_t bytes) { lineLimit_ = bytes; }
    // Writes what is buffered and closes; raises on a write failure. Closing a closed file
    // does nothing.
    void Close();

private:
    friend int TryOpenTextFile(TextFile& file, const std::string& path, TextFileMode mode);
    void Flush();

    int fd_ = -1;
    std::string path_;
    std::string lineEnding_ = "\n";
    std::string writeBuffer_;
    std::string readBuffer_;
    size_t readPos_ = 0;
    size_t lineLimit_ = 0;
    bool eof_ = false;
};

// Opens without raising (writing and appending create a missing file and take the write lock);
// returns 0, or the errno of the failure.
int TryOpenTextFile(TextFile& file, const std::string& path, TextFileMode mode);

// Opens for reading; raises "Error " + code + " opening file for read: " + path.
void OpenForRead(TextFile& file, const std::string& path);
// Creates or empties; raises "Error " + code + " opening file for write: " + path.
void OpenForWrite(TextFile& file, const std::string& path);
// Opens for appending, creating a missing file; raises "Error " + code +
// " opening file for append: " + path.
void OpenForAppend(TextFile& file, const std::string& path);

// A file of fixed-size records.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    size_t RecordSize() const { return recordSize_; }
    // Reads the next record; false at the end of the file (a short last record is not read).
    bool Read(std::string& record);
    // Writes one record; `record` must be RecordSize() bytes. Raises on failure.
    void Write(const std::string& record);
    void Close();

private:
    friend void OpenRecordFile(RecordFile& file, const std::string& path, size_t recordSize, bool forWrite);
    int fd_ = -1;
    size_t recordSize_ = 1;
    std::string path_;
};

// Opens for reading, others may read and write; raises "Error " + code + " opening file for read: " + path.
void OpenRecordFileForRead(RecordFile& file, const std::string& path, size_t recordSize);
// Creates (or empties); raises "Error " + code + " opening file for write: " + path.
void OpenRecordFileForWrite(RecordFile& file, const std::string& path, size_t recordSize);

}  // namespace kv
