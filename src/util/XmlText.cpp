/*
 * Writes flat XML elements as lines ended by CR LF and reads values back by plain substring
 * search, with XmlEscape and XmlText doing opposite entity mappings. XmlTopElement is the one
 * reader that checks structure: ScanTag finds each "<...>" in turn, and a stack of upper-cased
 * names checks nesting until the first element closes. Names match without regard to case there,
 * but exactly in XmlValue and the typed readers built on it.
 */
#include "util/XmlText.h"

#include <charconv>
#include <vector>

#include "util/StrUtil.h"

namespace kv {

namespace {

constexpr const char* kLineBreak = "\r\n";

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so "&" becomes "&amp;" once instead of the new
    // "&" being found again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

}  // namespace

std::string XmlEscape(const std::string& s) {
    // "&" is escaped first; if done later, it would turn the "&" of an already written "&lt;" into
    // "&amp;lt;".
    std::string r = ReplaceAll(s, "&", "&amp;");
    r = ReplaceAll(r, "<", "&lt;");
    r = ReplaceAll(r, ">", "&gt;");
    r = ReplaceAll(r, "\"", "&quot;");
    return ReplaceAll(r, "'", "&apos;");
}

std::string XmlBoolElement(const std::string& name, bool b) {
    return b ? "<" + name + ">TRUE</" + name + "> " + kLineBreak : "<" + name + ">FALSE</" + name + ">" + kLineBreak;
}

std::string XmlTextElement(const std::string& name, const std::string& value, bool skipBlank) {
    if (skipBlank && Trim(value).empty()) return {};
    return "<" + name + ">" + XmlEscape(value) + "</" + name + ">" + kLineBreak;
}

std::string XmlIntElement(const std::string& name, long long n) {
    return "<" + name + ">" + std::to_string(n) + "</" + name + ">" + kLineBreak;
}

std::string XmlOpenTag(const std::string& name) { return "<" + name + ">" + kLineBreak; }

std::string XmlCloseTag(const std::string& name) { return "</" + name + ">" + kLineBreak; }

std::string XmlValue(const std::string& name, const std::string& doc) {
    const std::string open = "<" + name + ">";
    const size_t start = doc.find(open);
    const size_t close = doc.find("</" + name + ">");
    // A close tag that comes before the open tag, or inside it, gives an empty result, as in
    // "</a><a>x".
    if (start == std::string::npos || close == std::string::npos || close < start + open.size()) return {};
    return doc.substr(start + open.size(), close - start - open.size());
}

std::string XmlText(const std::string& name, const std::string& doc, const std::string& defaultValue) {
    const std::string value = XmlValue(name, doc);
    // An empty value, whether the element is present or missing, gives the default.
    if (value.empty()) return defaultValue;
    // Decoding runs in reverse order with "&amp;" last, so "&amp;lt;" decodes to "&lt;" and not to
    // "<".
    std::string r = ReplaceAll(value, "&apos;", "'");
    r = ReplaceAll(r, "&quot;", "\"");
    r = ReplaceAll(r, "&gt;", ">");
    r = ReplaceAll(r, "&lt;", "<");
    return ReplaceAll(r, "&amp;", "&");
}

long long XmlInt(const std::string& name, const std::string& doc, long long defaultValue) {
    const std::string value = Trim(XmlValue(name, doc));
    // One leading sign is allowed, and only digits may follow it: " 12 " reads 12 after trimming,
    // while "1e3" or "--1" gives the default.
    const std::string digits = !value.empty() && (value[0] == '-' || value[0] == '+') ? value.substr(1) : value;
    if (digits.empty() || !IsAllDigits(digits)) return defaultValue;
    // Every number XmlIntElement writes reads back; one beyond a long long is no number.
    const std::string text = value[0] == '+' ? digits : value;
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc() ? n : defaultValue;
}

bool XmlBool(const std::string& name, const std::string& doc, bool defaultValue) {
    const std::string value = XmlValue(name, doc);
    // Any non-empty value other than Y, YES or TRUE reads as false, not as the default.
    return value.empty() ? defaultValue : TextIsTrue(value);
}

bool TextIsTrue(const std::string& s) {
    const std::string t = UpperCase(Trim(s));
    return t == "Y" || t == "YES" || t == "TRUE";
}

namespace {

enum class ScanResult { Tag, EndOfFile, Error };

struct Tag {
    std::string name;     // trimmed, as written (without a leading "/")
    bool closing = false;
    size_t begin = 0;     // index of "<"
    size_t end = 0;       // index after ">"
};

// Finds the next "<" from `from` and the ">" after it. A stray ">" before the "<", or a second "<"
// before the ">", is an error carrying its 1-based position, while running out of text first is
// EndOfFile. The text between the brackets may be at most 256 characters before trimming; a
// leading "/" marks a closing tag, and "<>" or "</ >" is an error.
ScanResult ScanTag(const std::string& doc, size_t from, Tag& tag, std::string& error) {
    constexpr size_t kMaxName = 256;
    size_t lt = from;
    while (lt < doc.size() && doc[lt] != '<') {
        if (doc[lt] == '>') {
            error = "AXML Right Before Left Error at " + std::to_string(lt + 1);
            return ScanResult::Error;
        }
        ++lt;
    }
    if (lt >= doc.size()) return ScanResult::EndOfFile;
    size_t gt = lt + 1;
    while (gt < doc.size() && doc[gt] != '>') {
        if (doc[gt] == '<') {
            error = "AXML Left Before Right " + std::to_string(gt + 1);
            return ScanResult::Error;
        }
        ++gt;
    }
    if (gt >= doc.size()) return ScanResult::EndOfFile;
    const std::string raw = doc.substr(lt + 1, gt - lt - 1);
    if (raw.size() > kMaxName) {
        error = "AXML Name To Long " + std::to_string(lt + 1);
        return ScanResult::Error;
    }
    std::string name = Trim(raw);
    tag.closing = !name.empty() && name[0] == '/';
    if (tag.closing) name = Trim(name.substr(1));
    if (name.empty()) {
        error = "AXML Parse Error at " + std::to_string(lt + 1);
        return ScanResult::Error;
    }
    tag.name = name;
    tag.begin = lt;
    tag.end = gt + 1;
    return ScanResult::Tag;
}

}  // namespace

XmlElement XmlTopElement(const std::string& doc) {
    constexpr size_t kMaxDepth = 100;
    constexpr int kMaxTags = 50000;
    XmlElement result;
    Tag first;
    std::string error;
    const ScanResult r = ScanTag(doc, 0, first, error);
    // A text with no tag at all, or one that begins with a closing tag, has no first element.
    if (r == ScanResult::Error) return {error, {}, {}, {}};
    if (r != ScanResult::Tag || first.closing) return {"No Opening ATag", {}, {}, {}};

    // The stack starts with the first element's name, and the loop returns once the stack empties.
    std::vector<std::string> open = {UpperCase(first.name)};
    size_t position = first.end;
    for (int count = 1;; ++count) {
        // count counts the tags scanned, so at most 50000 tags after the first are examined.
        if (count > kMaxTags) return {"Infinite Loop:" + std::to_string(count - 1), {}, {}, {}};
        Tag tag;
        const ScanResult s = ScanTag(doc, position, tag, error);
        if (s == ScanResult::Error) return {error, {}, {}, {}};
        // The text ended before the first element closed.
        if (s == ScanResult::EndOfFile) return {"AXML End Of File ", {}, {}, {}};
        position = tag.end;
        const std::string upper = UpperCase(tag.name);
        if (!tag.closing) {
            // Deeper nesting than the stack holds is reported, not followed.
            if (open.size() >= kMaxDepth) return {"AXML Too Deep at " + std::to_string(tag.begin + 1), {}, {}, {}};
            open.push_back(upper);
            continue;
        }
        // Names are compared upper-cased, so <Site>...</SITE> matches.
        if (upper != open.back()) {
            return {"Un Matched Tags, Open:" + open.back() + " Close:" + upper, {}, {}, {}};
        }
        open.pop_back();
        if (open.empty()) {
            result.status = "OK";
            result.name = first.name;
            // For "<a><b>1</b></a>x", inner is "<b>1</b>" (everything between the first ">" and
            // the matching close's "<") and rest is "x".
            result.inner = doc.substr(first.end, tag.begin - first.end);
            result.rest = doc.substr(tag.end);
            return result;
        }
    }
}

}  // namespace kv
