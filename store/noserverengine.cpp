// A build without the server engine (the Windows one: Debian has no OpenSSL for mingw, so libpq
// there would log in without TLS). The table is the file at the fixed path; a site setting or an
// argument naming a server is refused with this text rather than half-working.
#include "engine.h"
#include "error.h"
#include "sitesetting.h"
#include "tablepath.h"

namespace {

Error noServerEngine()
{
    return Error(QStringLiteral("a PostgreSQL server is named, but this build of the program has "
                                "no server engine: it keeps the readings table only in the file %1")
                     .arg(localPath(fixedTablePath)));
}

} // namespace

void checkServerConnection(const QString &)
{
    throw noServerEngine();
}

std::unique_ptr<Engine> postgresEngine(const QString &)
{
    throw noServerEngine();
}
