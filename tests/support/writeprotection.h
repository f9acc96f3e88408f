#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// Whether this process ignores a file's write permission: root does. Windows' read-only
// attribute, which Qt sets for it, binds everyone.
inline bool ignoresPermissions()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// A file that nobody may write. Root ignores permission bits, so for root the file is made
// immutable instead, which binds root too.
class WriteProtection {
public:
    explicit WriteProtection(QString path) : m_path(std::move(path)) {}
    ~WriteProtection() { lift(); }
    WriteProtection(const WriteProtection &) = delete;
    WriteProtection &operator=(const WriteProtection &) = delete;

    // False when this file system can't make a file immutable for root (chattr +i).
    bool apply()
    {
        m_applied =
            ignoresPermissions()
                ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0
                : QFile::setPermissions(m_path,
                                        QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Whether it binds this process: Wine maps Windows' read-only attribute to the
        // permission bits, which bind no one under a root login.
        QFile probe(m_path);
        if (m_applied && probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            probe.close();
            lift();
            return false;
        }
        return m_applied;
    }
    void lift()
    {
        if (!m_applied)
            return;
        if (ignoresPermissions())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        m_applied = false;
    }

private:
    QString m_path;
    bool m_applied = false;
};
