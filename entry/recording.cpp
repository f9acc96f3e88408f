#include "recording.h"

#include "columns.h"
#include "integers.h"
#include "previousreading.h"
#include "readingsmodel.h"

RecordingResult recordReading(const TableAddress &table, const RecordingInput &input,
                              PreviousReadingQuery &lookup, ReadingsModel &rows,
                              RecordingDisplay &display)
{
    // Look up the user's previous reading and show it before anything can fail.
    lookup.close();
    lookup.setLookup(table, input.user);
    lookup.open();
    const QString previousText = lookup.fieldText(Column::ReadNum);
    display.showPreviousReading(previousText);

    // The new reading first, so its error wins when both texts are bad.
    const qint32 reading = toInt32(input.reading);
    if (lookup.rowCount() == 0) // the conversion of the empty text fails, and tells why
        throw Error(notAnInteger(previousText).message(),
                    Messages::tr("User '%1' has no reading in the table yet, and a first reading "
                                 "can't be recorded here: enter it with meter-table add-user ID "
                                 "READING, then record the later ones here.")
                        .arg(input.user));
    const qint32 previous = toInt32(previousText);
    if (reading < previous)
        return RecordingResult::Refused;

    // Query1 over the whole table again; what it shows already stays, with what changed.
    rows.reopen(table);

    rows.appendRecording();
    rows.setFieldText(Column::ID, input.user);
    rows.setFieldValue(Column::Dat1, input.readingDate);
    rows.setFieldText(Column::ReadNum, input.reading);
    rows.setFieldValue(Column::Dat2, input.today);
    // Exact in 64 bits: two 32-bit readings can be further apart than 32 bits hold.
    rows.setFieldValue(Column::UseNum, qint64(toInt32(input.reading)) - qint64(previous));
    // Stored only while the previous reading is still the user's greatest: another operator's
    // copy of the program may have recorded the same meter since the lookup.
    const Unchanged unchanged = lookup.unchanged();
    rows.post(&unchanged);

    display.showConsumption(rows.fieldText(Column::UseNum));
    return RecordingResult::Stored;
}
