#pragma once
// Errors of the table engine and the table layer, and every engine code the system sorts on.
// Codes the system has always used keep their numbers; the engine reports its own conditions
// under the code the layer treats the same way.
#include <string>

#include "util/Exceptions.h"

namespace kv {

namespace ads {
// Success codes CheckAdsError accepts.
constexpr int kSuccess = 0;
constexpr int kNoCurrentRecord = 5003;
constexpr int kNoLogEntry = 5071;
constexpr int kAlreadyDone = 5169;

// The layer's own errors (TableError).
constexpr int kTableError = 1;

// Locks.
constexpr int kLockedByOther = 5035;  // record, or table opened exclusively, held by another
constexpr int kNotLocked = 5062;      // unlocking what is not locked; counts as success

// Open conditions sorted by OpenTable.
constexpr int kIndexDamaged = 7038;   // a declared index is missing or unreadable: reindex
constexpr int kFileNotFound = 7041;   // the table file does not exist: create
constexpr int kMemoNotFound = 7008;   // treated like a missing file
constexpr int kReadOnlyFile = 7013;   // the table file is read-only: clear the attribute
// Other index-damage codes that lead to a reindex.
constexpr int kIndexCodes[] = {3011, 3411, 4004, 5016, 7015, 7017, 7018, 7038, 7058, 7122};

// Conditions reported to the caller unchanged.
constexpr int kDuplicateKey = 7057;      // a unique index already holds the key
constexpr int kNotATable = 7016;         // the file is not a table (not a database, truncated, damaged)
constexpr int kStructureDamaged = 7019;  // the file is a database but holds no table of this name
constexpr int kExpressionError = 7200;   // a filter or index expression that does not parse
constexpr int kIoError = 7030;           // the operating system refused a read or write
constexpr int kBusy = 7031;              // another process kept the file busy too long
// The session with the database server was lost (the server stopped, restarted or went out of
// reach): the tables behind it must be opened again. The code the exception handler has always
// sorted lost connections on.
constexpr int kConnectionLost = 6313;
}  // namespace ads

// An error of a dataset itself (a field name the table does not have).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// An error of the engine or of the table layer, with its engine code.
class EADSDatabaseError : public EDatabaseError {
public:
    EADSDatabaseError(int code, const std::string& message, std::string location = {})
        : EDatabaseError(message), code_(code), location_(std::move(location)) {}
    int Code() const { return code_; }
    // The database folder and table name the error is about, when the layer knows them.
    const std::string& Location() const { return location_; }

private:
    int code_;
    std::string location_;
};

}  // namespace kv
