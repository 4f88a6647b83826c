#pragma once
// libpq, loaded the first time a command talks to the central server. Linked
// into druvin-cli, it and the twenty libraries it pulls in (Kerberos, LDAP,
// GnuTLS …) tripled the start-up of every command (download --help: 8 to
// 26 ms), which only the fleet's commands need.
#include <libpq-fe.h>

namespace druvin::fleet {

#define DRUVIN_LIBPQ_FUNCTIONS(X)                                                                                   \
    X(PQconninfoParse)                                                                                              \
    X(PQconninfoFree)                                                                                               \
    X(PQfreemem)                                                                                                    \
    X(PQconnectdbParams)                                                                                            \
    X(PQstatus)                                                                                                     \
    X(PQerrorMessage)                                                                                               \
    X(PQfinish)                                                                                                     \
    X(PQexec)                                                                                                       \
    X(PQexecParams)                                                                                                 \
    X(PQresultStatus)                                                                                               \
    X(PQresultErrorMessage)                                                                                         \
    X(PQresultErrorField)                                                                                           \
    X(PQntuples)                                                                                                    \
    X(PQgetisnull)                                                                                                  \
    X(PQgetvalue)                                                                                                   \
    X(PQgetlength)                                                                                                  \
    X(PQclear)                                                                                                      \
    X(PQputCopyData)                                                                                                \
    X(PQputCopyEnd)                                                                                                 \
    X(PQgetResult)                                                                                                  \
    X(PQtransactionStatus)                                                                                          \
    X(PQsetNoticeProcessor)

struct Libpq {
#define DRUVIN_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    DRUVIN_LIBPQ_FUNCTIONS(DRUVIN_LIBPQ_MEMBER)
#undef DRUVIN_LIBPQ_MEMBER
};

// The library's functions, loaded once; throws FleetError naming the
// library and the loader's reason when it cannot be loaded.
const Libpq &libpq();

} // namespace druvin::fleet
