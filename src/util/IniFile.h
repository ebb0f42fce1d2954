#pragma once
// INI settings files (ads.ini, version.ini, system.ini, the local and per-user settings files,
// voice_export.ini) with the semantics they have always had: section and key names match
// without regard to case; a value is the text after the first "=", trimmed; a missing file,
// section or key gives the default; writing keeps every other line, comments included. A file
// is read whole and holds at most kSizeLimit bytes.
#include <cstddef>
#include <string>
#include <vector>

namespace kv {

class IniFile {
public:
    static constexpr std::size_t kSizeLimit = 1024 * 1024;

    // Reads `path` now; a missing or unreadable file reads as empty. A file of more than
    // kSizeLimit bytes is refused (EVeltError, as ReadFileWithin) before more is read.
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // The value as a whole number; the default when missing or not a number.
    long long ReadInteger(const std::string& section, const std::string& key, long long defaultValue) const;
    // A number: not 0 is true; otherwise "TRUE"/"YES"/"Y" are true, "FALSE"/"NO"/"N" false;
    // anything else the default.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The key names of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The section names, in file order.
    std::vector<std::string> ReadSections() const;

    // Each write changes the one line (or adds it, and the section when missing) and saves the
    // file at once, replacing it whole so a reader never sees half a file. Raises EVeltError
    // when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long long value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);

private:
    struct Range {
        size_t header = 0;  // index of the "[section]" line
        size_t end = 0;     // one past the section's last line
        bool found = false;
    };
    Range FindSection(const std::string& section) const;
    // Index of the key's line within the section, or npos.
    size_t FindKey(const Range& range, const std::string& key) const;
    void Save() const;

    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace kv
