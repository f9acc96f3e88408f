/*
 * Relays TCP between database clients and the test server and breaks connections at chosen
 * moments, such as when a commit or its answer is under way. The constructor opens a loopback
 * listener and starts a thread on run(), a poll loop that pairs each accepted connection with one
 * to the server and copies bytes both ways. m_mode selects the failure, and run() moves it on once
 * a commit has set it off; m_cut asks for a single cut of the current pairs.
 */
#include "tcpproxy.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// One relayed connection. A side at -1 is closed, and the pair is dropped once both are; a default
// closeServerAt means no delayed closing is planned.
struct Pair {
    int desk = -1;
    int server = -1;
    // Once the desk is cut off: when the server's side is closed too (a commit relayed, its
    // answer held back; or a commit held back, the server left to end the session)
    std::chrono::steady_clock::time_point closeServerAt{};
};

int connectTo(const QByteArray &host, const QByteArray &port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// Resetting to -1 makes a repeated call harmless; closing the old number again could hit a
// descriptor opened since.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

QByteArray testServerHost()
{
    const QByteArray host = qgetenv("PGHOST");
    // In libpq a host starting with a slash is a Unix socket folder, which a TCP connection can't
    // use.
    return host.isEmpty() || host.startsWith('/') ? QByteArray("localhost") : host;
}

QByteArray testServerPort()
{
    const QByteArray port = qgetenv("PGPORT");
    return port.isEmpty() ? QByteArray("5432") : port;
}

TcpProxy::TcpProxy(const QByteArray &host, const QByteArray &port)
    : m_host(host), m_targetPort(port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one, and getsockname reads it back for
    // relayed().
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("proxy: cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

QString TcpProxy::relayed(const QString &connection) const
{
    // Without encryption run() can find the word COMMIT in the bytes it relays.
    return QStringLiteral("host=127.0.0.1 port=%1 sslmode=disable %2").arg(m_port).arg(connection);
}

TcpProxy::~TcpProxy()
{
    // The loop sees the flag after at most about one poll timeout. The listener is closed after
    // the join because the thread still polls it.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    char buffer[65536];
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        // The exchange uses up the cut request, so it acts once, while Down closes pairs in every
        // round. A pair with a planned closing keeps its server side.
        if (m_cut.exchange(false) || m_mode == Mode::Down) {
            for (Pair &p : pairs) {
                closeFd(p.desk);
                if (p.closeServerAt == decltype(now){})
                    closeFd(p.server);
            }
        }
        for (Pair &p : pairs)
            if (p.desk < 0 && p.server >= 0 && p.closeServerAt != decltype(now){} &&
                now >= p.closeServerAt)
                closeFd(p.server);
        // With no delay planned, the server side goes as soon as the desk is gone.
        for (Pair &p : pairs)
            if (p.desk < 0 && p.closeServerAt == decltype(now){})
                closeFd(p.server);
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [](const Pair &p) { return p.desk < 0 && p.server < 0; }),
                    pairs.end());

        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        // Closed sides are added too: poll ignores negative descriptors, and the slots must stay
        // in step with `pairs`.
        for (const Pair &p : pairs) {
            fds.push_back({p.desk, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        // The 20 ms limit lets the loop look at m_stop, m_cut and the planned closings even
        // without traffic.
        if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
            continue;

        // A pair accepted below has no entry in fds yet: it is polled from the next round on.
        const size_t polled = pairs.size();
        if (fds[0].revents & POLLIN) {
            int desk = ::accept(m_listener, nullptr, nullptr);
            if (desk >= 0) {
                // In Down a client is still accepted, then hung up on at once.
                int server = m_mode == Mode::Down ? -1 : connectTo(m_host, m_targetPort);
                if (server < 0)
                    closeFd(desk);
                else
                    pairs.push_back({desk, server, {}});
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            Pair &p = pairs[i];
            // Slot 0 is the listener, so pair 0 has slots 1 and 2, and pair 3 has 7 and 8.
            const pollfd &deskPoll = fds[1 + 2 * i];
            const pollfd &serverPoll = fds[2 + 2 * i];
            if (p.desk >= 0 && (deskPoll.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(p.desk, buffer, sizeof buffer);
                if (n <= 0) {
                    closeFd(p.desk);
                    continue;
                }
                const QByteArray data(buffer, n);
                const bool commit = data.contains("COMMIT");
                if (commit && m_mode == Mode::LoseCommitSilentlyThenDown) {
                    m_mode = Mode::Down;
                    closeFd(p.desk);
                    // The commit was not forwarded, and the server's session is left open with no
                    // word of the desk's going, for up to an hour.
                    p.closeServerAt = std::chrono::steady_clock::now() + std::chrono::hours(1);
                    continue;
                }
                if (commit && m_mode == Mode::LoseCommit) {
                    m_mode = Mode::Forward;
                    // Closing both sides before forwarding makes the server see the session end
                    // without a commit, so it rolls back; later connections work again.
                    closeFd(p.desk);
                    closeFd(p.server);
                    continue;
                }
                if (p.server >= 0 && ::write(p.server, buffer, size_t(n)) != n)
                    closeFd(p.server);
                if (commit && (m_mode == Mode::LoseCommitAnswer ||
                               m_mode == Mode::LoseCommitAnswerThenDown)) {
                    // The server gets the commit and carries it out; the desk never hears back.
                    m_mode = m_mode == Mode::LoseCommitAnswer ? Mode::Forward : Mode::Down;
                    closeFd(p.desk);
                    p.closeServerAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    continue;
                }
            }
            if (p.server >= 0 && (serverPoll.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(p.server, buffer, sizeof buffer);
                // The server's end or an error closes the pair at once, even ahead of a planned
                // closing.
                if (n <= 0) {
                    closeFd(p.server);
                    closeFd(p.desk);
                    continue;
                }
                // Once the desk is cut off, what the server sends is read and dropped, a held-back
                // commit answer included.
                if (p.desk >= 0 && ::write(p.desk, buffer, size_t(n)) != n)
                    closeFd(p.desk);
            }
        }
    }
    // On stopping, the remaining pairs are closed whatever their closeServerAt says.
    for (Pair &p : pairs) {
        closeFd(p.desk);
        closeFd(p.server);
    }
}
