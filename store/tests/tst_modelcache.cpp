// The live readings model's cache while recordings and other programs change the table: what it
// shows is what the table holds, and once it has read what is shown it does nothing more.
#include "readingsmodel.h"
#include "recorder.h"
#include "tablefixture.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// Every row the model shows, "ID|ReadNum" each, read through data() as a grid scrolled through
// them would.
QStringList shownRows(ReadingsModel &model)
{
    QCoreApplication::processEvents(); // let the model settle the counts it corrected
    for (int row = 0; row < model.rowCount(); ++row)
        model.data(model.index(row, 0));
    QCoreApplication::processEvents();
    QStringList rows;
    const int id = model.columns().indexOf("ID");
    const int readNum = model.columns().indexOf("ReadNum");
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.data(model.index(row, id)).toString() + "|" +
                    model.data(model.index(row, readNum)).toString();
    return rows;
}

} // namespace

class TestModelCache : public QObject {
    Q_OBJECT

private slots:
    void readQueuedBeforeARecordingIsDropped();
};

void TestModelCache::readQueuedBeforeARecordingIsDropped()
{
    TableFixture table;
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    Recorder r;
    QCOMPARE(r.record(table.address(), "U1", "5"), QStringLiteral("stored"));
    QCOMPARE(r.query1.rowCount(), 2001);

    // Another program deletes a row among the first ones. The grid reads them, finds one fewer
    // than it counted, and queues the change of its count until the view is done painting.
    table.exec("DELETE FROM readings WHERE rowid = 5");
    r.query1.data(r.query1.index(0, 0));
    // Before that, a recording opens the model afresh, counting the table as it now is.
    QCOMPARE(r.record(table.address(), "U2", "7"), QStringLiteral("stored"));
    QCOMPARE(r.query1.rowCount(), 2001);
    QCoreApplication::processEvents();
    QCOMPARE(r.query1.rowCount(), 2001);
    QTRY_COMPARE(shownRows(r.query1),
                 table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"));
}

QTEST_GUILESS_MAIN(TestModelCache)
#include "tst_modelcache.moc"
