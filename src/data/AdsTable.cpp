#include "data/AdsTable.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <typeinfo>

#include "data/Installation.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"
#include "util/XmlText.h"

namespace kv {

namespace {

bool gShowDeleted = false;

// A definition text "NAME,Type,length,decimals" as a field description.
FieldDesc ParseDefinition(const std::string& definition) {
    FieldDesc f;
    f.name = GetToken(definition, 1, ',');
    const std::optional<FieldType> type = FieldTypeNamed(GetToken(definition, 2, ','));
    f.type = type ? Describe(*type).letter : '?';
    f.length = static_cast<int>(StrToIntDef0(GetToken(definition, 3, ',')));
    f.decimals = static_cast<int>(StrToIntDef0(GetToken(definition, 4, ',')));
    return f;
}

bool IsNullValue(const EngineValue& v) { return std::holds_alternative<std::monostate>(v); }

std::string IsoFromDateText(const std::string& text) {
    const std::string date = NormalizeDate(text, "m/d/yy");
    StrToDateTime(date);  // a real calendar day, or EConvertError
    return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

std::string DateTextFromIso(const std::string& iso) {
    if (iso.size() < 10) return iso;
    return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4);
}

double StrictReal(const std::string& text) {
    const std::string t = Trim(text);
    if (t.empty() || !IsNumericText(t) || t == "." || t == "-" || t == "+") throw EConvertError("'" + text + "' is not a valid floating point value");
    return StrToFloatDef0(t);
}

long long StrictInt(const std::string& text) {
    const std::string t = Trim(text);
    const std::string digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
    if (digits.empty() || digits.size() > 18 || !IsAllDigits(digits)) throw EConvertError("'" + text + "' is not a valid integer value");
    return StrToIntDef0(t);
}

// A text as the stored value of a field; raises EConvertError when it does not convert.
EngineValue TextToValue(const FieldDesc& f, const std::string& text) {
    switch (f.Type()) {
        case FieldType::Char:
        case FieldType::Memo: return text;
        case FieldType::Binary: return Blob{text};
        case FieldType::Date: return IsBlankDate(text) ? EngineValue{} : EngineValue{IsoFromDateText(text)};
        case FieldType::TimeStamp: {
            if (Trim(text).empty()) return {};
            const LocalTime t = StrToDateTime(text);
            const std::string date = FormatDate(t);
            return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + " " + FormatTime(t);
        }
        case FieldType::Logical: {
            const std::string t = UpperCase(Trim(text));
            if (t.empty()) return {};
            if (t == "T" || t == "TRUE" || t == "Y" || t == "YES" || t == "1" || t == ".T.") return 1LL;
            if (t == "F" || t == "FALSE" || t == "N" || t == "NO" || t == "0" || t == ".F.") return 0LL;
            throw EConvertError("'" + text + "' is not a valid boolean value");
        }
        case FieldType::Numeric:
        case FieldType::Double: return Trim(text).empty() ? EngineValue{} : EngineValue{StrictReal(text)};
        default: return Trim(text).empty() ? EngineValue{} : EngineValue{StrictInt(text)};
    }
}

std::string ValueToText(const FieldDesc& f, const EngineValue& v) {
    if (IsNullValue(v)) return {};
    switch (f.Type()) {
        case FieldType::Date: return DateTextFromIso(std::get<std::string>(v));
        case FieldType::TimeStamp: {
            const std::string& s = std::get<std::string>(v);
            return DateTextFromIso(s) + s.substr(std::min<size_t>(10, s.size()));
        }
        case FieldType::Logical: return std::get<long long>(v) ? "True" : "False";
        case FieldType::Numeric:
        case FieldType::Double: return FloatToText(255, std::get<double>(v));
        case FieldType::Integer:
        case FieldType::AutoInc: return std::to_string(std::get<long long>(v));
        case FieldType::Binary: return std::get<Blob>(v).bytes;
        default: return std::get<std::string>(v);
    }
}

double ValueToReal(const FieldDesc& f, const EngineValue& v) {
    if (IsNullValue(v)) return 0;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* n = std::get_if<long long>(&v)) return static_cast<double>(*n);
    if (f.Type() == FieldType::Date || f.Type() == FieldType::TimeStamp) throw EConvertError("Field of type " + std::string(Describe(f.Type()).name) + " cannot be read as a number");
    return StrictReal(ValueToText(f, v));
}

std::string DemangledClassName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : type.name();
    std::free(name);
    const size_t colon = result.rfind("::");
    return colon == std::string::npos ? result : result.substr(colon + 2);
}

void WaitOneSecond() {
    // The retry waits of appends and locks block the thread, as they always have.
    CurrentClock().Sleep(std::chrono::seconds(1));
}

}  // namespace

// --- Construction ----------------------------------------------------------------------------

TKstAdsTable::TKstAdsTable(std::string name, Engine& engine) : name_(std::move(name)), engine_(engine) {}

TKstAdsTable::~TKstAdsTable() {
    try {
        CloseTable();
    } catch (...) {  // a destructor cannot report; the engine's own close releases everything
    }
}

const std::string& TKstAdsTable::PrimaryIndexName() {
    static const std::string name = "PRIMARY";
    return name;
}

void TKstAdsTable::SetShowDeleted(bool show) { gShowDeleted = show; }
bool TKstAdsTable::ShowDeleted() { return gShowDeleted; }

EngineTable& TKstAdsTable::Table() const { return *table_; }

std::unique_ptr<EngineTable> TKstAdsTable::OpenReader() const {
    if (!table_) throw EDatabaseError("Table " + TablePath() + " is not open");
    std::unique_ptr<EngineTable> reader = engine_.Open(TablePath(), false);
    reader->SetShowDeleted(gShowDeleted);
    reader->SetOrder(table_->Order());
    if (filtered_) reader->SetFilter(Expression::ParseFilter(filterText_, ExprSchemaOf(reader->Fields())));
    return reader;
}

std::vector<std::string> TKstAdsTable::IndexDefNames() const {
    std::vector<std::string> names;
    for (const IndexDef& index : indexDefs_) names.push_back(index.name);
    return names;
}

std::string FieldValueText(const FieldDesc& field, const EngineValue& value) { return ValueToText(field, value); }

void TKstAdsTable::SyncShowDeleted() const {
    if (table_) table_->SetShowDeleted(gShowDeleted);
}

// --- Schema declaration ------------------------------------------------------------------------

void TKstAdsTable::DefineField(const std::string& name, char typeLetter, int length, int decimals) {
    const std::optional<FieldType> type = FieldTypeOfLetter(typeLetter);
    if (length == 0 && type != FieldType::Double) TableError("Field definition cannot have a Length of zero. Field=" + name);
    const std::string upper = UpperCase(name);
    for (const std::string& def : fieldDefs_) {
        if (GetToken(def, 1, ',') == upper) TableError("Field " + upper + " is defined twice");
    }
    fieldDefs_.push_back(upper + "," + (type ? Describe(*type).name : "") + "," + std::to_string(length) + "," + std::to_string(decimals));
}

void TKstAdsTable::DefineIndex(const std::string& name, const std::string& expression, int options,
                               const std::string& condition) {
    indexDefs_.push_back({UpperCase(name), UpperCase(expression), condition, options});
}

void TKstAdsTable::AddKeySegment(const std::string& name, int width) {
    const std::string upper = UpperCase(name).substr(0, 255);
    if (keySegments_.size() >= 4) return;
    for (const KeySegment& s : keySegments_) {
        if (s.name == upper) return;
    }
    keySegments_.push_back({upper, width});
}

// --- Life cycle --------------------------------------------------------------------------------

void TKstAdsTable::PrepareTable(int mode, bool /*adt*/, const std::string& folder, const std::string& name,
                                int indexPageSize) {
    if (Active()) CloseTable();
    verify_ = false;
    gShowDeleted = false;
    indexPageSize_ = indexPageSize;
    serverModeCode_ = mode == 1 ? 2 : mode == 2 ? 4 : mode == 3 ? 2 : 1;
    // Path texts keep their case on Linux; the table name is a name the system makes.
    folder_ = AddBackslash(Trim(folder));
    tableName_ = UpperCase(name);
    if (tableName_.find('.') == std::string::npos) tableName_ += ".ADT";
    exportFileName_ = folder_ + RemoveExtension(tableName_) + ".exp";
    indexDefs_.clear();
    filtered_ = false;
    filterText_.clear();
    savedKey_.clear();
    currentIndexName_.clear();
    keySegments_.clear();
    if (serverModeCode_ != 4) ForceDirectoryEx(folder_);
}

void TKstAdsTable::DoOpen() {
    table_ = engine_.Open(TablePath(), exclusive_);
    state_ = TDataSetState::dsBrowse;
    SyncShowDeleted();
    if (filtered_) {
        try {
            table_->SetFilter(Expression::ParseFilter(filterText_, ExprSchemaOf(table_->Fields())));
        } catch (const EExpressionError& e) {
            throw EADSDatabaseError(ads::kExpressionError, e.what());
        }
    }
    table_->First();
}

bool TKstAdsTable::DeclaredIndexesPresent() const {
    const std::vector<IndexDesc> indexes = table_->Indexes();
    return std::all_of(indexDefs_.begin(), indexDefs_.end(), [&](const IndexDef& def) {
        return std::any_of(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, def.name); });
    });
}

void TKstAdsTable::OpenTable() {
    if (Active()) CloseTable();
    currentIndexName_.clear();
    DisabledControls quiet(*this);
    try {
        DoOpen();
        // The engine knows no declared indexes; a missing one is index damage.
        if (!DeclaredIndexesPresent()) throw EADSDatabaseError(ads::kIndexDamaged, "Index missing in " + TablePath());
        if (verify_) {
            if (!StructureMatches()) Restructure();
            if (!IndexesMatch()) Reindex();
        }
    } catch (const EADSDatabaseError& e) {
        const int code = e.Code();
        if (std::find(std::begin(ads::kIndexCodes), std::end(ads::kIndexCodes), code) != std::end(ads::kIndexCodes)) {
            Reindex();
        } else if (code == ads::kMemoNotFound) {
            DoOpen();
            if (!StructureMatches()) Restructure();
            Reindex();
        } else if (code == ads::kFileNotFound) {
            if (CreateDB() && !indexDefs_.empty()) WriteErrorFile("ADS", folder_ + tableName_, "Reindexed", 1, 60, false);
        } else if (code == ads::kReadOnlyFile) {
            ClearReadOnlyFile(TablePath());
            DoOpen();
        } else {
            throw;
        }
    }
    if (!Active()) DoOpen();
    DefineParams();
    SetIndexName(PrimaryIndexName());
}

void TKstAdsTable::CloseTable() {
    if (!table_) return;
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
    table_.reset();
    state_ = TDataSetState::dsInactive;
    NotifyData();
}

void TKstAdsTable::ReopenExclusive(bool exclusive) {
    if (Active()) CloseTable();
    exclusive_ = exclusive;
    DoOpen();
    currentIndexName_.clear();
    SetIndexName(PrimaryIndexName());
}

bool TKstAdsTable::CreateDB() {
    DefineFields();
    if (fieldDefs_.empty()) TableError("CreateDB: No fields defined");
    std::vector<FieldDesc> fields;
    for (const std::string& def : fieldDefs_) fields.push_back(ParseDefinition(def));
    try {
        engine_.CreateTable(TablePath(), fields, DeclaredIndexes());
        return true;
    } catch (const EADSDatabaseError&) {
        // Another process made the table at the same moment: the same table this one would make.
        if (!engine_.Exists(TablePath())) throw;
        return false;
    }
}

std::vector<IndexDesc> TKstAdsTable::DeclaredIndexes() const {
    std::vector<IndexDesc> indexes;
    for (const IndexDef& def : indexDefs_) {
        indexes.push_back({def.name, def.expression, (def.options & kIndexUnique) != 0, (def.options & kIndexDescending) != 0,
                           def.condition});
    }
    return indexes;
}

bool TKstAdsTable::StructureMatches() {
    if (!Active()) return false;
    DefineFields();
    if (fieldDefs_.empty()) return false;
    const std::vector<FieldDesc>& fields = table_->Fields();
    if (fields.size() != fieldDefs_.size()) return false;
    for (size_t i = 0; i < fieldDefs_.size(); ++i) {
        const FieldDesc def = ParseDefinition(fieldDefs_[i]);
        const FieldDesc& f = fields[i];
        if (!SameText(f.name, def.name)) return false;
        switch (def.Type()) {
            case FieldType::Char:
                if (def.length == 0) TableError("Field " + def.name + " must have Length of 1 or greater");
                if (f.Type() != FieldType::Char || f.length != def.length) return false;
                break;
            case FieldType::Numeric:
                if (def.length < 2) TableError("Field " + def.name + " must have Length of 2 or greater");
                if (def.decimals > 0 && def.length < 3) TableError("Field " + def.name + " must have Length of 3 or greater");
                if (f.Type() != FieldType::Numeric || f.length != def.length || f.decimals != def.decimals) return false;
                break;
            case FieldType::Date:
                if (def.length != 8) TableError("Field " + def.name + " must have Length of 8");
                if (f.Type() != FieldType::Date) return false;
                break;
            case FieldType::Logical:
            case FieldType::Memo:
            case FieldType::Binary:
            case FieldType::Double:
                if (f.type != def.type) return false;
                break;
            default:  // AutoInc, Integer, TimeStamp: name and position only
                break;
        }
    }
    return true;
}

bool TKstAdsTable::IndexesMatch() const {
    if (indexDefs_.empty()) return true;
    const std::vector<IndexDesc> indexes = table_->Indexes();
    if (indexes.size() != indexDefs_.size()) return false;
    if (std::none_of(indexDefs_.begin(), indexDefs_.end(), [](const IndexDef& d) { return d.name == PrimaryIndexName(); })) {
        TableError("Table does not have an index named \"PRIMARY\"");
    }
    try {
        for (const IndexDef& def : indexDefs_) {
            const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, def.name); });
            if (it == indexes.end()) return false;
            if (!SameText(it->expression, def.expression)) return false;
            if (it->unique != ((def.options & kIndexUnique) != 0) || it->descending != ((def.options & kIndexDescending) != 0)) {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TKstAdsTable::OpenExclusiveOr(const std::string& message) {
    if (Active()) CloseTable();
    exclusive_ = true;
    try {
        DoOpen();
    } catch (const std::exception&) {
        exclusive_ = false;
        TableError(message);
    }
}

void TKstAdsTable::Reindex() {
    if (indexDefs_.empty()) {
        if (!Active()) DoOpen();
        return;
    }
    OpenExclusiveOr("Reindex: Could not open " + tableName_ + " exclusive");
    DisabledControls quiet(*this);
    std::exception_ptr failure;
    try {
        table_->DropIndexes();
        for (const IndexDesc& index : DeclaredIndexes()) table_->CreateIndex(index);
    } catch (...) {
        failure = std::current_exception();
    }
    CloseTable();
    exclusive_ = false;
    try {
        DoOpen();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    WriteErrorFile("ADS", folder_ + tableName_, "Reindexed", 1, 60, false);
}

void TKstAdsTable::Restructure() {
    DefineFields();
    if (fieldDefs_.empty()) return;
    const std::string base = RemoveExtension(tableName_);
    const std::string extension = tableName_.find('.') != std::string::npos ? tableName_.substr(tableName_.rfind('.')) : ".adt";
    if (FileFound(folder_ + base + "_saved" + extension) || FileFound(folder_ + base + "_SAVED" + extension)) {
        TableError("Restructure: Table has left over " + base + "_SAVED.* files from previous restructure.");
    }
    // The table stays exclusive from the copy of its records until the new file has replaced
    // it, so no other process writes a record the new file would miss. The new file is made
    // whole (records and indexes) beside the table and then put in its place in one step: a
    // restructure killed at any moment leaves the old table or the new one, never neither.
    OpenExclusiveOr("Unable to open table " + folder_ + tableName_ + " for restructuring");
    const std::string temporary = folder_ + base + "_new" + extension;
    std::vector<FieldDesc> fields;
    for (const std::string& def : fieldDefs_) fields.push_back(ParseDefinition(def));
    Cancel();
    std::unique_ptr<EngineTable> held = std::move(table_);
    state_ = TDataSetState::dsInactive;
    exclusive_ = false;
    try {
        engine_.Remove(temporary);  // left by a restructure that was killed
        engine_.CreateTable(temporary, fields, DeclaredIndexes());
        {
            const auto target = engine_.Open(temporary, true);
            held->CopyContentsTo(*target);
        }
        held->CloseKeepingExclusiveUse();
        engine_.ReplaceTable(TablePath(), temporary);
    } catch (...) {
        held.reset();
        try {
            engine_.Remove(temporary);
        } catch (const std::exception&) {  // the restructure's own failure is the one to report
        }
        NotifyData();
        throw;
    }
    held.reset();
    engine_.Remove(temporary);  // its lock file
    DoOpen();
    NotifyData();
    WriteErrorFile("ADS", folder_ + tableName_, "Restructured", 1, 60, false);
}

void TKstAdsTable::Zap() {
    {
        DisabledControls quiet(*this);
        try {
            try {
                ReopenExclusive(true);
            } catch (const std::exception&) {
                exclusive_ = false;
                throw Exception("Could not open table " + folder_ + tableName_ + " exclusive for ZAP");
            }
            table_->Zap();
            table_->First();
        } catch (...) {
            try {
                ReopenExclusive(false);
            } catch (...) {
            }
            throw;
        }
        ReopenExclusive(false);
    }
    NotifyData();
}

// --- Reconnect -------------------------------------------------------------------------------

void TKstAdsTable::OpenOnConnection(const std::string& tableName, const TAdsConnection& connection) {
    if (Active()) CloseTable();
    verify_ = false;
    filtered_ = false;
    filterText_.clear();
    savedKey_.clear();
    currentIndexName_.clear();
    tableName_ = UpperCase(tableName);
    if (tableName_.find('.') == std::string::npos) tableName_ += ".ADT";
    folder_ = AddBackslash(connection.Folder());
    serverModeCode_ = 4;
    DoOpen();
    DefineParams();
    SetIndexName(PrimaryIndexName());
}

void TKstAdsTable::Reattach(const TAdsConnection& connection) {
    folder_ = AddBackslash(connection.Folder());
    OpenTable();
    RestoreAfterReconnect();
}

void TKstAdsTable::CloseForReconnect() {
    closedForReconnect_ = false;
    if (Active()) {
        reconnect_ = {currentIndexName_, filterText_, filtered_, RecNo()};
        CloseTable();
    }
    closedForReconnect_ = true;
}

void TKstAdsTable::ReopenAfterReconnect() {
    if (!closedForReconnect_ || Active()) return;
    OpenTable();
    RestoreAfterReconnect();
}

void TKstAdsTable::RestoreAfterReconnect() {
    closedForReconnect_ = false;
    SetIndexName(reconnect_.indexName);
    if (reconnect_.filtered) ApplyFilter(reconnect_.filterText);
    GetRec(reconnect_.recNo);
    LoadParams();
}

// --- Guards ----------------------------------------------------------------------------------

void TKstAdsTable::TableError(const std::string& message) const {
    throw EADSDatabaseError(ads::kTableError, name_.empty() ? message : name_ + ": " + message, folder_ + tableName_);
}

void TKstAdsTable::CheckOpen(const std::string& tag) const {
    if (Active()) return;
    const std::string where = folder_.empty() ? DemangledClassName(typeid(*this)) : folder_ + tableName_;
    TableError("Cannot perform this operation (" + tag + ") on a closed dataset (" + where + ")");
}

void TKstAdsTable::CheckEditMode(const std::string& routine, const std::string& field) const {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
        TableError("Dataset not in edit mode. Routine=" + UpperCase(routine) +
                   (field.empty() ? std::string() : " Field=" + UpperCase(field)) + " Table=" + folder_ + tableName_);
    }
}

// --- Fields ----------------------------------------------------------------------------------

const std::vector<FieldDesc>& TKstAdsTable::Fields() const {
    static const std::vector<FieldDesc> none;
    return table_ ? table_->Fields() : none;
}

int TKstAdsTable::FieldIndex(const std::string& name) const {
    const std::vector<FieldDesc>& fields = Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (SameText(fields[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

const std::vector<EngineValue>& TKstAdsTable::RecordValues() const {
    static const std::vector<EngineValue> none;
    if (!table_) return none;
    return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert ? buffer_ : table_->Current();
}

const EngineValue& TKstAdsTable::FieldForRead(const std::string& name, const std::string& tag) const {
    CheckOpen(tag);
    const int at = FieldIndex(name);
    if (at < 0) throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") + "Field '" + name + "' not found");
    return RecordValues().at(static_cast<size_t>(at));
}

std::string TKstAdsTable::vStr(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vStr");
    return ValueToText(Fields()[static_cast<size_t>(FieldIndex(name))], v);
}

bool TKstAdsTable::vBool(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vBool");
    const FieldDesc& f = Fields()[static_cast<size_t>(FieldIndex(name))];
    if (IsNullValue(v)) return false;
    if (const auto* n = std::get_if<long long>(&v)) return *n != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    const std::string text = ValueToText(f, v);
    return !text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == 'T' || text[0] == 't');
}

int TKstAdsTable::vInt(const std::string& name) const {
    const EngineValue& v = FieldForRead(name, "vInt");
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
    if (state_ == TDataSetState::dsBrowse) Edit();
    buffer_[static_cast<size_t>(at)] = value;
    modified_ = true;
}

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
        if (f.Type() != FieldType::Numeric && f.Type() != FieldType::Double && f.Type() != FieldType::Integer && f.Type() != FieldType::AutoInc && f.Type() != FieldType::Char && f.Type() != FieldType::Memo) {
            throw EConvertError("not a number field");
        }
        SetField(name, f.Type() == FieldType::Numeric || f.Type() == FieldType::Double ? EngineValue{value} : TextToValue(f, FloatToText(255, value)), "sReal");
    });
}

void TKstAdsTable::Clear(const std::string& name) {
    try {
        SetField(name, EngineValue{}, "Clear");
    } catch (...) {
        Cancel();
        throw;
    }
}

void TKstAdsTable::LoadMemoFromFile(const std::string& field, const std::string& fileName) {
    CheckOpen("LoadMemoFromFile");
    CheckEditMode("LoadMemoFromFile", field);
    if (FileFound(fileName)) sStr(field, LoadTextFile(fileName));
}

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
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameText(line.substr(0, eq), key)) return line.substr(eq + 1);
    }
    return std::nullopt;
}
}  // namespace

bool TKstAdsTable::MemoBool(const std::string& key, bool defaultValue) const {
    const auto v = SettingValue(settings_, key);
    if (v && *v == "1") return true;
    if (v && *v == "0") return false;
    return defaultValue;
}

int TKstAdsTable::MemoInt(const std::string& key, int defaultValue) const {
    const auto v = SettingValue(settings_, key);
    if (!v || v->empty()) return defaultValue;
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
    if (clearFirst) {
        for (size_t i = 0; i < fields.size(); ++i) buffer_[i] = EngineValue{};
        modified_ = true;
    }
    for (size_t i = 0; i < list.Count(); ++i) {
        const std::string text = DynValueText(list.Value(i));
        if (text.empty()) continue;
        const int at = FieldIndex(list.Name(i));
        if (at < 0) continue;
        const FieldDesc& f = fields[static_cast<size_t>(at)];
        try {
            if (f.Type() == FieldType::Logical) {
                const DynValue& v = list.Value(i);
                const bool b = std::holds_alternative<bool>(v) ? std::get<bool>(v) : YNToBool(text) || TextIsTrue(text);
                buffer_[static_cast<size_t>(at)] = b ? 1LL : 0LL;
            } else {
                buffer_[static_cast<size_t>(at)] = TextToValue(f, text);
            }
            modified_ = true;
        } catch (const std::exception&) {  // a pair that does not convert is skipped
        }
    }
}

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
    modified_ = false;
}

// --- Edit, post and locks ----------------------------------------------------------------------

void TKstAdsTable::Edit() {
    CheckOpen("Edit");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    if (table_->RecNo() == 0) {  // nothing to edit: a new record, as the dataset always did
        AppendRec();
        return;
    }
    const long long recNo = table_->RecNo();
    RecordLock lock = LockForWrite(recNo);
    table_->Go(recNo);  // edit what is stored now, not what was read before the lock
    buffer_ = table_->Current();
    editLock_ = std::move(lock);
    editRecNo_ = recNo;
    modified_ = false;
    state_ = TDataSetState::dsEdit;
    NotifyRecord();
}

RecordLock TKstAdsTable::LockForWrite(long long recNo) {
    if (table_->HoldsLock(recNo)) return {};
    LockWithRetries(recNo, false);
    return RecordLock::Adopt(*table_, recNo);
}

void TKstAdsTable::WriteBuffer() {
    if (state_ == TDataSetState::dsEdit) {
        table_->Update(editRecNo_, buffer_);
    } else {
        table_->Insert(buffer_);
    }
}

void TKstAdsTable::FinishPost() {
    editLock_.Release();
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    NotifyData();
}

void TKstAdsTable::AppendRec() {
    savedKey_.clear();
    CheckOpen("AppendRec");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        for (int waits = 0;; ++waits) {
            try {
                WriteBuffer();
                break;
            } catch (const EADSDatabaseError&) {
                if (waits > retryLimit_) {
                    Cancel();
                    TableError("Unable to do Append for table: " + tableName_ + " after " + std::to_string(retryLimit_) + " seconds");
                }
                WaitOneSecond();
            }
        }
        FinishPost();
    }
    buffer_.assign(Fields().size(), EngineValue{});
    for (size_t i = 0; i < Fields().size(); ++i) {
        if (Fields()[i].Type() == FieldType::Char) buffer_[i] = std::string();
    }
    modified_ = false;
    state_ = TDataSetState::dsInsert;
    NotifyRecord();
}

void TKstAdsTable::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    try {
        WriteBuffer();
    } catch (...) {
        Cancel();  // a write that failed is dropped with its lock, never retried by a later move
        throw;
    }
    FinishPost();
}

void TKstAdsTable::PostRec() {
    CheckOpen("PostRec");
    CheckEditMode("PostRec");
    Post();
}

void TKstAdsTable::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    editLock_.Release();
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    NotifyRecord();
}

void TKstAdsTable::RLock(bool askUser) {
    CheckOpen("RLock");
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) TableError("RLock: No current record in table: " + tableName_);
    LockWithRetries(recNo, askUser);
}

RecordLock TKstAdsTable::RLockScoped(bool askUser) {
    CheckOpen("RLock");
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) TableError("RLock: No current record in table: " + tableName_);
    if (table_->HoldsLock(recNo)) return {};
    LockWithRetries(recNo, askUser);
    return RecordLock::Adopt(*table_, recNo);
}

void TKstAdsTable::LockWithRetries(long long recNo, bool askUser) {
    for (int waits = 0;;) {
        try {
            table_->LockRecord(recNo);
            return;
        } catch (const EADSDatabaseError& e) {
            if (e.Code() != ads::kLockedByOther) throw;
        }
        if (askUser) {
            if (!ConfirmMsg(tableName_ + " record is locked. Try again?")) {
                TableError("RLock: User aborted attempt to lock record in table: " + tableName_);
            }
            continue;
        }
        if (waits > retryLimit_) {
            TableError("RLock: Unable to lock record for table: " + tableName_ + " after " + std::to_string(retryLimit_) +
                       " seconds. Key=" + CurrentKey());
        }
        WaitOneSecond();
        ++waits;
    }
}

bool TKstAdsTable::RecordIsLocked() const {
    if (!Active() || state_ != TDataSetState::dsBrowse) return false;
    CheckOpen("RecordIsLocked");
    const long long recNo = table_->RecNo();
    if (recNo == 0) return false;
    try {
        const RecordLock probe(*table_, recNo);  // released at once unless the table held it
    } catch (const EADSDatabaseError& e) {
        if (e.Code() == ads::kLockedByOther) return true;
        throw;
    }
    return false;
}

// --- Finding and positioning -------------------------------------------------------------------

std::vector<EngineValue> TKstAdsTable::KeyFromTexts(const std::vector<std::string>& texts) {
    std::vector<EngineValue> key;
    const std::string index = table_->Order();
    if (index.empty()) TableError("No index selected in table " + tableName_);
    const std::vector<IndexDesc> indexes = table_->Indexes();
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, index); });
    if (it == indexes.end()) throw EADSDatabaseError(ads::kIndexDamaged, "Index " + index + " missing in " + TablePath());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string field = GetToken(it->expression, static_cast<int>(i) + 1, ';');
        const int at = FieldIndex(field);
        if (at < 0) TableError("Too many key values for index " + index + " of " + tableName_);
        try {
            key.push_back(TextToValue(Fields()[static_cast<size_t>(at)], texts[i]));
        } catch (const EConvertError& e) {
            TableError(std::string("Key value does not convert: ") + e.what());
        }
    }
    return key;
}

bool TKstAdsTable::Find(const std::vector<std::string>& values, bool nearest, bool reindexOnDamage) {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
    SyncShowDeleted();
    const long long before = table_->RecNo();
    bool found = false;
    try {
        found = table_->Seek(KeyFromTexts(values), nearest);
    } catch (const EADSDatabaseError& e) {
        if (!reindexOnDamage || e.Code() != ads::kIndexDamaged) throw;
        const std::string index = currentIndexName_;
        Reindex();
        currentIndexName_.clear();
        SetIndexName(index);
        found = table_->Seek(KeyFromTexts(values), nearest);
    }
    if (!found && !nearest && before != 0) table_->Go(before);  // a failed find leaves the cursor where it was
    NotifyRecord();
    return found;
}

bool TKstAdsTable::FindKey(const std::vector<std::string>& values) {
    CheckOpen("FindKey");
    return Find(values, false, true);
}

bool TKstAdsTable::FindPriKey(const std::vector<std::string>& values) {
    CheckOpen("FindPriKey");
    if (currentIndexName_ != PrimaryIndexName()) SetIndexName(PrimaryIndexName());
    return Find(values, false, false);
}

bool TKstAdsTable::FindNearest(const std::vector<std::string>& values) {
    CheckOpen("FindNearest");
    return Find(values, true, true);
}

// A seek by raw key text in the current index (the primary one in record order).
bool TKstAdsTable::SeekKey(const char* tag, const std::string& rawKey, bool nearest) {
    CheckOpen(tag);
    const std::string index = table_->Order().empty() ? PrimaryIndexName() : table_->Order();
    SyncShowDeleted();
    const bool found = table_->Seek(table_->KeyValues(index, rawKey), nearest);
    NotifyRecord();
    return found;
}

bool TKstAdsTable::SeekExact(const std::string& keyText) {
    std::string raw = keyText;
    std::replace(raw.begin(), raw.end(), '\xFF', '\0');  // the key text as CurrentKey wrote it
    return SeekKey("SeekExact", raw, false);
}

bool TKstAdsTable::SeekNearest(const std::string& keyText) { return SeekKey("SeekNearest", keyText, true); }

void TKstAdsTable::SetIndexName(const std::string& nameText) {
    if (!Active() || table_->Indexes().empty()) return;
    std::string name = UpperCase(TrimRight(nameText));
    if (name.empty()) name = PrimaryIndexName();
    if (name == "NATURAL") {
        compound_ = false;
        table_->SetOrder("");
        currentIndexName_.clear();
        First();
        return;
    }
    if (name != currentIndexName_) {
        const std::vector<IndexDesc> indexes = table_->Indexes();
        const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, name); });
        if (it == indexes.end()) {
            TableError("SetIndexName: Table " + folder_ + tableName_ + " does not have an index named: " + name);
        }
        compound_ = it->expression.find(';') != std::string::npos;
        table_->SetOrder(it->name);
    }
    currentIndexName_ = name;
    First();
}

int TKstAdsTable::GetIndexOrder(const std::string& name) const {
    const std::vector<IndexDesc> indexes = table_ ? table_->Indexes() : std::vector<IndexDesc>{};
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (SameText(indexes[i].name, name)) return static_cast<int>(i) + 1;
    }
    TableError("GetIndexOrder: Indexname not found in IndexDefs: " + name);
}

int TKstAdsTable::IndexCount() const { return table_ ? static_cast<int>(table_->Indexes().size()) : 0; }

std::string TKstAdsTable::CurrentKey() const {
    if (!Active() || state_ == TDataSetState::dsInsert || table_->RecNo() == 0) return {};
    const std::vector<IndexDesc> indexes = table_->Indexes();
    if (std::none_of(indexes.begin(), indexes.end(), [](const IndexDesc& i) { return i.name == PrimaryIndexName(); })) return {};
    std::string key = table_->ExtractKey(PrimaryIndexName());
    std::replace(key.begin(), key.end(), '\0', '\xFF');  // so the key survives as text
    return key;
}

void TKstAdsTable::GetRec(long long recordNumber) {
    CheckOpen("GetRec");
    try {
        if (table_->Go(recordNumber)) NotifyRecord();
    } catch (const std::exception&) {  // stays where it is
    }
}

void TKstAdsTable::SavePosition() {
    savedPosition_.reset();
    if (Active() && table_->RecNo() != 0) savedPosition_ = table_->RecNo();
}

void TKstAdsTable::RestorePosition() {
    if (!savedPosition_) return;
    if (!Active() || !table_->Go(*savedPosition_)) throw Exception("Could not go to bookmark for table " + tableName_);
    NotifyRecord();
    LoadParams();
}

void TKstAdsTable::SaveNextPosition() {
    savedNextPosition_.reset();
    if (!Active()) return;
    Next();
    if (!Eof()) savedNextPosition_ = table_->RecNo();
    Prior();
}

void TKstAdsTable::GotoNextPosition() {
    if (!savedNextPosition_ || !Active() || !table_->Go(*savedNextPosition_)) {
        throw Exception("Could not go to next record bookmark for table " + tableName_);
    }
    NotifyRecord();
}

void TKstAdsTable::ApplyFilter(const std::string& expression) {
    filterText_ = TrimRight(expression);
    filtered_ = !filterText_.empty();
    if (!Active()) return;
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
    // A filter that is refused, or fails on its first use, is not left set.
    const auto unset = [&] {
        filtered_ = false;
        filterText_.clear();
        table_->SetFilter(std::nullopt);
    };
    if (filtered_) {
        try {
            table_->SetFilter(Expression::ParseFilter(filterText_, ExprSchemaOf(table_->Fields())));
            First();
        } catch (const EExpressionError& e) {
            unset();
            throw EADSDatabaseError(ads::kExpressionError, e.what());
        } catch (const std::bad_alloc&) {
            unset();
            throw EADSDatabaseError(ads::kExpressionError, "Expression error at position 1: the filter needs more memory than there is");
        } catch (...) {
            unset();
            throw;
        }
    } else {
        table_->SetFilter(std::nullopt);
        First();
    }
    NotifyData();
}

std::string TKstAdsTable::KeySegmentPrefix() const {
    std::string prefix;
    for (size_t i = 0; i + 1 < keySegments_.size(); ++i) prefix += std::string(static_cast<size_t>(keySegments_[i].width), ' ');
    return prefix;
}

// A cursor move: a pending edit is posted first, as a dataset always did.
void TKstAdsTable::Move(const char* tag, bool (EngineTable::*move)()) {
    CheckOpen(tag);
    if (state_ != TDataSetState::dsBrowse) Post();
    SyncShowDeleted();
    ((*table_).*move)();
    NotifyRecord();
}

void TKstAdsTable::First() { Move("First", &EngineTable::First); }
void TKstAdsTable::Last() { Move("Last", &EngineTable::Last); }
void TKstAdsTable::Next() { Move("Next", &EngineTable::Next); }
void TKstAdsTable::Prior() { Move("Prior", &EngineTable::Prior); }

void TKstAdsTable::Refresh() {
    CheckOpen("Refresh");
    if (table_->RecNo() != 0 && !table_->Refresh()) table_->First();
    NotifyData();
}

bool TKstAdsTable::Eof() const { return !table_ || table_->Eof(); }
bool TKstAdsTable::Bof() const { return !table_ || table_->Bof(); }
long long TKstAdsTable::RecNo() const { return table_ ? table_->RecNo() : 0; }

long long TKstAdsTable::RecordCount() const {
    CheckOpen("RecordCount");
    SyncShowDeleted();
    return table_->Count(respectFilter_);
}

// --- Deleting ----------------------------------------------------------------------------------

void TKstAdsTable::DeleteRec() {
    CheckOpen("DeleteRec");
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) return;
    // An edit of the record ends here, written or not; its lock goes with this scope.
    RecordLock editLock = std::move(editLock_);
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    {
        const RecordLock lock = LockForWrite(recNo);
        table_->SetDeleted(recNo, true);
    }
    SyncShowDeleted();
    if (!gShowDeleted) {
        table_->Go(recNo);
        if (!table_->Next()) table_->Last();
    } else {
        table_->Refresh();
    }
    NotifyData();
}

void TKstAdsTable::Recall() {
    CheckOpen("Recall");
    if (table_->RecNo() != 0) table_->SetDeleted(table_->RecNo(), false);
    NotifyData();
}

bool TKstAdsTable::IsDeleted() const { return Active() && table_->RecNo() != 0 && table_->CurrentDeleted(); }

void TKstAdsTable::DeleteDuplicates() {
    CheckOpen("DeleteDuplicates");
    if (state_ != TDataSetState::dsBrowse) Post();
    // The order of the cursor comes back however the walk ends.
    struct OrderRestore {
        EngineTable& table;
        std::string order;
        ~OrderRestore() {
            try {
                table.SetOrder(order);
            } catch (...) {  // the order was the table's own a moment ago
            }
        }
    } restore{*table_, table_->Order()};
    table_->SetOrder(PrimaryIndexName());
    SyncShowDeleted();
    if (table_->RecNo() == 0) table_->First();
    if (table_->RecNo() != 0) {
        std::string previous = CurrentKey();
        table_->Next();
        while (table_->RecNo() != 0) {
            ProcessMessages();
            const std::string key = CurrentKey();
            if (key != previous) {
                previous = key;
                table_->Next();
                continue;
            }
            const long long recNo = table_->RecNo();
            {
                const RecordLock lock = LockForWrite(recNo);
                table_->SetDeleted(recNo, true);
            }
            table_->Go(recNo);
            table_->Next();  // the record that followed the deleted one
        }
    }
    NotifyData();
}

// --- Schema queries ------------------------------------------------------------------------------

std::string TKstAdsTable::FieldTypeName(const std::string& name) {
    DefineFields();
    for (const std::string& def : fieldDefs_) {
        if (SameText(GetToken(def, 1, ','), name)) return UpperCase(GetToken(def, 2, ','));
    }
    return {};
}

void TKstAdsTable::FieldNames(std::vector<std::string>& list) {
    DefineFields();
    for (const std::string& def : fieldDefs_) list.push_back(GetToken(def, 1, ','));
}

std::string TKstAdsTable::FieldDefString() const {
    std::string joined;
    for (const std::string& def : fieldDefs_) joined += (joined.empty() ? "" : ";") + def;
    return joined;
}

// --- Bound views ---------------------------------------------------------------------------------

void TKstAdsTable::AddObserver(TableObserver* observer) { observers_.push_back(observer); }

void TKstAdsTable::RemoveObserver(TableObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TKstAdsTable::EnableControls() {
    if (disabled_ > 0 && --disabled_ == 0) NotifyData();
}

void TKstAdsTable::NotifyData() {
    if (disabled_ > 0) return;
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->DataChanged(*this);
}

void TKstAdsTable::NotifyRecord() {
    if (disabled_ > 0) return;
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->RecordChanged(*this);
}

}  // namespace kv
