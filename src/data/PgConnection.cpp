/*
 * Wraps one libpq session for the table engine. PgParams collects values to bind as text or bytea.
 * Exec prepares each distinct statement text once under a generated name, runs it with those
 * values and returns a PgResult, which owns the PGresult and turns its text columns back into
 * values by field type. Failures go through Check and CodeOfFailure, which map the SQLSTATE, or a
 * session that is gone, to an ads code raised as EADSDatabaseError. PgTransaction brackets
 * statements with BEGIN, then a ROLLBACK unless they are committed.
 */
#include "data/PgConnection.h"
#include "util/Trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {

[[noreturn]] void Raise(int code, const std::string& message) { throw EADSDatabaseError(code, message); }

// The engine code of a server error by its SQLSTATE class.
int CodeOf(const std::string& state) {
    // Connection exceptions, and the server ending the session (shutdown, crash, restart).
    if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03") return ads::kConnectionLost;
    // Examples: 08006 is a lost connection by the prefix test above, 23505 is a unique violation,
    // and 22003 (a number out of range) falls in class 22; any state not listed is kIoError.
    if (state == "23505") return ads::kDuplicateKey;
    if (state == "42P01" || state == "3F000") return ads::kFileNotFound;
    if (state == "40001" || state == "40P01" || state == "55P03") return ads::kBusy;
    if (state.rfind("22", 0) == 0) return ads::kExpressionError;
    return ads::kIoError;
}

std::string NumberText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    // %.17g prints enough digits to read back as the same double; NaN and the infinities are
    // spelled as float8 input accepts them.
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

}  // namespace

PgParams& PgParams::Add(const EngineValue& value) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // Each value adds one entry to both vectors, which PQexecPrepared reads side by side;
            // monostate is SQL NULL.
            if constexpr (std::is_same_v<T, std::monostate>) values_.emplace_back(std::nullopt);
            else if constexpr (std::is_same_v<T, long long>) values_.emplace_back(std::to_string(x));
            else if constexpr (std::is_same_v<T, double>) values_.emplace_back(NumberText(x));
            else if constexpr (std::is_same_v<T, std::string>) values_.emplace_back(x);
            else values_.emplace_back(x.bytes);
            binary_.push_back(std::is_same_v<T, Blob> ? 1 : 0);
        },
        value);
    return *this;
}

PgParams& PgParams::Text(std::string text) {
    values_.emplace_back(std::move(text));
    binary_.push_back(0);
    return *this;
}

PgParams& PgParams::Bind(const std::vector<SqlParam>& params) {
    for (const SqlParam& p : params) {
        // Only number and text parameters carry a value; any other kind binds as NULL.
        if (const auto* number = std::get_if<double>(&p)) Add(*number);
        else if (const auto* text = std::get_if<std::string>(&p)) Text(*text);
        else Add(std::monostate{});
    }
    return *this;
}

EngineValue PgResult::Value(int row, int column, const FieldDesc& field) const {
    // Tested first because PQgetvalue gives an empty string for NULL.
    if (Null(row, column)) return std::monostate{};
    const char* text = Pq().PQgetvalue(result_.get(), row, column);
    switch (field.Type()) {
        case FieldType::Numeric:
        case FieldType::Double: return std::strtod(text, nullptr);
        case FieldType::Logical:
        case FieldType::Integer:
        case FieldType::AutoInc: return std::strtoll(text, nullptr, 10);
        case FieldType::Binary: {
            size_t length = 0;
            // Results come as text, so bytea arrives encoded; the decoded buffer belongs to libpq
            // and is freed once it has been copied.
            unsigned char* bytes = Pq().PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
            if (!bytes) Raise(ads::kIoError, "Out of memory reading a binary field");
            Blob blob{std::string(reinterpret_cast<const char*>(bytes), length)};
            Pq().PQfreemem(bytes);
            return blob;
        }
        default: return Text(row, column);
    }
}

namespace {
// A server that takes the connection but never answers would otherwise hold the caller (a
// controller's reconnect, a service's retry, its termination) for the system's TCP timeout. The
// connection string's own connect_timeout, or PGCONNECT_TIMEOUT, still decides when given.
PGconn* Connect(const std::string& connInfo) {
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    // An unset or empty PGCONNECT_TIMEOUT means 10 seconds.
    const char* values[] = {timeout && *timeout ? timeout : "10", connInfo.c_str(), nullptr};
    return Pq().PQconnectdbParams(keys, values, 1);  // dbname expands the string; what it sets wins
}
}  // namespace

PgConnection::PgConnection(const std::string& connInfo) : conn_(Connect(connInfo)) {
    if (!conn_) Raise(ads::kIoError, "Cannot connect to the PostgreSQL server: out of memory");
    if (Pq().PQstatus(conn_.get()) != CONNECTION_OK) {
        std::string message = Pq().PQerrorMessage(conn_.get());
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        Raise(ads::kIoError, "Cannot connect to the PostgreSQL server: " + message);
    }
    // If this fails, conn_ finishes the session as the constructor unwinds.
    Run("SET client_min_messages = warning", "Session setup");
    cancel_.reset(Pq().PQgetCancel(conn_.get()));
}

void PgConnection::Cancel() {
    char error[256];
    if (cancel_) Pq().PQcancel(cancel_.get(), error, sizeof error);  // a cancel that fails leaves the statement to end
}

PgConnection::~PgConnection() {
    // Skipped for a moved-from object and for a broken session; the result is discarded without
    // being checked.
    if (conn_ && Pq().PQstatus(conn_.get()) == CONNECTION_OK) Pq().PQclear(Pq().PQexec(conn_.get(), "SELECT pg_advisory_unlock_all()"));
}

PgResult PgConnection::Exec(const std::string& sql, const PgParams& params, const std::string& what) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Names run kv1, kv2, ... per session; a failed prepare is erased again, so its number
        // goes to the next text.
        const std::string name = "kv" + std::to_string(prepared_.size() + 1);
        // No parameter types are given, so callers cast each placeholder, as in $1::int8.
        PgResult prepared(Pq().PQprepare(conn_.get(), name.c_str(), sql.c_str(), 0, nullptr));
        it = prepared_.emplace(sql, name).first;
        const ExecStatusType status = Pq().PQresultStatus(prepared.Native());
        if (status != PGRES_COMMAND_OK) {
            prepared_.erase(it);
            const char* state = Pq().PQresultErrorField(prepared.Native(), PG_DIAG_SQLSTATE);
            Raise(CodeOfFailure(state), what + ": " + Pq().PQerrorMessage(conn_.get()));
        }
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::optional<std::string>& v : params.values_) {
        // A null pointer sends SQL NULL; lengths are read only for binary entries.
        values.push_back(v ? v->data() : nullptr);
        lengths.push_back(v ? static_cast<int>(v->size()) : 0);
    }
    PgResult result(Pq().PQexecPrepared(conn_.get(), it->second.c_str(), static_cast<int>(values.size()), values.data(),
                                   lengths.data(), params.binary_.data(), 0));
    Check(result, what);
    return result;
}

void PgConnection::Run(const std::string& sql, const std::string& what) { Check(PgResult(Pq().PQexec(conn_.get(), sql.c_str())), what); }

void PgConnection::Check(const PgResult& result, const std::string& what) const {
    const ExecStatusType status = Pq().PQresultStatus(result.Native());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* state = Pq().PQresultErrorField(result.Native(), PG_DIAG_SQLSTATE);
    // The text is the session's latest error, read from the connection rather than from the
    // result.
    std::string message = Pq().PQerrorMessage(conn_.get());
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // Duplicate-key callers look for this bracketed constraint name, which is the physical name of
    // the unique index.
    if (const char* constraint = Pq().PQresultErrorField(result.Native(), PG_DIAG_CONSTRAINT_NAME)) {
        message += " [" + std::string(constraint) + "]";
    }
    Raise(CodeOfFailure(state), what + ": " + message);
}

int PgConnection::CodeOfFailure(const char* state) const {
    // A session lost without a word from the server (killed, network gone) has no SQLSTATE.
    if (Pq().PQstatus(conn_.get()) == CONNECTION_BAD) return ads::kConnectionLost;
    return state ? CodeOf(state) : ads::kIoError;
}

std::string PgConnection::Literal(const std::string& text) const {
    // The literal comes back with its quotes, in memory that libpq owns.
    char* literal = Pq().PQescapeLiteral(conn_.get(), text.data(), text.size());
    if (!literal) Raise(ads::kIoError, Pq().PQerrorMessage(conn_.get()));
    std::string result = literal;
    Pq().PQfreemem(literal);
    return result;
}

bool PgConnection::Alive() {
    if (Pq().PQstatus(conn_.get()) != CONNECTION_OK) return false;
    // A round trip shows that the server still answers, which a status of OK alone does not.
    PgResult result(Pq().PQexec(conn_.get(), "SELECT 1"));
    return Pq().PQresultStatus(result.Native()) == PGRES_TUPLES_OK;
}

PgTransaction::PgTransaction(PgConnection& connection, const std::string& what) : connection_(connection), what_(what) {
    connection_.Run("BEGIN", what_);
}

PgTransaction::~PgTransaction() {
    // done_ is set only after COMMIT returns, so a failed COMMIT still rolls back here.
    if (done_) return;
    try {
        connection_.Run("ROLLBACK", what_);
    } catch (const EADSDatabaseError&) {  // a lost session has rolled back already
        TraceIgnored("PgTransaction: rolling back as it ends");
    }
}

void PgTransaction::Commit() {
    connection_.Run("COMMIT", what_);
    done_ = true;
}

std::string PgQuote(const std::string& name) {
    std::string q = "\"";
    // Example: ab"c becomes "ab""c"; letter case is kept, not folded.
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace kv
