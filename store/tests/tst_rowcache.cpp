// Which rows the row cache knows where, without a table: blocks cut, split, held, waiting.
#include "rowcache.h"

#include <QTest>

namespace {

// Rows with the given rowids, each holding its rowid as its one value.
std::vector<RowCache::Row> rowsWith(const QList<qint64> &rowids)
{
    std::vector<RowCache::Row> rows;
    for (const qint64 rowid : rowids)
        rows.push_back({rowid, {rowid}, 0});
    return rows;
}

// The blocks as "low-high:rows", in order.
QStringList layout(const RowCache &cache)
{
    QStringList blocks;
    for (int b = 0; b < cache.blockCount(); ++b)
        blocks << QStringLiteral("%1-%2:%3")
                      .arg(cache.block(b).low)
                      .arg(cache.block(b).high)
                      .arg(cache.block(b).rows);
    return blocks;
}

// Rowid ranges that hold no row.
using Gaps = std::vector<std::pair<qint64, qint64>>;

constexpr qint64 page = RowCache::blockRows;
constexpr qint64 lowest = std::numeric_limits<qint64>::min();
constexpr qint64 highest = std::numeric_limits<qint64>::max();

} // namespace

class TestRowCache : public QObject {
    Q_OBJECT

private slots:
    void readableBlockAt_data();
    void readableBlockAt();
    void coverAllBut_data();
    void coverAllBut();
    void splitAndHold();
    void waitingAndFailed();
    void reopenTakesUpStoredRows_data();
    void reopenTakesUpStoredRows();
    void rowsStoredByAnotherProgramFollow_data();
    void rowsStoredByAnotherProgramFollow();
    void heldRowsTurnStaleUntilReadAgain();
    void heldLastBlockKeepsItsRowsAsRowsFollow();
    void positionOfAKey_data();
    void positionOfAKey();
    void recountedBlock();
};

void TestRowCache::readableBlockAt_data()
{
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("block"); // "" when the block must be split by counting first

    QTest::newRow("small") << qint64(1) << qint64(10) << qint64(10) << qint64(3) << "1-10:10";
    QTest::newRow("small with holes")
        << qint64(1) << qint64(900) << qint64(300) << qint64(299) << "1-900:300";
    QTest::newRow("dense, first page") << qint64(1) << qint64(10000000) << qint64(10000000)
                                       << qint64(0) << QStringLiteral("1-%1:%1").arg(page);
    QTest::newRow("dense, middle")
        << qint64(1) << qint64(10000000) << qint64(10000000) << qint64(5000000)
        << QStringLiteral("%1-%2:%3")
               .arg(5000000 - 5000000 % page + 1)
               .arg(5000000 - 5000000 % page + page)
               .arg(page);
    QTest::newRow("dense, last row")
        << qint64(1) << qint64(1000) << qint64(1000) << qint64(999)
        << QStringLiteral("%1-1000:%2").arg(1000 - 1000 % page + 1).arg(1000 % page);
    QTest::newRow("dense at the lowest rowids")
        << lowest << lowest + 999 << qint64(1000) << qint64(0)
        << QStringLiteral("%1-%2:%3").arg(lowest).arg(lowest + page - 1).arg(page);
    QTest::newRow("dense at the highest rowids")
        << highest - 999 << highest << qint64(1000) << qint64(999)
        << QStringLiteral("%1-%2:%3")
               .arg(highest - 999 + (1000 - 1000 % page))
               .arg(highest)
               .arg(1000 % page);
    QTest::newRow("spread over every rowid")
        << lowest << highest << qint64(1000) << qint64(500) << "";
    QTest::newRow("one far row") << qint64(1) << qint64(100000000000) << qint64(1001)
                                 << qint64(1000) << "";
    QTest::newRow("beyond the rows") << qint64(1) << qint64(10) << qint64(10) << qint64(10) << "";
}

void TestRowCache::readableBlockAt()
{
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(qint64, rows);
    QFETCH(qint64, position);
    QFETCH(QString, block);
    RowCache cache;
    cache.cover(low, high, rows);
    const int index = cache.readableBlockAt(position);
    QCOMPARE(index < 0 ? QString() : layout(cache).at(index), block);
    // Cutting never changes where the rows are.
    QCOMPARE(cache.rowCount(), rows);
    if (index >= 0) {
        QVERIFY(cache.startOf(index) <= position);
        QVERIFY(position < cache.startOf(index) + cache.block(index).rows);
    }
}

void TestRowCache::coverAllBut_data()
{
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    QTest::addColumn<Gaps>("gaps");
    QTest::addColumn<QStringList>("blocks");

    QTest::newRow("no gap") << qint64(1) << qint64(1000) << Gaps{} << QStringList{"1-1000:1000"};
    QTest::newRow("a rolled-back import") << qint64(1) << qint64(1000000) << Gaps{{1001, 600000}}
                                          << QStringList{"1-1000:1000", "600001-1000000:400000"};
    QTest::newRow("gaps side by side and one row between")
        << qint64(1) << qint64(100) << Gaps{{10, 19}, {20, 29}, {31, 99}}
        << QStringList{"1-9:9", "30-30:1", "100-100:1"};
    QTest::newRow("gaps at both ends")
        << qint64(1) << qint64(100) << Gaps{{1, 10}, {91, 100}} << QStringList{"11-90:80"};
    QTest::newRow("at the highest rowids")
        << highest - 999 << highest << Gaps{{highest - 899, highest - 1}}
        << QStringList{QStringLiteral("%1-%2:100").arg(highest - 999).arg(highest - 900),
                       QStringLiteral("%1-%1:1").arg(highest)};
}

void TestRowCache::coverAllBut()
{
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(Gaps, gaps);
    QFETCH(QStringList, blocks);
    RowCache cache;
    cache.coverAllBut(low, high, gaps);
    QCOMPARE(layout(cache), blocks);
    qint64 rows = 0;
    for (int b = 0; b < cache.blockCount(); ++b) {
        QVERIFY(cache.block(b).dense());
        rows += cache.block(b).rows;
    }
    QCOMPARE(cache.rowCount(), rows);
}

void TestRowCache::splitAndHold()
{
    // 1000 rows spread over rowids 1..10^11: counted in from the front, the rows come apart.
    RowCache cache;
    cache.cover(1, 100000000000, 1000);
    QCOMPARE(cache.firstUnsplit(), 0);
    cache.splitAt(0, 300, page); // the 257th row has rowid 300
    QCOMPARE(layout(cache), (QStringList{"1-299:256", "300-100000000000:744"}));
    QCOMPARE(cache.firstUnsplit(), 1);
    QCOMPARE(cache.blockAt(256), 1);
    QCOMPARE(cache.readableBlockAt(256), -1);
    cache.splitAt(1, 5000, 743); // from the back: the last row alone
    QCOMPARE(layout(cache), (QStringList{"1-299:256", "300-4999:743", "5000-100000000000:1"}));
    QCOMPARE(cache.readableBlockAt(999), 2);
    QCOMPARE(cache.firstUnsplit(), 1);

    // Held rows show; a block found with fewer rows than counted says by how many.
    QCOMPARE(cache.hold(2, rowsWith({100000000000})), qint64(0));
    QCOMPARE(cache.row(999)->rowid, qint64(100000000000));
    QVERIFY(!cache.row(0));
    QCOMPARE(cache.hold(0, rowsWith({1, 2, 3})), qint64(-253));
    QCOMPARE(cache.rowCount(), 747);
    QCOMPARE(cache.row(2)->rowid, qint64(3));
    QCOMPARE(cache.blockAt(3), 1);

    cache.removeRow(1);
    QCOMPARE(cache.row(1)->rowid, qint64(3));
    QCOMPARE(cache.rowCount(), 746);

    // Rows stored through the view follow the blocks.
    cache.append({100000000001, {qint64(7)}, 0});
    QCOMPARE(cache.rowCount(), 747);
    QCOMPARE(cache.row(746)->values.first().toLongLong(), qint64(7));

    // Only a few blocks are held; the least recently used are let go.
    RowCache big;
    big.cover(1, 100 * page, 100 * page);
    for (int b = 0; b < 40; ++b) {
        const int index = big.readableBlockAt(b * page);
        QList<qint64> rowids;
        for (qint64 r = 0; r < page; ++r)
            rowids << big.block(index).low + r;
        big.hold(index, rowsWith(rowids));
    }
    int held = 0;
    for (int b = 0; b < big.blockCount(); ++b)
        held += big.block(b).status == RowCache::Status::Held ? 1 : 0;
    QCOMPARE(held, int(RowCache::heldBlocks));
    QVERIFY(big.row(39 * page));
    QVERIFY(!big.row(0));
}

void TestRowCache::waitingAndFailed()
{
    RowCache cache;
    cache.cover(1, 3 * page, 3 * page);
    const int first = cache.readableBlockAt(0);
    const int last = cache.readableBlockAt(3 * page - 1);
    QCOMPARE(cache.nextRetry(), qint64(-1));
    cache.wait(first, 1200);
    cache.wait(last, 1000);
    QCOMPARE(cache.nextRetry(), qint64(1000));
    QCOMPARE(cache.due(999), std::vector<int>{});
    QCOMPARE(cache.due(1000), std::vector<int>{last});
    QCOMPARE(cache.due(5000), (std::vector<int>{first, last}));
    cache.fail(last); // failed for good: not retried
    QCOMPARE(cache.due(5000), std::vector<int>{first});
    QCOMPARE(cache.block(last).status, RowCache::Status::Failed);
    QVERIFY(!cache.row(3 * page - 1));
    QCOMPARE(cache.rowCount(), 3 * page); // never fewer rows
}

void TestRowCache::reopenTakesUpStoredRows_data()
{
    QTest::addColumn<qint64>("high"); // the table's rowids 1..high, all there
    QTest::addColumn<QList<qint64>>("stored");
    QTest::addColumn<bool>("reused");
    QTest::addColumn<QStringList>("blocks");
    QTest::newRow("next rowids") << qint64(10) << QList<qint64>{11, 12} << true
                                 << QStringList{"1-12:12"};
    QTest::newRow("a gap") << qint64(10) << QList<qint64>{20} << true
                           << QStringList{"1-10:10", "20-20:1"};
    QTest::newRow("below the last") << qint64(10) << QList<qint64>{5} << false << QStringList{};
    QTest::newRow("empty table") << qint64(0) << QList<qint64>{lowest} << true
                                 << QStringList{QStringLiteral("%1-%1:1").arg(lowest)};
}

void TestRowCache::reopenTakesUpStoredRows()
{
    QFETCH(qint64, high);
    QFETCH(QList<qint64>, stored);
    RowCache cache;
    cache.cover(1, high, high);
    for (const qint64 rowid : stored)
        cache.append({rowid, {rowid}, 0});
    const qint64 rows = cache.rowCount();
    QFETCH(bool, reused);
    QCOMPARE(cache.reopen(), reused);
    if (reused) {
        QTEST(layout(cache), "blocks");
        QCOMPARE(cache.rowCount(), rows);
    }
}

void TestRowCache::rowsStoredByAnotherProgramFollow_data()
{
    QTest::addColumn<qint64>("low"); // rows another program stored: keys low..high
    QTest::addColumn<qint64>("high");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<Gaps>("gaps");
    QTest::addColumn<QStringList>("blocks"); // after the table's 1-10, all there

    QTest::newRow("the next keys join the last block")
        << qint64(11) << qint64(13) << qint64(3) << Gaps{} << QStringList{"1-13:13"};
    QTest::newRow("a gap first") << qint64(20) << qint64(22) << qint64(3) << Gaps{}
                                 << QStringList{"1-10:10", "20-22:3"};
    QTest::newRow("not every key held")
        << qint64(11) << qint64(20) << qint64(4) << Gaps{} << QStringList{"1-10:10", "11-20:4"};
    QTest::newRow("more than a block")
        << qint64(11) << qint64(11 + page) << qint64(page + 1) << Gaps{}
        << QStringList{"1-10:10", QStringLiteral("11-%1:%2").arg(11 + page).arg(page + 1)};
    QTest::newRow("gaps found") << qint64(11) << qint64(1000) << qint64(0) << Gaps{{14, 899}}
                                << QStringList{"1-13:13", "900-1000:101"};
    QTest::newRow("none") << qint64(0) << qint64(0) << qint64(0) << Gaps{}
                          << QStringList{"1-10:10"};
}

// After another program wrote, the rows it stored past the last key known follow the blocks;
// the blocks known stay as they were.
void TestRowCache::rowsStoredByAnotherProgramFollow()
{
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(qint64, rows);
    QFETCH(Gaps, gaps);
    RowCache cache;
    cache.cover(1, 10, 10);
    QCOMPARE(cache.highestKey(), std::optional<qint64>(10));
    if (rows > 0 || !gaps.empty())
        cache.extend(low, high, rows, gaps);
    QTEST(layout(cache), "blocks");
    QCOMPARE(cache.rowCount(), cache.storedRows());
    QCOMPARE(cache.highestKey(), std::optional<qint64>(cache.block(cache.blockCount() - 1).high));
}

// Held rows another program may have changed still show, marked stale until they are read
// again; rows stored through the view count in the highest key.
void TestRowCache::heldRowsTurnStaleUntilReadAgain()
{
    RowCache cache;
    QCOMPARE(cache.highestKey(), std::nullopt);
    cache.cover(1, 3 * page, 3 * page);
    const int first = cache.readableBlockAt(0);
    cache.hold(first, rowsWith({1, 2, 3}));
    cache.append({5 * page, {5 * page}, 0});
    QCOMPARE(cache.highestKey(), std::optional<qint64>(5 * page));
    QVERIFY(cache.reopen());
    cache.markStale();
    for (int b = 0; b < cache.blockCount(); ++b)
        QCOMPARE(cache.block(b).stale, cache.block(b).status == RowCache::Status::Held);
    QVERIFY(cache.block(first).stale);
    QVERIFY(cache.row(0)); // still shown
    QCOMPARE(cache.row(0)->rowid, qint64(1));
    cache.hold(first, rowsWith({1, 2, 4}));
    QVERIFY(!cache.block(first).stale);
    QCOMPARE(cache.row(2)->rowid, qint64(4));
}

// Rows another program stored at the next keys after a held last block are read alone: the held
// rows stay shown without a read. Once both blocks are held they join at the next opening.
void TestRowCache::heldLastBlockKeepsItsRowsAsRowsFollow()
{
    RowCache cache;
    cache.cover(1, 10, 10);
    cache.hold(cache.readableBlockAt(0), rowsWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    cache.extend(11, 13, 3);
    QCOMPARE(layout(cache), (QStringList{"1-10:10", "11-13:3"}));
    QCOMPARE(cache.block(0).status, RowCache::Status::Held);
    QVERIFY(cache.row(9));
    QVERIFY(!cache.row(10));

    cache.append({14, {14}, 0}); // stored through the view
    QVERIFY(cache.reopen());
    QCOMPARE(layout(cache), (QStringList{"1-10:10", "11-14:4"}));
    QCOMPARE(cache.rowCount(), 14);
    cache.hold(cache.readableBlockAt(10), rowsWith({11, 12, 13, 14}));
    QVERIFY(cache.reopen());
    QCOMPARE(layout(cache), QStringList{"1-14:14"});
    for (qint64 position = 0; position < 14; ++position)
        QCOMPARE(cache.row(position)->rowid, position + 1);
}

void TestRowCache::positionOfAKey_data()
{
    QTest::addColumn<qint64>("rowid");
    QTest::addColumn<qint64>("position");

    // Blocks 1-299 (held: 1, 2, 3, 7), 300-4999 (744 rows, not read), 10000 stored through the
    // view.
    QTest::newRow("held") << qint64(7) << qint64(3);
    QTest::newRow("held block, not among its rows") << qint64(5) << qint64(-1);
    QTest::newRow("block not read: its first place") << qint64(4000) << qint64(4);
    QTest::newRow("below every block") << qint64(0) << qint64(-1);
    QTest::newRow("after every block") << qint64(5000) << qint64(-1);
    QTest::newRow("stored through the view") << qint64(10000) << qint64(748);
}

void TestRowCache::positionOfAKey()
{
    QFETCH(qint64, rowid);
    RowCache cache;
    cache.cover(1, 4999, 1000);
    cache.splitAt(0, 300, page);
    cache.hold(0, rowsWith({1, 2, 3, 7}));
    cache.append({10000, {qint64(10000)}, 0});
    QTEST(cache.positionOf(rowid), "position");
}

void TestRowCache::recountedBlock()
{
    // Counted afresh, a block is read again when next shown; left with no rows it is dropped.
    RowCache cache;
    cache.cover(1, 4999, 1000);
    cache.splitAt(0, 300, page);
    cache.hold(0, rowsWith({1, 2, 3}));
    cache.recountBlock(1, 12);
    QCOMPARE(layout(cache), (QStringList{"1-299:3", "300-4999:12"}));
    QCOMPARE(cache.rowCount(), 15);
    cache.recountBlock(0, 2);
    QCOMPARE(cache.block(0).status, RowCache::Status::Unread);
    QVERIFY(!cache.row(0));
    cache.recountBlock(1, 0);
    QCOMPARE(layout(cache), QStringList{"1-299:2"});
    QCOMPARE(cache.rowCount(), 2);
}

QTEST_APPLESS_MAIN(TestRowCache)
#include "tst_rowcache.moc"
