#pragma once
// One libpq session, owned: statements with bound values (prepared once per session), results
// owned until dropped, every failure an EADSDatabaseError with the code the table layer sorts on.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"
#include "data/LibPq.h"

namespace kv {

// The values bound to a statement's $1, $2, ...: text, or bytes for a binary field.
class PgParams {
public:
    PgParams& Add(const EngineValue& value);
    PgParams& Text(std::string text);
    // The values of compiled expression SQL (Expression::ToSql), in order.
    PgParams& Bind(const std::vector<SqlParam>& params);
    size_t Size() const { return values_.size(); }

private:
    friend class PgConnection;
    std::vector<std::optional<std::string>> values_;
    std::vector<int> binary_;
};

class PgResult {
public:
    explicit PgResult(PGresult* result) : result_(result) {}
    int Rows() const { return Pq().PQntuples(result_.get()); }
    bool Null(int row, int column) const { return Pq().PQgetisnull(result_.get(), row, column) != 0; }
    std::string Text(int row, int column) const {
        return std::string(Pq().PQgetvalue(result_.get(), row, column), static_cast<size_t>(Pq().PQgetlength(result_.get(), row, column)));
    }
    // The value of a column for its field type.
    EngineValue Value(int row, int column, const FieldDesc& field) const;
    PGresult* Native() const { return result_.get(); }

private:
    struct Clear {
        void operator()(PGresult* result) const { Pq().PQclear(result); }
    };
    std::unique_ptr<PGresult, Clear> result_;
};

class PgConnection {
public:
    // Connects; raises kIoError naming the server's answer when it cannot.
    explicit PgConnection(const std::string& connInfo);
    // Gives the session's advisory locks back before it ends: the server frees them only once the
    // ended session's backend is gone, so another process opening the table at once would find
    // it still held.
    ~PgConnection();
    PgConnection(PgConnection&&) = default;
    PgConnection& operator=(PgConnection&&) = default;

    // Runs one statement; `what` heads the message of a failure.
    PgResult Exec(const std::string& sql, const PgParams& params, const std::string& what);
    PgResult Exec(const std::string& sql, const std::string& what) { return Exec(sql, PgParams(), what); }
    // Runs statements without bound values and without preparing them (transaction control,
    // structure work).
    void Run(const std::string& sql, const std::string& what);
    // A text as an SQL literal (for the statements that take none bound, such as COMMENT).
    std::string Literal(const std::string& text) const;
    // The session is up and the server answers.
    bool Alive();
    // Asks the server to end the statement this session runs now, which then fails; from any
    // thread while the session lives.
    void Cancel();

private:
    void Check(const PgResult& result, const std::string& what) const;
    // The engine code of a failed statement: ads::kConnectionLost once the session is gone.
    int CodeOfFailure(const char* state) const;

    struct Finish {
        void operator()(PGconn* conn) const { Pq().PQfinish(conn); }
    };
    std::unique_ptr<PGconn, Finish> conn_;
    struct FreeCancel {
        void operator()(PGcancel* cancel) const { Pq().PQfreeCancel(cancel); }
    };
    std::unique_ptr<PGcancel, FreeCancel> cancel_;  // made with the session: PQcancel may run on any thread
    std::map<std::string, std::string> prepared_;  // statement text -> its prepared name
};

// A transaction of a session, rolled back unless committed.
class PgTransaction {
public:
    PgTransaction(PgConnection& connection, const std::string& what);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit();

private:
    PgConnection& connection_;
    std::string what_;
    bool done_ = false;
};

// "name" with inner quotes doubled.
std::string PgQuote(const std::string& name);

}  // namespace kv
