#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tableaddress.h"

class TableFixture;

// What the recorder program (recorder_main.cpp) printed for one recording.
struct Outcome {
    QString kind; // "stored", "refused" or "error"
    QString user;
    qint64 reading = 0;
    QString detail; // the consumption shown, or the error message
};

// The complete lines of a recorder's output; a line cut off by a kill is not one.
QList<Outcome> parseOutcomes(const QByteArray &output);

// Arguments that start a recorder recording `count` readings for `users`.
QStringList recordArguments(const TableAddress &table, int writer, int count,
                            const QStringList &users);

// The recorder program, built beside the tests.
// It takes the table as a path, or as "server:" and a connection string.
QString recorderTarget(const TableAddress &table);
QString recorderProgram();

// Another program holding a lock on the table until release() or destruction.
class LockHolder {
public:
    LockHolder(const TableAddress &table, const QString &mode); // "exclusive" or "reserved"
    ~LockHolder();
    bool isLocked() const { return m_locked; }
    void release();

private:
    QProcess m_process;
    bool m_locked = false;
};

// What a check of the table after recordings found.
struct TableCheck {
    int rows = 0;       // rows in the table
    int reported = 0;   // rows reported stored, each found exactly once as reported
    QStringList faults; // empty when all is well
};

// Checks a table after recordings: SQLite's integrity check passes (on a file), every row reported
// stored is there exactly once with the consumption that was shown, and every row of a recorded
// user is whole: its consumption is its reading minus the user's row before it, and its dates are
// the recorder's.
TableCheck checkTable(const TableFixture &table, const QList<Outcome> &stored);
