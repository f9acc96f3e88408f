#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// A TCP relay between the code under test and the test server, to cut the connection at the
// moments a network can: everything, or just around a transaction's COMMIT. Runs on a thread
// of its own, so the code under test may block on it.
class TcpProxy {
public:
    enum class Mode {
        Forward,          // relays everything
        LoseCommitAnswer, // relays the next COMMIT, then cuts the desk off before the answer
        LoseCommitAnswerThenDown, // the same, and then the server is out of reach (Down)
        LoseCommit,               // cuts the connection instead of relaying the next COMMIT
        // Holds back the next COMMIT and cuts the desk off; the server's side stays open and
        // silent, as across a network lost without a word (no FIN, no RST), until the server
        // ends it. Then the server is out of reach (Down).
        LoseCommitSilentlyThenDown,
        Down, // cuts every connection and takes new ones only to close them
    };

    TcpProxy(const QByteArray &host, const QByteArray &port);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    int port() const { return m_port; }
    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    void cutAll() { m_cut = true; }

    // A table's connection string, reached through this relay.
    QString relayed(const QString &connection) const;

private:
    void run();

    int m_listener = -1;
    int m_port = 0;
    QByteArray m_host;
    QByteArray m_targetPort;
    std::atomic<Mode> m_mode{Mode::Forward};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The test server as libpq's PG* environment names it, for a relay to it (a socket folder is
// reached through localhost instead).
QByteArray testServerHost();
QByteArray testServerPort();
