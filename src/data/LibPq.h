#pragma once
// libpq, loaded when the first PostgreSQL session opens. Programs that never reach a server (kvrun
// and every program on an installation of SQLite tables) do not map it nor what it pulls in (TLS,
// Kerberos, LDAP): about a megabyte of private memory in each process.
#include <libpq-fe.h>

namespace kv {

#define KV_LIBPQ_FUNCTIONS(X)                                                                                 \
    X(PQconnectdbParams) X(PQfinish) X(PQstatus) X(PQerrorMessage) X(PQexec) X(PQprepare) X(PQexecPrepared)        \
    X(PQresultStatus) X(PQresultErrorField) X(PQclear) X(PQntuples) X(PQgetisnull) X(PQgetvalue) X(PQgetlength) \
    X(PQunescapeBytea) X(PQescapeLiteral) X(PQfreemem) X(PQgetCancel) X(PQcancel) X(PQfreeCancel)

// The libpq functions this program calls, by their own names: Pq().PQexec(...).
struct LibPq {
#define KV_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    KV_LIBPQ_FUNCTIONS(KV_LIBPQ_POINTER)
#undef KV_LIBPQ_POINTER
};

// Loads libpq on first use; raises EADSDatabaseError kIoError naming what is missing.
const LibPq& Pq();

}  // namespace kv
