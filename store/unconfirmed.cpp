/*
 * Keeps a JSON list of recordings on disk, shared by all tables and by every copy of the program
 * the desk user runs. Nothing is cached: all() and ofUser() read the file anew, while add() and
 * remove() go through changeEntries(), which locks, reads, changes and writes in that order.
 * Readers take no lock; the new file is renamed into place, so they never meet a half-written
 * list. Failures reach the caller as an Error that begins with the file's path.
 */
#include "unconfirmed.h"

#include "error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <functional>

namespace {

const QString fileName = QStringLiteral("unconfirmed-recordings.json");

Error fileError(const QString &what)
{
    return Error(QStringLiteral("%1: %2").arg(UnconfirmedRecordings::filePath(), what));
}

// Every entry of the file, of every table; an absent file holds none.
QJsonArray readEntries()
{
    QFile file(UnconfirmedRecordings::filePath());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(file.errorString());
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    // A damaged file throws and does not count as empty, because changeEntries() would otherwise
    // write a new list over it and lose the old entries. {"recordings": 5} parses, but is refused
    // too, as its value is no list.
    if (parsed.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QLatin1String("recordings")).isArray())
        throw fileError(Messages::tr("not a list of unconfirmed recordings (%1)")
                            .arg(parsed.error != QJsonParseError::NoError
                                     ? parsed.errorString()
                                     : Messages::tr("no \"recordings\" list")));
    return document.object().value(QLatin1String("recordings")).toArray();
}

// Replaces the file whole, synced to the disk before it takes the old one's place; removes it
// when no entry is left.
void writeEntries(const QJsonArray &entries)
{
    const QString path = UnconfirmedRecordings::filePath();
    if (entries.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw fileError(Messages::tr("cannot be removed"));
        return;
    }
    QSaveFile file(path);
    QJsonObject document;
    document.insert(QLatin1String("recordings"), entries);
    // The old file stands until commit() succeeds, so a full disk costs the new change but not the
    // entries kept before it.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(document).toJson()) < 0 ||
        !file.commit())
        throw fileError(file.errorString());
}

// Runs a change of the file while no other copy of the program changes it.
void changeEntries(const std::function<void(QJsonArray &)> &change)
{
    const QString path = UnconfirmedRecordings::filePath();
    // The folder has to exist before the lock file can be created in it; mkpath() also succeeds
    // when it is already there.
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw fileError(Messages::tr("its folder cannot be made"));
    // The lock is a file of its own because the list itself is replaced or removed by a change.
    // The destructor releases it, also when a step below throws.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Waits up to 10 seconds, and the calling thread is blocked meanwhile.
    if (!lock.tryLock(10000))
        throw fileError(Messages::tr("another copy of the program keeps it locked"));
    // Read only once the lock is held: with a list read earlier, an entry added by another copy in
    // between would be overwritten.
    QJsonArray entries = readEntries();
    change(entries);
    writeEntries(entries);
}

QString text(qint64 number)
{
    return QString::number(number);
}

} // namespace

// The digest is taken of the exact text, so two strings that differ by a single space count as
// different tables even if they lead to the same one.
UnconfirmedRecordings::UnconfirmedRecordings(const QString &connection)
    : m_table(QString::fromLatin1(
          QCryptographicHash::hash(connection.toUtf8(), QCryptographicHash::Sha256).toHex()))
{
}

QString UnconfirmedRecordings::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QLatin1Char('/') + fileName;
}

bool UnconfirmedRecordings::anyKept()
{
    // Existence is enough, because writeEntries() removes the file along with its last entry.
    return QFile::exists(filePath());
}

QVector<UnconfirmedRecording> UnconfirmedRecordings::all() const
{
    QVector<UnconfirmedRecording> kept;
    for (const QJsonValue &value : readEntries()) {
        const QJsonObject entry = value.toObject();
        // Entries of other tables are skipped before their numbers are read, so a bad one among
        // them does not stop this table's.
        if (entry.value(QLatin1String("table")).toString() != m_table)
            continue;
        UnconfirmedRecording recording;
        recording.user = entry.value(QLatin1String("user")).toString();
        const QJsonValue reading = entry.value(QLatin1String("reading"));
        if (!reading.isNull())
            recording.reading = reading.toString().toLongLong();
        bool keyRead = false;
        bool transactionRead = false;
        recording.key = entry.value(QLatin1String("key")).toString().toLongLong(&keyRead);
        recording.transaction =
            entry.value(QLatin1String("transaction")).toString().toLongLong(&transactionRead);
        // One unreadable entry fails the whole call. Leaving it out would hide a recording that
        // has yet to be asked about.
        if (!keyRead || !transactionRead)
            throw fileError(Messages::tr("an entry without its key or transaction"));
        kept << recording;
    }
    return kept;
}

QVector<UnconfirmedRecording> UnconfirmedRecordings::ofUser(const QString &user) const
{
    QVector<UnconfirmedRecording> kept;
    for (const UnconfirmedRecording &recording : all())
        if (recording.user == user)
            kept << recording;
    return kept;
}

// Duplicates are not looked for: the same recording added twice is kept twice, and remove() takes
// out both.
void UnconfirmedRecordings::add(const UnconfirmedRecording &recording)
{
    changeEntries([&](QJsonArray &entries) {
        QJsonObject entry;
        entry.insert(QLatin1String("table"), m_table);
        entry.insert(QLatin1String("user"), recording.user);
        // 64-bit numbers as text: JSON's numbers are doubles.
        entry.insert(QLatin1String("reading"), recording.reading.isNull()
                                                   ? QJsonValue()
                                                   : QJsonValue(recording.reading.toString()));
        entry.insert(QLatin1String("key"), text(recording.key));
        entry.insert(QLatin1String("transaction"), text(recording.transaction));
        entry.insert(QLatin1String("since"),
                     QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
        entries.append(entry);
    });
}

void UnconfirmedRecordings::remove(const UnconfirmedRecording &recording)
{
    changeEntries([&](QJsonArray &entries) {
        // Goes backwards because removeAt() moves the later entries down, and a forward loop would
        // step over the one after each removal.
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QJsonObject entry = entries.at(i).toObject();
            if (entry.value(QLatin1String("table")).toString() == m_table &&
                entry.value(QLatin1String("user")).toString() == recording.user &&
                entry.value(QLatin1String("key")).toString() == text(recording.key) &&
                entry.value(QLatin1String("transaction")).toString() == text(recording.transaction))
                entries.removeAt(i);
        }
    });
}
