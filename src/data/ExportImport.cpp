// The table object's record formats: the export format (".exp" blocks of tagged lines), its
// reader, the comma-separated export and the clone of a record. docs/export-format.md states
// the format.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "data/AdsTable.h"
#include "data/FieldValues.h"
#include "data/RecordEdit.h"
#include "util/FileLock.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/TextFile.h"
#include "util/Trace.h"

namespace kv {

namespace {

constexpr size_t kTagWidth = 26;

// A backslash in the column between tag and value marks a value written escaped: its
// backslashes doubled and its CR and LF as \r and \n. Only values that hold CR or LF are
// written so; every other line is as it always was.
constexpr char kEscapeMark = '\\';

bool NeedsEscape(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && (next == '\\' || next == 'r' || next == 'n')) {
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A tag line and, for a memo, its name line with the mark when its lines are escaped.
std::string MarkedTag(const std::string& tag, bool escaped) {
    return escaped ? PadRight(tag, kTagWidth - 1, ' ') + kEscapeMark : PadRight(tag, kTagWidth, ' ');
}

std::string Tagged(const std::string& tag, const std::string& value) {
    const bool escape = NeedsEscape(value);
    return MarkedTag(tag, escape) + (escape ? Escaped(value) : value);
}

std::string TagOf(const std::string& line) { return TrimRight(line.substr(0, kTagWidth - 1)); }

bool IsMarked(const std::string& line) { return line.size() >= kTagWidth && line[kTagWidth - 1] == kEscapeMark; }

std::string ValueOf(const std::string& line) {
    if (line.size() <= kTagWidth) return {};
    return IsMarked(line) ? Unescaped(line.substr(kTagWidth)).substr(0, kMaxValueText) : line.substr(kTagWidth, kMaxValueText);
}

// The lines that end a memo's text.
bool IsMemoEnd(const std::string& line) {
    const std::string t = TrimRight(line);
    return t == ".ENDMEMO" || t == ".ENDREC" || t == ".STARTREC";
}

// A memo line that is a memo end with one or more dots put before it. A memo line that is a
// memo end, or already such a line, is written with one more dot, which the reader takes off.
bool IsStuffedMemoEnd(const std::string& line) {
    const size_t dots = line.find_first_not_of('.');
    return dots != std::string::npos && dots >= 2 && IsMemoEnd(line.substr(dots - 1));
}
bool NeedsStuffing(const std::string& line) { return IsMemoEnd(line) || IsStuffedMemoEnd(line); }

// A memo's text as lines: split at CR LF, which the reader puts back between them. A text with
// another CR or LF is written escaped (its name line marked) so it comes back exactly.
std::vector<std::string> MemoLines(const std::string& text, bool escaped) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    for (size_t start = 0;;) {
        const size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (escaped) line = Escaped(line);
        lines.push_back(NeedsStuffing(line) ? "." + line : line);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

bool MemoNeedsEscape(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
    }
    return false;
}

// One memo line as read back.
std::string MemoLineOf(const std::string& line, bool escaped) {
    const std::string unstuffed = IsStuffedMemoEnd(line) ? line.substr(1) : line;
    return escaped ? Unescaped(unstuffed) : unstuffed;
}

// The items of a comma-separated list, trimmed (empty items kept).
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        items.push_back(Trim(list.substr(start, end - start)));
        start = end + 1;
    }
    return items;
}

bool IsMemo(const FieldDesc& f) { return f.Type() == FieldType::Memo || f.Type() == FieldType::Binary; }


}  // namespace

void TKstAdsTable::ExportRecToStringList(std::vector<std::string>& lines, const std::string& excludedFields) {
    CheckOpen("ExportRecToStringList");
    if (!excludedFields.empty()) {
        exclusions_.clear();
        for (const std::string& item : SplitList(UpperCase(excludedFields))) exclusions_.push_back(item);
    }
    lines.clear();
    lines.push_back(".STARTREC");
    lines.push_back(Tagged(".FILE", tableName_));
    const std::string key = CurrentKey();
    if (!indexDefs_.empty()) {
        if (!savedKey_.empty()) {
            lines.push_back(Tagged(".KEY", savedKey_));
            if (key != savedKey_) lines.push_back(Tagged(".NEWKEY", key));
            savedKey_.clear();
        } else {
            lines.push_back(Tagged(".KEY", key));
        }
    }
    if (IsDeleted()) {
        // A record marked deleted travels as the selection of that record and ".DELETE": the
        // reader deletes it where it exists and adds nothing where it does not.
        const int id = FieldIndex(RemoveExtension(tableName_) + "_ID");
        if (id >= 0) lines.push_back(Tagged(".KEY_VALUE", vStr(Fields()[static_cast<size_t>(id)].name)));
        lines.push_back(".DELETE");
        lines.push_back(".ENDREC");
        return;
    }
    const std::vector<FieldDesc>& fields = Fields();
    lines.push_back(Tagged(".FIELDS", std::to_string(fields.size())));
    const ScopeExit endRecord([&lines] { lines.push_back(".ENDREC"); });
    for (const FieldDesc& f : fields) {
        if (!excludedFields.empty() && std::find(exclusions_.begin(), exclusions_.end(), f.name) != exclusions_.end()) continue;
        if (IsMemo(f)) {
            const std::string text = vStr(f.name);
            const bool escaped = MemoNeedsEscape(text);
            lines.push_back(escaped ? MarkedTag(f.name, true) : f.name);
            for (std::string& line : MemoLines(text, escaped)) lines.push_back(std::move(line));
            lines.push_back(".ENDMEMO");
        } else if (f.Type() == FieldType::Logical) {
            lines.push_back(Tagged(f.name, BoolToYN(vBool(f.name))));
        } else {
            lines.push_back(Tagged(f.name, vStr(f.name)));
        }
    }
}

void TKstAdsTable::ExportRec(bool allRecords, const std::string& excludedFields, bool zap) {
    CheckOpen("ExportRec");
    if (Trim(exportFileName_).empty()) TableError("ExportRec: Missing Export filename");
    if (allRecords) {
        EraseFiles(exportFileName_);
        First();
    }
    TextFile file;
    bool created = false;
    OpenTextFile(FolderOf(exportFileName_), FileNameOf(exportFileName_), file, false, created);
    file.SetLineEnding("\r\n");
    if (zap && allRecords) file.WriteLine(".ZAP");
    std::vector<std::string> lines;
    int written = 0;
    do {
        if (RecNo() == 0) break;
        ExportRecToStringList(lines, excludedFields);
        for (const std::string& line : lines) file.WriteLine(line);
        file.WriteLine("");
        if (++written % 10 == 0) ProcessMessages();
        if (allRecords) Next();
    } while (allRecords && !Eof());
    file.Close();
}

const std::vector<std::pair<std::string, std::string>>& TKstAdsTable::LocalState() const {
    static const std::vector<std::pair<std::string, std::string>> none;
    return none;
}

int TKstAdsTable::Import(bool usePrimaryKey, int lockWaitSeconds, bool ignoreKeys, bool skipBlankValues) {
    CheckOpen("Import");
    importCounts_ = {};
    const auto& localState = LocalState();
    const auto isLocal = [&](const std::string& name) {
        return std::any_of(localState.begin(), localState.end(), [&](const auto& field) { return field.first == name; });
    };
    const std::string path = exportFileName_;
    if (!FileFound(path) && ::access(path.c_str(), F_OK) != 0) return 0;
    // The file is held in use from before it is read until it is erased: an export waits
    // meanwhile and writes a new file afterwards, so no block appended during the import is lost.
    LockFile hold;
    for (int waited = 0;; ++waited) {
        int refused = hold.Open(path, false);
        if (refused == 0) refused = hold.Set(0, 0, F_WRLCK);  // the whole file, as its writers lock it
        if (refused == 0) break;
        if (refused == ENOENT) return 0;  // consumed by another reader meanwhile
        if (refused != EAGAIN && refused != EACCES) throw Exception("Error " + std::to_string(refused) + " opening file for read: " + path);
        if (waited >= 120) throw Exception("Import File in use after 120 seconds: " + path);
        WaitTicks(18);
    }
    if (FileSizeOf(path) == 0) {
        if (EraseFile(path) != 0) throw Exception("Import file has 0 bytes and could not erase: " + path);
        return 0;
    }
    TextFile file;
    OpenForRead(file, path);
    // A line, and the whole text of a memo, hold at most this much: a file without line ends or
    // with a memo without end is refused without being held in memory.
    constexpr std::size_t kImportValueLimit = 16 * 1024 * 1024;
    file.SetLineLimit(kImportValueLimit);
    if (!ignoreKeys) SetIndexName(usePrimaryKey ? PrimaryIndexName() : "NATURAL");
    const bool useKeys = !ignoreKeys && !currentIndexName_.empty();

    // The record being read from the file; ending it unposted cancels it, so a record half read
    // is never written (the file then stays for another try).
    std::optional<TRecordEdit> record;
    // Waits for another program's lock on the current record, then edits it.
    // The lock is tried, never waited for inside the table layer, so that the wait ends in this
    // message and never in the layer's own retry limit.
    auto editWhenFree = [&](const std::string& key, int waits) {
        for (int waited = 0; !TryEdit(); ++waited) {
            if (waited >= waits) {
                throw Exception("Import: Record lock failed after 1 minute. Table=" + folder_ + tableName_ + " Key=" + key);
            }
            CurrentClock().Sleep(std::chrono::seconds(1));
            ProcessMessages();
        }
        record.emplace(*this);
    };
    auto appendNew = [&] {
        record.emplace(*this, TRecordEdit::Mode::Append);
        InitLogicals();
    };

    // A record is applied only when its end (.ENDREC) is read: a file cut short in a record
    // leaves that record unwritten, the table as it was and the file for another try.
    const auto truncated = [&] { return Exception("Import: File ends inside a record (no .ENDREC): " + path); };
    int posted = 0;
    bool appending = false;
    bool inRecord = false;      // between .STARTREC and .ENDREC
    bool deleteAtEnd = false;   // .DELETE read: the selected record goes at .ENDREC
    std::string line;
    bool pending = file.ReadLine(line);
    while (pending && Trim(line).empty()) pending = file.ReadLine(line);
    // An export file begins with a record block, or with the request to empty the table first.
    // Any other file (a text, a CSV, random bytes) is refused as it is, and stays.
    if (!pending || (TagOf(line) != ".STARTREC" && TagOf(line) != ".ZAP")) {
        throw Exception("Import: Not an export file of table " + tableName_ + ": " + path);
    }
    while (pending) {
        const std::string tag = TagOf(line);
        const std::string value = ValueOf(line);
        pending = file.ReadLine(line);
        if (tag == ".ZAP") {
            Zap();
        } else if (tag == ".STARTREC") {
            if (inRecord) throw truncated();
            inRecord = true;
        } else if (tag == ".ENDREC") {
            if (deleteAtEnd) {
                DeleteRec();  // the selected record, still in edit under the lock its selection took
                record.reset();
                ++importCounts_.deleted;
            }
            deleteAtEnd = false;
            inRecord = false;
        } else if (tag == ".FILE") {
            record.reset();
            if (UpperCase(RemoveExtension(TrimRight(value))) != UpperCase(RemoveExtension(tableName_))) {
                throw Exception("Import: File name does not match table name- " + value);
            }
        } else if (tag == ".KEY" && useKeys) {
            record.reset();
            appending = false;
            if (Trim(value).empty() || !SeekExact(value)) {
                appendNew();
                appending = true;
            } else {
                editWhenFree(value, lockWaitSeconds);
            }
        } else if (tag == ".NEWKEY" && useKeys) {
            if (appending) {
                const long long before = RecNo();
                record.reset();
                if (SeekExact(value)) {
                    editWhenFree(value, 60);
                    appending = false;
                } else {
                    if (before != 0) GetRec(before);
                    appendNew();
                }
            }
        } else if (tag == ".KEY_VALUE") {
            record.reset();
            appending = false;
            const std::string idField = RemoveExtension(tableName_) + "_ID";
            bool found = false;
            if (!Trim(value).empty() && FieldIndex(idField) >= 0) {
                for (First(); !Eof(); Next()) {
                    if (Trim(vStr(idField)) == Trim(value)) {
                        found = true;
                        break;
                    }
                }
            }
            if (found) {
                editWhenFree(value, lockWaitSeconds);
            } else {
                appendNew();
                appending = true;
            }
        } else if (tag == ".DELETE") {
            deleteAtEnd = record && state_ == TDataSetState::dsEdit;
            if (!deleteAtEnd) record.reset();
            appending = false;
        } else if (tag == ".FIELDS") {
            if (!record) {
                if (useKeys) {
                    appendNew();
                } else {
                    record.emplace(*this);  // without keys the fields go to the current record
                }
            }
            const std::vector<FieldDesc>& fields = Fields();
            while (pending) {
                const std::string name = UpperCase(TagOf(line));
                if (name == ".ENDREC" || name == ".STARTREC") break;
                const std::string fieldValue = ValueOf(line);
                const std::string nameLine = line;
                pending = file.ReadLine(line);
                const int at = name.empty() ? -1 : FieldIndex(name);
                if (at < 0) continue;
                const FieldDesc& f = fields[static_cast<size_t>(at)];
                if (IsMemo(f)) {
                    const bool escaped = IsMarked(nameLine);
                    std::string text;
                    bool first = true;
                    while (pending && !IsMemoEnd(line)) {
                        text += (first ? "" : "\r\n") + MemoLineOf(line, escaped);
                        if (text.size() > kImportValueLimit) {
                            throw Exception("Import: Memo of more than " + std::to_string(kImportValueLimit) + " bytes in " + path);
                        }
                        first = false;
                        pending = file.ReadLine(line);
                    }
                    if (pending && TrimRight(line) == ".ENDMEMO") pending = file.ReadLine(line);
                    if (!isLocal(f.name)) sStr(f.name, text);
                } else if (isLocal(f.name)) {
                    continue;
                } else if (skipBlankValues && Trim(fieldValue).empty()) {
                    continue;
                } else if (f.Type() == FieldType::Logical) {
                    sBool(f.name, UpperCase(TrimRight(fieldValue)) == "Y");
                } else {
                    sStr(f.name, fieldValue);
                }
            }
            if (!pending || TagOf(line) != ".ENDREC") throw truncated();
            const bool added = State() == TDataSetState::dsInsert;
            if (state_ == TDataSetState::dsInsert) {
                for (const auto& [name, value] : localState) {
                    const int at = FieldIndex(name);
                    if (at < 0) continue;
                    if (Fields()[static_cast<size_t>(at)].Type() == FieldType::Logical) {
                        sBool(name, value == "Y");
                    } else {
                        sStr(name, value);
                    }
                }
            }
            record->Post();
            ++(added ? importCounts_.added : importCounts_.updated);
            record.reset();
            ++posted;
            appending = false;
        }
    }
    if (inRecord) throw truncated();
    file.Close();
    EraseFile(path);  // consumed: the whole file applied
    return posted;
}

void TKstAdsTable::CreateCSVFile(const std::string& folder, const std::string& fileName, const std::string& fieldList,
                                 bool eraseFirst, bool withHeader) {
    CheckOpen("CreateCSVFile");
    TextFile file;
    bool created = false;
    OpenTextFile(folder, fileName, file, eraseFirst, created);
    file.SetLineEnding("\r\n");
    if (eraseFirst) lastCsvLine_.clear();
    std::vector<std::string> items;
    if (Trim(fieldList).empty() || SameText(Trim(fieldList), "ALL")) {
        for (const FieldDesc& f : Fields()) {
            if (!IsMemo(f)) items.push_back(f.name);
        }
    } else {
        items = SplitList(fieldList);
    }
    if (withHeader && created) {
        std::string header;
        for (const std::string& item : items) {
            const size_t colon = item.find(':');
            header += CsvValue(item[0] == '!' ? UpperCase(item.substr(1, std::min<size_t>(colon == std::string::npos ? item.size() : colon - 1, 10)))
                                              : UpperCase(item)) + ",";
        }
        file.WriteLine(header);
    }
    std::string data;
    for (const std::string& item : items) {
        std::string value;
        if (!item.empty() && item[0] == '!') {
            const size_t colon = item.find(':');
            value = colon == std::string::npos ? std::string() : item.substr(colon + 1);
        } else {
            try {
                const int at = FieldIndex(item);
                if (at >= 0) {
                    const FieldDesc& f = Fields()[static_cast<size_t>(at)];
                    value = f.Type() == FieldType::Logical ? BoolToYN(vBool(f.name)) : TrimRight(vStr(f.name));
                }
            } catch (const std::exception&) {  // an unreadable value is written empty
                TraceIgnored("export: one value");
            }
        }
        data += CsvValue(value) + ",";
    }
    if (data != lastCsvLine_) {
        file.WriteLine(data);
        lastCsvLine_ = data;
    }
    file.Close();
}

std::string TKstAdsTable::CloneRecord(const std::string& keyFieldName, const std::string& newCodeText,
                                      const std::string& blankFields) {
    CheckOpen("CloneRecord");
    const std::string newCode = UpperCase(newCodeText);
    SavePosition();
    if (currentIndexName_ != PrimaryIndexName()) {
        SetIndexName(PrimaryIndexName());
        RestorePosition();
    }
    std::vector<std::pair<std::string, EngineValue>> values;
    for (size_t i = 0; i < Fields().size(); ++i) {
        if (Fields()[i].Type() != FieldType::AutoInc) values.emplace_back(Fields()[i].name, RecordValues()[i]);
    }
    TRecordEdit copy(*this, TRecordEdit::Mode::Append);
    for (const auto& [name, value] : values) SetField(name, value, "CloneRecord");
    sStr(keyFieldName, newCode);
    for (const std::string& item : SplitList(blankFields)) {
        if (item.empty()) break;  // the list ends at its first empty item
        Clear(item);
    }
    try {
        copy.Post();
    } catch (const EADSDatabaseError& e) {
        RestorePosition();
        if (e.Code() != ads::kDuplicateKey) throw;
        if (UpperCase(e.what()).find("PRIMARY") != std::string::npos) {
            return "A record with this key (" + newCode + ") already exists";
        }
        return "A BLANK LoginID exists. Please \"Show Inactive Records\" and Edit that record";
    }
    return {};
}

}  // namespace kv
