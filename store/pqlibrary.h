#pragma once

// libpq, loaded at run time the first time the server engine needs it, so that a desk on the
// file never loads it and the 21 libraries it brings (Kerberos, LDAP, TLS). The driver's own
// libpq (Qt's QPSQL plugin) is the same libpq.so.5, so the handles it makes are ours to use.
// Only the declarations come from libpq's header; every call goes through pq().

#include <libpq-fe.h>

#include <QString>

// The calls the server engine and the tests' server half make, each under its own name.
#define METER_PQ_FUNCTIONS(X)                                                                      \
    X(PQconnectdb)                                                                                 \
    X(PQfinish)                                                                                    \
    X(PQstatus)                                                                                    \
    X(PQerrorMessage)                                                                              \
    X(PQconninfoParse)                                                                             \
    X(PQconninfoFree)                                                                              \
    X(PQfreemem)                                                                                   \
    X(PQclientEncoding)                                                                            \
    X(pg_encoding_to_char)                                                                         \
    X(PQexec)                                                                                      \
    X(PQexecParams)                                                                                \
    X(PQresultStatus)                                                                              \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultErrorField)                                                                          \
    X(PQntuples)                                                                                   \
    X(PQnfields)                                                                                   \
    X(PQgetisnull)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQclear)                                                                                     \
    X(PQgetResult)                                                                                 \
    X(PQputCopyData)                                                                               \
    X(PQputCopyEnd)                                                                                \
    X(PQgetCopyData)                                                                               \
    X(PQgetCancel)                                                                                 \
    X(PQcancel)                                                                                    \
    X(PQfreeCancel)

struct PqLibrary {
#define METER_PQ_MEMBER(name) decltype(&::name) name = nullptr;
    METER_PQ_FUNCTIONS(METER_PQ_MEMBER)
#undef METER_PQ_MEMBER
};

// Loads the library `name` of `version` (QLibrary's naming: "pq", 5 is libpq.so.5) and resolves
// every call; throws Error with serverLibraryMissingText() when it can't.
PqLibrary loadPqLibrary(const QString &name, int version);

// libpq.so.5, loaded once and kept for the life of the process; throws as loadPqLibrary does,
// and tries again at the next call.
const PqLibrary &pq();

// Why the server engine can't run: `reason` is the system's word on the library.
QString serverLibraryMissingText(const QString &reason);
