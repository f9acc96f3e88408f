// The fixture's server half in a build without the server engine: no server is ever reachable,
// so a suite asked to run on one is skipped (or fails under METER_REQUIRE_SERVER), and nothing
// here is ever reached but serverReachable().
#include "servertable.h"
#include "tcpproxy.h"

#include <QtGlobal>

#include <cstdio>

bool ServerTable::serverReachable()
{
    return false;
}

int ServerTable::holdLock(const QString &, bool, const std::function<void()> &)
{
    std::fputs("lock: this build has no server engine\n", stderr);
    return 1;
}

ServerTable::ServerTable()
{
    qFatal("this build has no server engine");
}

ServerTable::~ServerTable() = default;

QString ServerTable::connection() const
{
    return {};
}

void ServerTable::exec(const QString &) const {}

void ServerTable::addReading(const QString &, qint64, const QString &) const {}

QStringList ServerTable::rows(const QString &) const
{
    return {};
}

TcpProxy::TcpProxy(const QByteArray &, const QByteArray &)
{
    qFatal("this build has no server engine");
}

TcpProxy::~TcpProxy() = default;

QString TcpProxy::relayed(const QString &) const
{
    return {};
}

QByteArray testServerHost()
{
    return {};
}

QByteArray testServerPort()
{
    return {};
}
