/*
 * Turns a Windows path into a local one by text alone, without looking at the disk.
 */
#include "tablepath.h"

QString localPath(const QString &windowsPath)
{
#ifdef Q_OS_WIN
    return windowsPath;
#else
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // F:\a.db is F:/a.db by now and becomes /mnt/f/a.db.
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter() &&
        path[0].unicode() < 128)
        path = QStringLiteral("/mnt/") + path[0].toLower() + path.mid(2);
    return path;
#endif
}
