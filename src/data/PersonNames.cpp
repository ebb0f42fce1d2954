/*
 * Parses and reformats person names. SplitTitle cuts out the title region using TitlesList's
 * markers, which are cached from DoctorTitles.txt and read again when the file's path or
 * modification time changes. PartsOf then splits what is left at the comma or by word count, and
 * ToFirstLast rebuilds a name and puts its title back through AppendTitle.
 */
#include "data/PersonNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>

#include "data/Installation.h"
#include "util/StrUtil.h"
#include "util/TextFile.h"

namespace kv {

namespace {

struct Titles {
    std::string file;
    std::optional<std::filesystem::file_time_type> stamp;
    std::vector<std::string> list;
};

// The cast keeps chars above 127 from reaching isalpha as negative values.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Trimmed, runs of blanks made one blank.
std::string Collapsed(const std::string& s) {
    std::string out;
    for (char c : Trim(s)) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct NameParts {
    std::string last, first, middle;
};

NameParts PartsOf(const std::string& name) {
    // The title is cut first, so "SMITH, JOHN Q, MD" splits as "SMITH, JOHN Q"; after a comma, any
    // words past the second are dropped.
    const std::string n = SplitTitle(Collapsed(name)).name;
    NameParts p;
    if (const size_t comma = n.find(','); comma != std::string::npos) {
        p.last = n.substr(0, comma);
        const std::vector<std::string> w = Words(n.substr(comma + 1));
        if (!w.empty()) p.first = w[0];
        if (w.size() > 1) p.middle = w[1];
    } else {
        const std::vector<std::string> w = Words(n);
        if (w.size() == 1) {
            p.last = w[0];
        } else if (w.size() > 1) {
            p.first = w[0];
            // Four words take the last two as the surname ("MARY ANN VAN DYKE": last VAN DYKE,
            // middle ANN); five or more keep only the final word, dropping those between.
            p.last = w.size() == 4 ? w[2] + " " + w[3] : w.back();
            if (w.size() >= 3) p.middle = w[1];
        }
    }
    p.last = UpperCase(Trim(p.last));
    p.first = UpperCase(Trim(p.first));
    p.middle = UpperCase(Trim(p.middle));
    return p;
}

}  // namespace

const std::vector<std::string>& TitlesList() {
    static Titles titles;
    const std::string file = Installation().programFolder + "DoctorTitles.txt";
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(file, ec);
    const std::optional<std::filesystem::file_time_type> now = ec ? std::nullopt : std::optional(stamp);
    // The same path and the same stamp, including both missing, serve the cache without reading
    // the file.
    if (file == titles.file && now == titles.stamp) return titles.list;
    titles.file = file;
    titles.stamp = now;
    titles.list.clear();
    // With the file missing the list is empty, so SplitTitle finds no title, not even DR.
    if (!now) return titles.list;
    titles.list = {"DR. ", "Dr. ", "DR ", "Dr "};
    TextFile in;
    if (TryOpenTextFile(in, file, TextFileMode::Read) != 0) return titles.list;
    for (std::string line; in.ReadLine(line);) {
        const std::string t = TrimRight(line);
        // Lines are only right-trimmed, so leading blanks stay inside their markers.
        if (t.empty() || t[0] == ';') continue;
        for (const char* prefix : {", ", ",", "/", " "}) titles.list.push_back(prefix + t);
    }
    return titles.list;
}

TitledName SplitTitle(const std::string& name) {
    const std::string n = TrimRight(name);
    size_t start = std::string::npos, end = 0;
    // Only the first occurrence of each marker is tested; the region runs from the earliest
    // accepted start to the latest end, taking any text between them.
    for (const std::string& marker : TitlesList()) {
        const size_t at = n.find(marker);
        if (at == std::string::npos) continue;
        const size_t after = at + marker.size();
        // With title MD, "SMITH, JOHN, MD" accepts ", MD" at 11 and " MD" at 12, both ending at
        // 15; the title loses its comma and the name is "SMITH, JOHN".
        if (after < n.size() && IsLetter(n[after])) continue;
        start = std::min(start, at);
        end = std::max(end, after);
    }
    if (start == std::string::npos) return {n, {}};
    std::string title = Trim(n.substr(start, end - start));
    if (!title.empty() && (title[0] == ',' || title[0] == '/')) title = Trim(title.substr(1));
    const std::string upper = UpperCase(title);
    if (upper == "DR" || upper == "DR.") title.clear();
    return {TrimRight(n.substr(0, start) + n.substr(end)), title};
}

// Suffixes compare upper-cased, yet the title is appended as passed: "Jr" gives "JOHN SMITH Jr".
std::string AppendTitle(const std::string& name, const std::string& title) {
    const std::string t = UpperCase(Trim(title));
    if (t.empty() || t == "DR") return name;
    for (const char* suffix : {"SR", "SR.", "JR", "JR.", "II", "III", "IV"}) {
        if (t == suffix) return name + " " + title;
    }
    return name + ", " + title;
}

std::string ToFirstLast(const std::string& name) {
    if (Trim(name).empty()) return name;
    const TitledName split = SplitTitle(name);
    // Without a comma the name counts as first-last already; only its title is rewritten.
    if (split.name.find(',') == std::string::npos) return AppendTitle(split.name, split.title);
    std::string first = Trim(GetToken(split.name, 2, ','));
    // A one-letter final word gets a period: "JOHN Q" has a space second from the end, so it
    // becomes "JOHN Q.".
    if (first.size() > 2 && first[first.size() - 2] == ' ') first += '.';
    return AppendTitle(first + " " + Trim(GetToken(split.name, 1, ',')), split.title);
}

std::string ToLastFirst(const std::string& name) {
    if (Trim(name).empty()) return name;
    const NameParts p = PartsOf(name);
    if (p.first.empty() && p.middle.empty()) return p.last;
    return TrimRight(p.last + ", " + p.first + " " + p.middle);
}

std::string LastNameOf(const std::string& name) { return PartsOf(name).last; }
std::string FirstNameOf(const std::string& name) { return PartsOf(name).first; }
std::string MiddleNameOf(const std::string& name) { return PartsOf(name).middle; }

std::string InitialsOf(const std::string& name) {
    // SplitTitle runs again because ToFirstLast puts the title back: "SMITH, JOHN Q, MD" → "JOHN
    // Q. SMITH" → "JQS"; letters keep their input case.
    const std::vector<std::string> w = Words(SplitTitle(ToFirstLast(Collapsed(name))).name);
    std::string initials;
    for (size_t i = 0; i < w.size() && i < 3; ++i) initials += w[i][0];
    return initials;
}

}  // namespace kv
