#pragma once

#include "tableaddress.h"

#include <QDate>
#include <QString>

class PreviousReadingQuery;
class ReadingsModel;

// The refusal of a reading lower than the user's previous one.
inline const QString lowerReadingMessage = QStringLiteral("读表错误!请查正");

struct RecordingInput {
    QString user;      // taken unchanged: neither trimmed nor checked
    QString reading;   // converted by the integer rule, stored as typed
    QDate readingDate; // only the date part is used
    QDate today;
};

// Where the recording shows what it found and what it stored.
class RecordingDisplay {
public:
    virtual ~RecordingDisplay() = default;
    virtual void showPreviousReading(const QString &text) = 0; // before any check
    virtual void showConsumption(const QString &text) = 0;     // only once the row is stored
};

enum class RecordingResult { Stored, Refused };

// Records one meter reading into the readings table at `table`: looks up the user's previous
// reading on `lookup`, refuses a lower reading (nothing stored), else appends the row through
// `rows` and reads its consumption back. Failures throw Error with the operator's message; a
// failure after the row was appended leaves it unposted in `rows`, where nothing but recording
// it again stores it.
RecordingResult recordReading(const TableAddress &table, const RecordingInput &input,
                              PreviousReadingQuery &lookup, ReadingsModel &rows,
                              RecordingDisplay &display);
