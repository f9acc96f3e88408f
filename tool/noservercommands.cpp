// meter-table without the server engine: every server named is refused where it is read (the
// site setting, --server), so copy never has one to copy into.
#include "engine.h"
#include "servercommands.h"

qint64 copyToServer(const QString &, const TableAddress &, const Say &, const Say &)
{
    throw Error(noServerEngineText());
}
