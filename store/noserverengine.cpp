// A build without the server engine (no libpq): the table is the SQLite file, and a site
// setting or an argument naming a server is refused where it is read, rather than half-working.
#include "engine.h"
#include "error.h"
#include "sitesetting.h"

std::unique_ptr<Engine> postgresEngine(const QString &)
{
    throw Error(noServerEngineText());
}

bool hasServerEngine()
{
    return false;
}

void checkServerConnection(const QString &)
{
    throw Error(noServerEngineText());
}
