/*
 * Runs one recording against a table and turns its result, or the Error it throws, into a word a
 * test can compare.
 */
#include "recorder.h"

#include "error.h"

QString Recorder::record(const TableAddress &table, const QString &user, const QString &reading)
{
    // Cleared first, so a message from an earlier failure can't pass for this recording's.
    error.clear();
    explanation.clear();
    try {
        const RecordingResult result =
            recordReading(table, {user, reading, readingDate, today}, query2, query1, boxes);
        return result == RecordingResult::Stored ? QStringLiteral("stored")
                                                 : QStringLiteral("refused");
    } catch (const Error &e) {
        error = e.message();
        explanation = e.explanation();
        return QStringLiteral("error");
    }
}
