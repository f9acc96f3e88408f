#pragma once

#include <QRandomGenerator>
#include <QString>

// An SQLite file system layer for power-cut tests, installed as the process's default beneath
// every connection (Qt's driver included). Writes reach the real files at once, but it keeps
// what a disk would lose on a power cut: each file's content as of its last sync, the writes
// and truncations since, and the directory entries made or removed since the folder was last
// synced. At a chosen write it cuts the power: from then on every write, sync and delete fails
// as it would in a machine going down, and crash() then leaves the files as the disk could have
// them after a restart, each write since its file's last sync kept, dropped, or torn sector by
// sector at random.
//
// To be used from one thread; one instance per process.
class PowerCutVfs {
public:
    PowerCutVfs();
    ~PowerCutVfs();
    PowerCutVfs(const PowerCutVfs &) = delete;
    PowerCutVfs &operator=(const PowerCutVfs &) = delete;

    // Cuts the power at the `count`th change to a disk from now (a write, truncation, sync or
    // delete); that change does not happen. 0 never cuts.
    void cutAfter(qint64 count);
    bool isCut() const;

    // After the power cut, with every connection closed: leaves each file as the restart finds
    // it, and turns the power back on. Returns what it did, for the test's log.
    QString crash(QRandomGenerator &random);

    // Changes to disks seen so far (writes, truncations, syncs, deletes).
    qint64 changes() const;
    // What the crashes so far did to the changes not yet synced.
    QString totals() const;
};
