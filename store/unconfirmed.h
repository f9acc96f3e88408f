#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

// A recording whose commit reached the server without an answer, and that could not be looked
// for yet.
struct UnconfirmedRecording {
    QString user;
    QVariant reading;       // the ReadNum stored
    qint64 key = 0;         // the RowKey the server handed out for it
    qint64 transaction = 0; // the server's id of the transaction that stored it
    bool operator==(const UnconfirmedRecording &other) const
    {
        return user == other.user && key == other.key && transaction == other.transaction;
    }
};

// The recordings that a desk's server did not confirm, kept in the desk's local application
// data until the server has been asked whether each was stored: the one piece of state this
// program keeps beside the readings table. They outlive a restart, so that recording the same
// reading again after one never stores it twice. Each belongs to the server and table named by
// one connection string; the file holds a digest of that string, never the string itself.
//
// Two copies of the program at one desk may use the file at the same time; every change is
// written whole, to the disk, before it returns.
class UnconfirmedRecordings {
public:
    explicit UnconfirmedRecordings(const QString &connection);

    // The file, in the desk user's local application data.
    static QString filePath();
    // Whether any recording is kept, for any table: the file is there.
    static bool anyKept();

    // The recordings kept for this table; throws Error naming the file when it can't be read.
    QVector<UnconfirmedRecording> all() const;
    QVector<UnconfirmedRecording> ofUser(const QString &user) const;
    // Keeps one more; throws Error naming the file when it can't be written.
    void add(const UnconfirmedRecording &recording);
    // Forgets one (the file goes once none is left); throws Error as add().
    void remove(const UnconfirmedRecording &recording);

private:
    QString m_table; // the digest of the connection string
};
