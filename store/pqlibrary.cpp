#include "pqlibrary.h"

#include "error.h"

#include <QLibrary>

PqLibrary loadPqLibrary(const QString &name, int version)
{
    QLibrary library(name, version);
    if (!library.load())
        throw Error(serverLibraryMissingText(library.errorString()));
    PqLibrary calls;
    // A libpq too old to have one of the calls is as good as none.
#define METER_PQ_RESOLVE(call)                                                                     \
    calls.call = reinterpret_cast<decltype(calls.call)>(library.resolve(#call));                   \
    if (!calls.call)                                                                               \
        throw Error(serverLibraryMissingText(library.errorString()));
    METER_PQ_FUNCTIONS(METER_PQ_RESOLVE)
#undef METER_PQ_RESOLVE
    // The library stays loaded: QLibrary's destructor never unloads it.
    return calls;
}

const PqLibrary &pq()
{
    // A throwing initialisation leaves it uninitialised, so a later call tries again.
    static const PqLibrary library = loadPqLibrary(QStringLiteral("pq"), 5);
    return library;
}

QString serverLibraryMissingText(const QString &reason)
{
    return Messages::tr("the server engine needs libpq (libpq.so.5), which is not installed: %1")
        .arg(reason);
}
