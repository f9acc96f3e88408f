#pragma once

#include "previousreading.h"
#include "readingsmodel.h"
#include "recording.h"

#include <QDate>
#include <QString>

// Stands in for the window's two display boxes; they start with the texts the window starts with.
struct Boxes : RecordingDisplay {
    QString edit4 = QStringLiteral("Edit4");
    QString edit3 = QStringLiteral("Edit3");
    void showPreviousReading(const QString &text) override { edit4 = text; }
    void showConsumption(const QString &text) override { edit3 = text; }
};

// The window's side of recording, without the window: the two queries it keeps from one
// recording to the next, its display boxes, and what the operator is shown.
struct Recorder {
    PreviousReadingQuery query2;
    ReadingsModel query1;
    Boxes boxes;
    QString error;       // the error box's message of the last recording
    QString explanation; // and the line the box adds after it, if any
    QDate readingDate{2004, 4, 1};
    QDate today{2026, 12, 15};

    // Records and returns "stored", "refused" or "error"; the message lands in `error`.
    QString record(const TableAddress &table, const QString &user, const QString &reading);
};
