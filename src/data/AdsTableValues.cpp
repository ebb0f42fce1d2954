/*
 * Gives access to field values by name. A map from upper-cased names to positions is built for
 * each opened table. Reads come from buffer_ during an edit or insert, and from the stored record
 * otherwise. Writes go to buffer_ through SetField, which starts an edit when the table is
 * browsing. Nothing is written to disk here; a later Post writes it. The typed setters run inside
 * Assign, which cancels the pending edit on any failure. Memo text can be split into "key=value"
 * lines in settings_ and read back with defaults. Records can be copied to and from an STDynArray
 * or another table.
 */
#include "data/AdsTable.h"

#include <cmath>

#include "data/FieldValues.h"
#include "util/FileUtil.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/Trace.h"
#include "util/XmlText.h"

namespace kv {

// --- Fields ----------------------------------------------------------------------------------

const std::vector<FieldDesc>& TKstAdsTable::Fields() const {
    // A closed table reports the shared empty list.
    static const std::vector<FieldDesc> none;
    return table_ ? table_->Fields() : none;
}

void TKstAdsTable::IndexFieldPositions() {
    fieldPositions_.clear();
    const std::vector<FieldDesc>& fields = Fields();
    // emplace keeps the first position when two field names upper-case alike.
    for (size_t i = 0; i < fields.size(); ++i) fieldPositions_.emplace(UpperCase(fields[i].name), static_cast<int>(i));
}

int TKstAdsTable::FieldIndex(const std::string& name) const {
    // Field names are upper case; a name written otherwise is looked up upper-cased.
    auto it = fieldPositions_.find(name);
    // Returns -1 when neither the exact name nor its upper-cased form is in the map.
    if (it == fieldPositions_.end()) it = fieldPositions_.find(UpperCase(name));
    return it == fieldPositions_.end() ? -1 : it->second;
}

// Returns 0 when the table is closed.
std::uint64_t TKstAdsTable::ChangeStamp() const { return table_ ? table_->ChangeStamp() : 0; }

void TKstAdsTable::BeginWrites() {
    CheckOpen("BeginWrites");
    table_->BeginWrites();
}

void TKstAdsTable::EndWrites() {
    // EndWrites and CancelWrites do nothing on a closed table, while BeginWrites requires an open
    // one.
    if (table_) table_->EndWrites();
}

void TKstAdsTable::CancelWrites() {
    if (table_) table_->CancelWrites();
}

void TKstAdsTable::SetDurable(bool durable) {
    CheckOpen("SetDurable");
    table_->SetDurable(durable);
}

void TKstAdsTable::SyncToDisk() {
    CheckOpen("SyncToDisk");
    table_->SyncToDisk();
}

const std::vector<EngineValue>& TKstAdsTable::RecordValues() const {
    static const std::vector<EngineValue> none;
    if (!table_) return none;
    // During an edit or insert, reads see unposted changes.
    return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert ? buffer_ : table_->Current();
}

const EngineValue& TKstAdsTable::FieldForRead(const std::string& name, const std::string& tag) const {
    CheckOpen(tag);
    const int at = FieldIndex(name);
    if (at < 0) throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") + "Field '" + name + "' not found");
    // at() is range-checked against the current values.
    return RecordValues().at(static_cast<size_t>(at));
}

std::string TKstAdsTable::vStr(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vStr");
    return ValueToText(Fields()[static_cast<size_t>(FieldIndex(name))], v);
}

bool TKstAdsTable::vBool(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vBool");
    return FieldValueBool(Fields()[static_cast<size_t>(FieldIndex(name))], v);
}

int TKstAdsTable::vInt(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vInt");
    // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::llround(ValueToReal(Fields()[static_cast<size_t>(FieldIndex(name))], v)));
}

double TKstAdsTable::vReal(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vReal");
    return ValueToReal(Fields()[static_cast<size_t>(FieldIndex(name))], v);
}

bool TKstAdsTable::IsNull(const std::string& name) const { return IsNullValue(FieldForRead(name, "IsNull")); }

void TKstAdsTable::SetField(const std::string& name, const EngineValue& value, const std::string& tag) {
    CheckOpen(tag);
    const int at = FieldIndex(name);
    if (at < 0) throw EDatabaseError("Field '" + name + "' not found");
    // A browsing table starts an edit here. That waits for the lock, or appends a new record when
    // the cursor is on none.
    if (state_ == TDataSetState::dsBrowse) Edit();
    buffer_[static_cast<size_t>(at)] = value;
    modified_ = true;
}

// Database errors pass through unchanged. Any other failure is reported as the field not being
// defined, with valueText appended. Either way, the whole pending edit is cancelled, not only this
// field.
void TKstAdsTable::Assign(const std::string& name, const std::string& valueText, const std::function<void()>& action) {
    try {
        action();
    } catch (const EADSDatabaseError&) {
        Cancel();
        throw;
    } catch (const std::exception&) {
        Cancel();
        throw Exception("Field " + UpperCase(name) + " not defined in " + tableName_ + valueText);
    }
}

void TKstAdsTable::sStr(const std::string& name, const std::string& text) {
    Assign(name, "\rString Value=" + text, [&] {
        CheckOpen("sStr");
        const int at = FieldIndex(name);
        if (at < 0) throw EDatabaseError("no field");
        SetField(name, TextToValue(Fields()[static_cast<size_t>(at)], text), "sStr");
    });
}

void TKstAdsTable::sBool(const std::string& name, bool value) {
    Assign(name, "", [&] {
        CheckOpen("sBool");
        const int at = FieldIndex(name);
        if (at < 0) throw EDatabaseError("no field");
        const FieldDesc& f = Fields()[static_cast<size_t>(at)];
        // Logical, Integer and Numeric fields store 1 or 0. Other types receive the text "True" or
        // "False", converted for the field.
        SetField(name, f.Type() == FieldType::Logical || f.Type() == FieldType::Integer || f.Type() == FieldType::Numeric ? EngineValue{value ? 1LL : 0LL}
                                                                         : TextToValue(f, value ? "True" : "False"),
                 "sBool");
    });
}

void TKstAdsTable::sInt(const std::string& name, int value) {
    Assign(name, "\rInteger Value=" + std::to_string(value), [&] {
        CheckOpen("sInt");
        const int at = FieldIndex(name);
        if (at < 0) throw EDatabaseError("no field");
        SetField(name, TextToValue(Fields()[static_cast<size_t>(at)], std::to_string(value)), "sInt");
    });
}

void TKstAdsTable::sReal(const std::string& name, double value) {
    Assign(name, "\rReal Value=" + FloatToText(2, value), [&] {
        CheckOpen("sReal");
        const int at = FieldIndex(name);
        if (at < 0) throw EDatabaseError("no field");
        // No field holds infinity or NaN: such a value could neither be written out nor read back.
        if (!std::isfinite(value)) throw EConvertError("not a finite number");
        const FieldDesc& f = Fields()[static_cast<size_t>(at)];
        // Only number, Char and Memo fields accept a real. Numeric and Double fields keep the
        // double itself, and the other accepted types get it as text.
        if (f.Type() != FieldType::Numeric && f.Type() != FieldType::Double && f.Type() != FieldType::Integer && f.Type() != FieldType::AutoInc && f.Type() != FieldType::Char && f.Type() != FieldType::Memo) {
            throw EConvertError("not a number field");
        }
        SetField(name, f.Type() == FieldType::Numeric || f.Type() == FieldType::Double ? EngineValue{value} : TextToValue(f, FloatToText(255, value)), "sReal");
    });
}

void TKstAdsTable::Clear(const std::string& name) {
    // If the field is unknown or the edit cannot start, the pending edit is cancelled.
    ScopeExit cancel([this] { Cancel(); });
    SetField(name, EngineValue{}, "Clear");
    cancel.Release();
}

void TKstAdsTable::LoadMemoFromFile(const std::string& field, const std::string& fileName) {
    CheckOpen("LoadMemoFromFile");
    CheckEditMode("LoadMemoFromFile", field);
    // A missing file is ignored, and the field keeps its value.
    if (FileFound(fileName)) sStr(field, LoadTextFile(fileName));
}

// Splits the memo into settings_ lines with any trailing '\r' removed. For example, "a=1\r\nb=2\n"
// gives "a=1" and "b=2". A final newline adds no empty line.
void TKstAdsTable::SaveMemoToStrings(const std::string& field) {
    CheckOpen("SaveMemoToStrings");
    settings_.clear();
    const std::string text = vStr(field);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        settings_.push_back(line);
        start = end + 1;
    }
}

namespace {
// The value of "key=value" among `lines` (names compared without regard to case).
std::optional<std::string> SettingValue(const std::vector<std::string>& lines, const std::string& key) {
    // The first line whose part before '=' matches wins. The value is everything after that '=',
    // untrimmed.
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameText(line.substr(0, eq), key)) return line.substr(eq + 1);
    }
    return std::nullopt;
}
}  // namespace

bool TKstAdsTable::MemoBool(const std::string& key, bool defaultValue) const {
    const auto v = SettingValue(settings_, key);
    // Only exactly "1" or "0" count. Any other value gives the default.
    if (v && *v == "1") return true;
    if (v && *v == "0") return false;
    return defaultValue;
}

int TKstAdsTable::MemoInt(const std::string& key, int defaultValue) const {
    const auto v = SettingValue(settings_, key);
    if (!v || v->empty()) return defaultValue;
    // The value is trimmed, and text that is not a number gives 0 rather than the default.
    return static_cast<int>(StrToIntDef0(Trim(*v)));
}

double TKstAdsTable::MemoReal(const std::string& key, double defaultValue) const {
    const auto v = SettingValue(settings_, key);
    if (!v || v->empty()) return defaultValue;
    return StrToFloatDef0(*v);
}

std::string TKstAdsTable::MemoStr(const std::string& key, const std::string& defaultValue) const {
    const auto v = SettingValue(settings_, key);
    return !v || v->empty() ? defaultValue : *v;
}

// Logical fields become "Y" for a nonzero integer and "N" otherwise, including null. Null values,
// or every value when asText is set, go as text. Doubles and integers keep their native type.
void TKstAdsTable::SaveToDynArray(STDynArray& list, bool asText) const {
    CheckOpen("SaveToDynArray");
    list.Clear();
    const std::vector<FieldDesc>& fields = Fields();
    const std::vector<EngineValue>& values = RecordValues();
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDesc& f = fields[i];
        if (f.Type() == FieldType::Logical) {
            const auto* n = std::get_if<long long>(&values[i]);
            list.Assign(f.name, std::string(n && *n ? "Y" : "N"));
        } else if (asText || IsNullValue(values[i])) {
            list.Assign(f.name, ValueToText(f, values[i]));
        } else if (const auto* d = std::get_if<double>(&values[i])) {
            list.Assign(f.name, *d);
        } else if (const auto* n = std::get_if<long long>(&values[i])) {
            list.Assign(f.name, *n);
        } else {
            list.Assign(f.name, ValueToText(f, values[i]));
        }
    }
}

void TKstAdsTable::LoadFromDynArray(const STDynArray& list, bool clearFirst) {
    CheckOpen("LoadFromDynArray");
    CheckEditMode("LoadFromDynArray");
    const std::vector<FieldDesc>& fields = Fields();
    // clearFirst nulls every field, Char fields included.
    if (clearFirst) {
        for (size_t i = 0; i < fields.size(); ++i) buffer_[i] = EngineValue{};
        modified_ = true;
    }
    for (size_t i = 0; i < list.Count(); ++i) {
        const std::string text = DynValueText(list.Value(i));
        // An empty value is skipped, so a list cannot clear a field. Names the table lacks are
        // skipped too.
        if (text.empty()) continue;
        const int at = FieldIndex(list.Name(i));
        if (at < 0) continue;
        const FieldDesc& f = fields[static_cast<size_t>(at)];
        try {
            if (f.Type() == FieldType::Logical) {
                const DynValue& v = list.Value(i);
                // A bool value is used as it is. Otherwise Y/N text or true-like text gives true.
                const bool b = std::holds_alternative<bool>(v) ? std::get<bool>(v) : YNToBool(text) || TextIsTrue(text);
                buffer_[static_cast<size_t>(at)] = b ? 1LL : 0LL;
            } else {
                buffer_[static_cast<size_t>(at)] = TextToValue(f, text);
            }
            modified_ = true;
        } catch (const std::exception&) {  // a pair that does not convert is skipped
            TraceIgnored("LoadFromDynArray: one pair");
        }
    }
}

// Copies fields matched by name from the other table's current record or buffer. A value is copied
// as it is when the type letters agree, and through text otherwise. Only conversion errors skip a
// field; other errors propagate.
void TKstAdsTable::LoadFromTable3(TKstAdsTable& other) {
    CheckOpen("LoadFromTable3");
    if (!other.Active() || other.RecNo() == 0) return;
    const std::vector<FieldDesc>& fields = Fields();
    for (const FieldDesc& f : fields) {
        const int theirs = other.FieldIndex(f.name);
        if (theirs < 0) continue;
        const FieldDesc& of = other.Fields()[static_cast<size_t>(theirs)];
        const EngineValue& v = other.RecordValues()[static_cast<size_t>(theirs)];
        try {
            SetField(f.name, of.type == f.type ? v : TextToValue(f, ValueToText(of, v)), "LoadFromTable3");
        } catch (const EConvertError&) {  // a value that does not fit this field is left out
            TraceIgnored("LoadFromTable3: one value");
        }
    }
}

void TKstAdsTable::InitLogicals() {
    CheckOpen("InitLogicals");
    const std::vector<FieldDesc>& fields = Fields();
    if (state_ == TDataSetState::dsBrowse) Edit();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].Type() == FieldType::Logical) buffer_[i] = 0LL;
    }
    // modified_ stays false although logicals were set. Post still writes them wherever they
    // differ from stored_, because WriteBuffer compares against stored_ rather than checking
    // modified_.
    modified_ = false;
}

}  // namespace kv
