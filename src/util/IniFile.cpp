/*
 * Keeps an INI file as its list of lines, read once by the constructor, so queries and edits work
 * on that list and comments and blank lines survive a rewrite. FindSection gives the lines a
 * section spans, and FindKey searches only inside that span. The Read calls go through both. Each
 * write or delete edits lines_ and then calls Save, which rewrites the whole file through a
 * temporary.
 */
#include "util/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "util/Exceptions.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

bool IsComment(const std::string& trimmed) { return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#'); }

// The section name of a "[name]" line, or false.
bool SectionName(const std::string& line, std::string& name) {
    const std::string t = Trim(line);
    // Text after the first ']' is ignored, so "[Main] ; note" names Main; a line without ']' is
    // neither a section nor a key.
    if (t.size() < 2 || t.front() != '[') return false;
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits "key=value"; false for lines without "=" and comments.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    const std::string t = Trim(line);
    if (t.empty() || IsComment(t) || t[0] == '[') return false;
    // Splits at the first '=': "url=a=b" gives key "url" and value "a=b".
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::string text;
    if (!ReadFileWithin(path_, kSizeLimit, text)) return;
    for (size_t at = 0; at < text.size();) {
        // On a last line with no line feed, find gives npos, which min clamps to the end; "a\nb\n"
        // gives two lines, not an empty third.
        const size_t newline = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, newline - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        at = newline + 1;
    }
}

IniFile::Range IniFile::FindSection(const std::string& section) const {
    Range range;
    std::string name;
    for (size_t i = 0; i < lines_.size(); ++i) {
        // After the wanted header, the next header of any name ends the range; a later section of
        // the same name is never reached, so the first one is the one read and written.
        if (!SectionName(lines_[i], name)) continue;
        if (range.found) {
            range.end = i;
            return range;
        }
        if (SameText(name, Trim(section))) {
            range.found = true;
            range.header = i;
        }
    }
    range.end = lines_.size();
    return range;
}

size_t IniFile::FindKey(const Range& range, const std::string& key) const {
    if (!range.found) return std::string::npos;
    std::string k, v;
    for (size_t i = range.header + 1; i < range.end; ++i) {
        if (KeyValue(lines_[i], k, v) && SameText(k, Trim(key))) return i;
    }
    return std::string::npos;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    const size_t at = FindKey(FindSection(section), key);
    // A key with nothing after '=' returns "", not the default.
    if (at == std::string::npos) return defaultValue;
    std::string k, value;
    KeyValue(lines_[at], k, value);
    return value;
}

long long IniFile::ReadInteger(const std::string& section, const std::string& key, long long defaultValue) const {
    const std::string text = ReadString(section, key, "");
    if (text.empty()) return defaultValue;
    // One leading sign is allowed: "-12" gives -12 and "+5" gives 5, while "12a" and "-" give the
    // default. A digit run too large for long long passes this check, but StrToIntDef0 turns it
    // into 0.
    const std::string digits = text[0] == '-' || text[0] == '+' ? text.substr(1) : text;
    return !digits.empty() && IsAllDigits(digits) ? StrToIntDef0(text) : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    const std::string text = UpperCase(ReadString(section, key, ""));
    // The words are checked first, in any case; then a number with an optional '-' (not '+'), so
    // "-0" is false and "2" is true.
    if (text == "TRUE" || text == "YES" || text == "Y") return true;
    if (text == "FALSE" || text == "NO" || text == "N") return false;
    const std::string digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (!digits.empty() && IsAllDigits(digits)) return StrToIntDef0(text) != 0;
    return defaultValue;
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section).found; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindKey(FindSection(section), key) != std::string::npos;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    const Range range = FindSection(section);
    if (!range.found) return keys;
    std::string k, v;
    for (size_t i = range.header + 1; i < range.end; ++i) {
        // Every key line is listed, so a key written twice appears twice.
        if (KeyValue(lines_[i], k, v)) keys.push_back(k);
    }
    return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    std::string name;
    for (const std::string& line : lines_) {
        if (SectionName(line, name)) names.push_back(name);
    }
    return names;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string line = Trim(key) + "=" + value;
    Range range = FindSection(section);
    if (!range.found) {
        // A blank line goes before the new header unless the file is empty or already ends in one.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + Trim(section) + "]");
        lines_.push_back(line);
    } else if (const size_t at = FindKey(range, key); at != std::string::npos) {
        lines_[at] = line;
    } else {
        // After the section's last non-blank line, so blank separators stay between sections.
        size_t insertAt = range.end;
        while (insertAt > range.header + 1 && Trim(lines_[insertAt - 1]).empty()) --insertAt;
        // With "[A]", "x=1", "", "[B]", writing y into A stops at index 2 and gives "[A]", "x=1",
        // "y=2", "", "[B]".
        lines_.insert(lines_.begin() + static_cast<long>(insertAt), line);
    }
    Save();
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    const size_t at = FindKey(FindSection(section), key);
    if (at == std::string::npos) return;
    lines_.erase(lines_.begin() + static_cast<long>(at));
    Save();
}

void IniFile::EraseSection(const std::string& section) {
    const Range range = FindSection(section);
    if (!range.found) return;
    // The range runs up to the next header, so blank lines before that header go with the section.
    lines_.erase(lines_.begin() + static_cast<long>(range.header), lines_.begin() + static_cast<long>(range.end));
    Save();
}

void IniFile::Save() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    // The temporary sits beside the path, so rename stays in one directory, and carries the
    // process id so two processes saving the same file do not share it.
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        // ok is combined after each step so the descriptor is closed even when the write failed;
        // fsync puts the data on disk before the rename.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    // On any failure the old file stays as it was and the temporary is removed; lines_ already
    // holds the change when this raises.
    if (!ok || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw EVeltError("Unable to write settings file: " + path_);
    }
}

}  // namespace kv
