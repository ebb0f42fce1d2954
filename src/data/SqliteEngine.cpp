#include "data/SqliteEngine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/EngineValues.h"
#include "data/SqliteHandles.h"
#include "data/SqlitePositions.h"
#include "data/SqliteTable.h"
#include "util/FileLock.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

using sqlite::CreateIndexSql;
using sqlite::DeletedIndexSql;
using sqlite::kDeleted;
using sqlite::kRecNo;
using sqlite::OpenTableLock;

std::string DeclaredType(const FieldDesc& field) {
    if (!FieldTypeOfLetter(field.type)) return {};
    return std::string(Describe(field.Type()).sqlType) + "(" + std::to_string(field.length) + "," + std::to_string(field.decimals) + ")";
}

bool ParseDeclaredType(const std::string& declared, FieldDesc& field) {
    const size_t open = declared.find('(');
    const std::optional<FieldType> type = FieldTypeOfSqlType(UpperCase(Trim(declared.substr(0, open))));
    if (!type) return false;
    field.type = Describe(*type).letter;
    if (open != std::string::npos) {
        const std::string args = declared.substr(open + 1, declared.find(')') - open - 1);
        field.length = static_cast<int>(StrToIntDef0(GetToken(args, 1, ',')));
        field.decimals = static_cast<int>(StrToIntDef0(GetToken(args, 2, ',')));
    }
    return true;
}

ExprSchema ExprSchemaOf(const std::vector<FieldDesc>& fields) {
    ExprSchema schema;
    for (const FieldDesc& f : fields) {
        ExprType type = ExprType::Text;
        switch (f.Type()) {
            case FieldType::Logical: type = ExprType::Logical; break;
            case FieldType::Numeric: case FieldType::Double: case FieldType::Integer: case FieldType::AutoInc: type = ExprType::Number; break;
            case FieldType::Date: type = ExprType::Date; break;
            default: break;
        }
        schema.push_back({f.name, type});
    }
    return schema;
}

ExprValue ToExprValue(const EngineValue& value, const FieldDesc& field) {
    const ExprType type = ExprSchemaOf({field}).front().type;
    if (IsNull(value)) return ExprValue::Null(type);
    switch (type) {
        case ExprType::Logical: return ExprValue::OfLogical(std::get<long long>(value) != 0);
        case ExprType::Number:
            return ExprValue::OfNumber(std::holds_alternative<double>(value) ? std::get<double>(value)
                                                                            : static_cast<double>(std::get<long long>(value)));
        case ExprType::Date: return ExprValue::OfDate(std::get<std::string>(value));
        case ExprType::Text:
            if (const auto* b = std::get_if<Blob>(&value)) return ExprValue::OfText(b->bytes);
            return ExprValue::OfText(std::get<std::string>(value));
    }
    return ExprValue::Null(type);
}

bool SqliteEngine::Exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

namespace {

// The file image of a new table with its indexes, built in memory and marked for WAL (the file
// format's read and write versions 2), so it is complete before any other process can see it.
std::string NewTableImage(const std::string& path, const std::vector<FieldDesc>& fields, const std::vector<IndexDesc>& indexes) {
    const std::string what = "Cannot create table " + path;
    const std::string table = RemoveExtension(FileNameOf(path));
    std::string columns = std::string(kRecNo) + " INTEGER PRIMARY KEY, " + kDeleted + " INTEGER NOT NULL DEFAULT 0";
    for (const FieldDesc& f : fields) {
        columns += ", " + QuoteName(f.name) + " " + DeclaredType(f);
        if (f.Type() == FieldType::Char) columns += " NOT NULL DEFAULT '' COLLATE RTRIM";
        if (f.Type() == FieldType::Date || f.Type() == FieldType::TimeStamp) columns += " COLLATE RTRIM";
    }
    const Connection db = OpenConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, what);
    Exec(db.get(), "CREATE TABLE " + QuoteName(table) + " (" + columns + ")", what);
    for (const IndexDesc& index : indexes) Exec(db.get(), CreateIndexSql(table, fields, index), what);
    Exec(db.get(), DeletedIndexSql(table), what);
    sqlite3_int64 size = 0;
    const std::unique_ptr<unsigned char, decltype(&sqlite3_free)> bytes(sqlite3_serialize(db.get(), "main", &size, 0), &sqlite3_free);
    if (!bytes || size < 100) RaiseEngineError(ads::kIoError, what + ": out of memory");
    std::string image(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(size));
    image[18] = image[19] = 2;
    return image;
}

// The folder of a file's path, "." for a bare name.
std::string FolderPathOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
}

// Makes the file of `path` durable in its folder.
void SyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderPathOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// True when the file at `path` holds no table: what a creation killed before it finished left
// (an empty file, or a database without tables).
bool HoldsNoTable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (st.st_size == 0) return true;
    try {
        const Connection db = OpenConnection(path, SQLITE_OPEN_READONLY, "Cannot read " + path);
        Statement s(db.get(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'", "Cannot read " + path);
        return s.Step("Cannot read " + path) && sqlite3_column_int(s.Get(), 0) == 0;
    } catch (const EADSDatabaseError&) {
        return false;
    }
}

// Deletes the files of a table no one uses, its write-ahead log and its index with it.
void UnlinkFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            RaiseEngineError(ads::kIoError, "Cannot delete " + file + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

void SqliteEngine::CreateTable(const std::string& path, const std::vector<FieldDesc>& fields, const std::vector<IndexDesc>& indexes) {
    const std::string what = "Cannot create table " + path;
    const std::string image = NewTableImage(path, fields, indexes);
    // Written to a file without a name, then linked under its name in one step: a process killed
    // at any moment leaves either no table or the whole table, and of several processes creating
    // the same table at once the first one's link wins.
    const int fd = ::open(FolderPathOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) RaiseEngineError(ads::kIoError, what + ": " + std::strerror(errno));
    const auto fail = [&](int error) {
        ::close(fd);
        RaiseEngineError(ads::kIoError, what + ": " + std::strerror(error));
    };
    for (size_t written = 0; written < image.size();) {
        const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const auto link = [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno; };
    int error = link();
    if (error == EEXIST && HoldsNoTable(path)) {
        // Left by a creation that was killed: made again while no one has it open.
        const LockFile lock = OpenTableLock(path);
        if (lock.Set(0, 1, F_WRLCK) == 0 && HoldsNoTable(path)) {
            UnlinkFiles({path, path + "-wal", path + "-shm"});
            error = link();
        }
    }
    ::close(fd);
    if (error == EEXIST) RaiseEngineError(ads::kIoError, what + ": the file exists");
    if (error != 0) RaiseEngineError(ads::kIoError, what + ": " + std::strerror(error));
    SyncFolderOf(path);
}

void SqliteEngine::ReplaceTable(const std::string& path, const std::string& replacement) {
    PositionSamples::Process().Forget(path);
    // The table at `path` was closed with its journal folded in, so its -wal and -shm hold
    // nothing; they go first, so they can never be taken for the new file's.
    UnlinkFiles({path + "-wal", path + "-shm"});
    if (::rename(replacement.c_str(), path.c_str()) != 0) {
        RaiseEngineError(ads::kIoError, "Cannot replace table " + path + ": " + std::strerror(errno));
    }
    SyncFolderOf(path);
}

std::unique_ptr<EngineTable> SqliteEngine::Open(const std::string& path, bool exclusive) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) RaiseEngineError(ads::kFileNotFound, "Table " + path + " not found");
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RaiseEngineError(ads::kReadOnlyFile, "Table " + path + " is read-only");
    return std::make_unique<sqlite::SqliteTable>(path, exclusive);
}

bool SqliteEngine::Remove(const std::string& path) {
    const LockFile lock = OpenTableLock(path);
    // Every open of the table holds byte 0; the exclusive lock is had only when none does, and
    // keeps a new open out until the files are gone.
    if (lock.Set(0, 1, F_WRLCK) != 0) return false;
    PositionSamples::Process().Forget(path);
    UnlinkFiles({path, path + "-wal", path + "-shm", lock.Path()});
    return true;
}

Engine& EmbeddedEngine() {
    static SqliteEngine engine;
    return engine;
}

}  // namespace kv
