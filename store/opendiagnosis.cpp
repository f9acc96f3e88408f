/*
 * Works out from the file system alone why a table file can't be used, and words it for the
 * operator. The checks run in a fixed order and the first that fails supplies the text, so their
 * order decides which advice is given. tableFileProblem hands over to tableFolderProblem twice: at
 * the start when the folder is missing or is no folder, and at the end for write access. An empty
 * text means no problem was found; tableFileDiagnosis then names the path instead.
 */
#include "opendiagnosis.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Whether a share is there to hold the table: on Windows its drive exists; elsewhere a file
// system is mounted at it. A site may keep the folder on the local disk instead, so a share that
// is not mounted is the problem only when the table's folder is not there either.
bool shareMounted(const QString &share)
{
    const QFileInfo info(share);
    if (!info.isDir())
        return false;
#ifdef Q_OS_WIN
    return true;
#else
    // For a plain directory QStorageInfo describes the file system that contains it, so an
    // unmounted /mnt/g has a root such as / and the comparison fails. Canonical paths keep
    // symbolic links from making equal places look different.
    const QStorageInfo storage(share);
    return storage.isValid() && storage.isReady() &&
           QDir(storage.rootPath()).canonicalPath() == info.canonicalFilePath();
#endif
}

bool startsLikeSqlite(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // not this check's to tell
    if (file.size() == 0)
        return true; // SQLite takes an empty file for an empty database
    // The signature is 15 characters and a zero byte: the length 16 takes in the literal's
    // terminator. A shorter file reads fewer bytes and so compares unequal.
    return file.read(16) == QByteArray("SQLite format 3", 16);
}

} // namespace

QString shareOf(const QString &path)
{
    const QString p = QDir::fromNativeSeparators(path);
#ifdef Q_OS_WIN
    if (p.size() >= 3 && p[1] == QLatin1Char(':') && p[2] == QLatin1Char('/') && p[0].isLetter())
        return p.left(3);
#else
    // /mnt/g/table.db gives /mnt/g, while /mnt/data/table.db gives nothing because its seventh
    // character is no slash.
    if (p.size() >= 7 && p.startsWith(QLatin1String("/mnt/")) && p[5].isLetter() &&
        p[5].unicode() < 128 && p[6] == QLatin1Char('/'))
        return p.left(6);
#endif
    return {};
}

QString tableFolderProblem(const QString &path, const QString &share)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QFileInfo folderInfo(folder);
    // A share that is mounted but lacks the folder gets the second text, since reconnecting it
    // would not help.
    if (!folderInfo.exists()) {
        if (!share.isEmpty() && !shareMounted(share))
            return Messages::tr("The table %1 is on the share %2, which is not connected: "
                                "connect the site's shared drive there, then try again.")
                .arg(native(path), native(share));
        return Messages::tr("The folder %1 of the table %2 does not exist: an administrator makes "
                            "it, writable for every clerk who records, and prepares the table "
                            "with meter-table init.")
            .arg(native(folder), native(path));
    }
    if (!folderInfo.isDir())
        return Messages::tr("%1 is not a folder, so the table %2 can't be in it.")
            .arg(native(folder), native(path));
    if (folderInfo.isWritable())
        return {};
    // A read-only mount also makes the folder unwritable, so it is looked for before the folder's
    // rights are blamed: changing those would not help there.
    if (const QStorageInfo storage(folder); storage.isValid() && storage.isReadOnly())
        return Messages::tr("The table %1 is on %2, which is mounted read-only: nothing can be "
                            "stored until it is mounted for writing.")
            .arg(native(path), native(storage.rootPath()));
    return Messages::tr("The folder %1 can't be written by this user: SQLite writes its "
                        "journal beside the table while it stores a row. An administrator "
                        "makes the folder writable for every clerk who records.")
        .arg(native(folder));
}

QString tableFileProblem(const QString &path, const QString &share)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    // The folder first where it keeps the file from being reached at all.
    if (!folder.exists() || !folder.isDir())
        return tableFolderProblem(path, share);
    if (!file.exists())
        return Messages::tr("There is no table file %1: an administrator prepares it with "
                            "meter-table init and gives every user a first reading with "
                            "meter-table add-user.")
            .arg(native(path));
    if (file.isDir())
        return Messages::tr("%1 is a folder, not a table file.").arg(native(path));
    if (!file.isReadable())
        return Messages::tr("This user may not read the table file %1: an administrator gives "
                            "every clerk who records the right to read and write it.")
            .arg(native(path));
    if (!startsLikeSqlite(path))
        return Messages::tr("%1 is not a readings table: it is not an SQLite database.")
            .arg(native(path));
    // The file's own rights are blamed only when its folder is writable. If neither is, the call
    // below tells of the folder or the read-only mount, which has to be put right first.
    if (!file.isWritable() && QFileInfo(file.absolutePath()).isWritable())
        return Messages::tr("This user may read the table file %1 but not write it: an "
                            "administrator gives every clerk who records the right to write it.")
            .arg(native(path));
    // A writable file is not enough, so the folder is still checked here; an empty text from this
    // call means the file passed too.
    return tableFolderProblem(path, share);
}

QString tableFileDiagnosis(const QString &path, const QString &share)
{
    const QString problem = tableFileProblem(path, share);
    if (!problem.isEmpty())
        return problem;
    return Messages::tr("The table file is %1.").arg(native(path));
}
