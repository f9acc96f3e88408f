/*
 * Puts a layer between SQLite and its default file system that passes calls on to the real files
 * while recording what has not been synced. vfsOpen ties each named file to an Inode; writes and
 * truncations queue there, fileSync folds them into its synced content, and crash() rebuilds the
 * files on disk from that content and whatever is still queued. Writes, truncations, syncs and
 * deletes first ask powered(), which counts them and refuses them once the power is cut. All of
 * this shares the one global `state`, which the constructor makes and the destructor frees, so
 * every connection must open and close within the PowerCutVfs object's life.
 */
#include "powercutvfs.h"

#include <QFile>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A change made since the file's last sync: a write, or a truncation to `size`.
struct Change {
    // Tells which fields count: a truncation uses only `size`, a write only `offset` and `bytes`.
    bool truncation = false;
    qint64 offset = 0;
    QByteArray bytes;
    qint64 size = 0;
};

// One file's content, wherever its name points now.
struct Inode {
    QByteArray synced;           // what a restart finds for certain
    std::vector<Change> pending; // since the last sync: each kept, lost or torn by a power cut
};

// A name in the folder: the file it points to on the disk (as of the folder's last sync) and
// the one it points to now. -1 is no file.
struct Entry {
    // A file made but not yet in a synced folder is {-1, 3}; one deleted but not yet synced is {3,
    // -1}, and a crash brings it back.
    int durable = -1;
    int current = -1;
};

// Lives in raw memory that SQLite allocates, szOsFile bytes long, with the real layer's file
// object right behind it. `base` must stay first, since fileOf() casts SQLite's pointer straight
// to this type. No constructor or destructor runs here, so vfsOpen sets every field and fileClose
// deletes `path`. An `inode` of -1 marks a file whose changes are not recorded.
struct File {
    sqlite3_file base;
    sqlite3_file *real;
    std::string *path;
    int inode;
    bool syncsFolder; // a journal made by this open: its first sync syncs the folder too
};

// SQLite keeps pointers to `vfs` and `methods`, so this object must not move or go away while they
// are registered or in use. Entries refer to inodes by number, and an inode stays in its map after
// its name is deleted, because `durable` may still lead to it.
struct State {
    sqlite3_vfs *real = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
    std::map<std::string, Entry> entries;
    std::map<int, Inode> inodes;
    int nextInode = 0;
    qint64 changes = 0;
    qint64 kept = 0, lost = 0, torn = 0, namesUndone = 0; // over every crash so far
    qint64 cutAt = 0;
    bool cut = false;
};

State *state = nullptr;

constexpr qint64 sectorSize = 512;

QByteArray readWhole(const std::string &path)
{
    QFile file(QFile::decodeName(path.c_str()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes between the old end and a write beyond it become zeros: 50 bytes written at 200 to a
// 100-byte image make it 250 long, with 100 to 199 zero.
void apply(QByteArray &image, const Change &change)
{
    if (change.truncation) {
        image.resize(change.size, '\0');
        return;
    }
    if (image.size() < change.offset + change.bytes.size())
        image.resize(change.offset + change.bytes.size(), '\0');
    std::memcpy(image.data() + change.offset, change.bytes.constData(),
                size_t(change.bytes.size()));
}

// Whether the power is still on for one more change; counts it.
bool powered()
{
    if (state->cut)
        return false;
    ++state->changes;
    // The change that reaches the limit is counted but refused; later ones are refused without
    // being counted.
    if (state->cutAt > 0 && state->changes >= state->cutAt) {
        state->cut = true;
        return false;
    }
    return true;
}

// Treats all names as lying in one folder: every creation and deletion so far becomes durable
// together.
void syncFolder()
{
    for (auto &[name, entry] : state->entries)
        entry.durable = entry.current;
}

File *fileOf(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

// Works after the cut too, so that connections can be closed before crash(). Closing syncs
// nothing: the inode keeps its pending changes, and a later open of the same name carries on with
// them.
int fileClose(sqlite3_file *f)
{
    File *file = fileOf(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    delete file->path;
    file->path = nullptr;
    return rc;
}

// Reads come from the real file, which already holds the unsynced writes, just as a running system
// would show them.
int fileRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    if (state->cut)
        return SQLITE_IOERR_READ;
    File *file = fileOf(f);
    return file->real->pMethods->xRead(file->real, buffer, amount, offset);
}

int fileWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (!powered())
        return SQLITE_IOERR_WRITE;
    File *file = fileOf(f);
    const int rc = file->real->pMethods->xWrite(file->real, buffer, amount, offset);
    // Recorded only once the real write has succeeded. The bytes are copied, since SQLite's buffer
    // is only good for the length of this call.
    if (rc == SQLITE_OK && file->inode >= 0) {
        Change change;
        change.offset = offset;
        change.bytes = QByteArray(static_cast<const char *>(buffer), amount);
        state->inodes[file->inode].pending.push_back(std::move(change));
    }
    return rc;
}

int fileTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    if (!powered())
        return SQLITE_IOERR_TRUNCATE;
    File *file = fileOf(f);
    const int rc = file->real->pMethods->xTruncate(file->real, size);
    if (rc == SQLITE_OK && file->inode >= 0) {
        Change change;
        change.truncation = true;
        change.size = size;
        state->inodes[file->inode].pending.push_back(std::move(change));
    }
    return rc;
}

int fileSync(sqlite3_file *f, int flags)
{
    if (!powered())
        return SQLITE_IOERR_FSYNC;
    File *file = fileOf(f);
    const int rc = file->real->pMethods->xSync(file->real, flags);
    if (rc == SQLITE_OK && file->inode >= 0) {
        Inode &inode = state->inodes[file->inode];
        // Replayed in the order they were made, since later writes may overlap earlier ones. A
        // sync refused by the cut never gets here, so its changes stay pending.
        for (const Change &change : inode.pending)
            apply(inode.synced, change);
        inode.pending.clear();
        // Without this, a synced journal's name could still be missing from the durable entries,
        // and crash() would remove the very file needed for the rollback.
        if (file->syncsFolder) {
            syncFolder();
            file->syncsFolder = false;
        }
    }
    return rc;
}

int fileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    File *file = fileOf(f);
    return file->real->pMethods->xFileSize(file->real, size);
}

// Locks change no content, so they are neither counted nor refused after the cut.
int fileLock(sqlite3_file *f, int level)
{
    File *file = fileOf(f);
    return file->real->pMethods->xLock(file->real, level);
}

int fileUnlock(sqlite3_file *f, int level)
{
    File *file = fileOf(f);
    return file->real->pMethods->xUnlock(file->real, level);
}

int fileCheckReservedLock(sqlite3_file *f, int *out)
{
    File *file = fileOf(f);
    return file->real->pMethods->xCheckReservedLock(file->real, out);
}

int fileControl(sqlite3_file *f, int op, void *arg)
{
    File *file = fileOf(f);
    return file->real->pMethods->xFileControl(file->real, op, arg);
}

int fileSectorSize(sqlite3_file *f)
{
    File *file = fileOf(f);
    return file->real->pMethods->xSectorSize(file->real);
}

int fileDeviceCharacteristics(sqlite3_file *f)
{
    File *file = fileOf(f);
    return file->real->pMethods->xDeviceCharacteristics(file->real);
}

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = fileOf(f);
    // SQLite calls xClose only when pMethods is set, so it stays null until the real open has
    // succeeded.
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->path = nullptr;
    file->inode = -1;
    file->syncsFolder = false;
    if (state->cut)
        return SQLITE_CANTOPEN;

    // Files without a name are SQLite's own temporary ones: a restart never looks at them.
    int existed = 0;
    // Asked before xOpen, which may create the file and so hide that it is new.
    if (name)
        state->real->xAccess(state->real, name, SQLITE_ACCESS_EXISTS, &existed);
    const int rc = state->real->xOpen(state->real, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    file->base.pMethods = &state->methods;
    if (!name)
        return rc;

    file->path = new std::string(name);
    Entry &entry = state->entries[*file->path];
    // A new inode is needed for a name not met before, deleted since, or no longer on the disk.
    // Otherwise the current one is reused, with its pending changes.
    if (entry.current < 0 || !existed) {
        const int inode = state->nextInode++;
        if (existed) {
            // Met for the first time: as it is on the disk now, before anything was written.
            state->inodes[inode].synced = readWhole(*file->path);
            entry.durable = inode;
        }
        entry.current = inode;
        // Makes sure the inode is in the map. For a new file its synced content is empty and
        // `durable` is left alone: a journal deleted and made again before a folder sync may be
        // {3, 5}, and a crash then restores inode 3.
        state->inodes[inode];
    }
    file->inode = entry.current;
    file->syncsFolder = (flags & SQLITE_OPEN_CREATE) && (flags & SQLITE_OPEN_MAIN_JOURNAL);
    return rc;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncFolderToo)
{
    if (!powered())
        return SQLITE_IOERR_DELETE;
    const int rc = state->real->xDelete(state->real, name, syncFolderToo);
    if (rc == SQLITE_OK) {
        // Only the name goes. Until the folder is synced, `durable` still leads to the old
        // content.
        state->entries[name].current = -1;
        if (syncFolderToo & 1)
            syncFolder();
    }
    return rc;
}

// This and the functions below hand the call to the real layer, passing `state->real` instead of
// their own first argument, because the real functions expect their own sqlite3_vfs.
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return state->real->xAccess(state->real, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return state->real->xFullPathname(state->real, name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return state->real->xDlOpen(state->real, name);
}
void vfsDlError(sqlite3_vfs *, int size, char *out)
{
    state->real->xDlError(state->real, size, out);
}
// Returns a pointer to a function, which is the type SQLite declares for xDlSym.
void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return state->real->xDlSym(state->real, handle, symbol);
}
void vfsDlClose(sqlite3_vfs *, void *handle)
{
    state->real->xDlClose(state->real, handle);
}
int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return state->real->xRandomness(state->real, size, out);
}
int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return state->real->xSleep(state->real, microseconds);
}
int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return state->real->xCurrentTime(state->real, out);
}
int vfsGetLastError(sqlite3_vfs *, int size, char *out)
{
    return state->real->xGetLastError(state->real, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return state->real->xCurrentTimeInt64(state->real, out);
}

// What a restart finds of a file: its synced content, then each later change kept, lost, or
// (a write) torn, with every sector of it kept or lost on its own.
QByteArray afterPowerCut(const Inode &inode, QRandomGenerator &random, int &kept, int &lost,
                         int &torn)
{
    QByteArray image = inode.synced;
    for (const Change &change : inode.pending) {
        // 0 keeps the change, 1 loses it and 2 tears it; a truncation can't be torn, so 2 loses it
        // as well. Each change draws its own fate, so a later one may survive an earlier one that
        // was lost, as when a disk reorders its writes.
        const int fate = int(random.bounded(3));
        if (fate == 1 || (fate == 2 && change.truncation)) {
            ++lost;
            continue;
        }
        if (fate == 0) {
            ++kept;
            apply(image, change);
            continue;
        }
        ++torn;
        const qint64 end = change.offset + change.bytes.size();
        // Starts at the sector boundary at or before the write. For 1000 bytes at offset 700 the
        // sectors begin at 512, 1024 and 1536, and the pieces are 700 to 1024, 1024 to 1536 and
        // 1536 to 1700.
        for (qint64 sector = change.offset / sectorSize * sectorSize; sector < end;
             sector += sectorSize) {
            if (random.bounded(2) == 0)
                continue;
            const qint64 from = std::max(sector, change.offset);
            const qint64 to = std::min(sector + sectorSize, end);
            Change part;
            part.offset = from;
            part.bytes = change.bytes.mid(from - change.offset, to - from);
            apply(image, part);
        }
    }
    return image;
}

} // namespace

PowerCutVfs::PowerCutVfs()
{
    Q_ASSERT(!state);
    state = new State;
    // Must come before the registration below, or it would find this layer itself and every call
    // would recurse.
    state->real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs &vfs = state->vfs;
    // Version 2 of the structure is the one that adds xCurrentTimeInt64.
    vfs.iVersion = 2;
    // Room for both file objects in the single block SQLite allocates; vfsOpen puts the real one
    // directly after File.
    vfs.szOsFile = int(sizeof(File)) + state->real->szOsFile;
    vfs.mxPathname = state->real->mxPathname;
    vfs.zName = "powercut";
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;

    sqlite3_io_methods &methods = state->methods;
    methods.iVersion = 1; // no shared memory and no memory mapping: a rollback journal only
    methods.xClose = fileClose;
    methods.xRead = fileRead;
    methods.xWrite = fileWrite;
    methods.xTruncate = fileTruncate;
    methods.xSync = fileSync;
    methods.xFileSize = fileSize;
    methods.xLock = fileLock;
    methods.xUnlock = fileUnlock;
    methods.xCheckReservedLock = fileCheckReservedLock;
    methods.xFileControl = fileControl;
    methods.xSectorSize = fileSectorSize;
    methods.xDeviceCharacteristics = fileDeviceCharacteristics;

    sqlite3_vfs_register(&vfs, 1); // the default: every connection opened from now uses it
}

PowerCutVfs::~PowerCutVfs()
{
    // The real layer becomes the default again first, then this one leaves SQLite's list, and only
    // then is the memory that the list pointed to freed.
    sqlite3_vfs_register(state->real, 1);
    sqlite3_vfs_unregister(&state->vfs);
    delete state;
    state = nullptr;
}

void PowerCutVfs::cutAfter(qint64 count)
{
    // Counted from the changes so far: after 40 changes, cutAfter(3) sets 43, so two more succeed
    // and the third fails.
    state->cutAt = count > 0 ? state->changes + count : 0;
}

bool PowerCutVfs::isCut() const
{
    return state->cut;
}

qint64 PowerCutVfs::changes() const
{
    return state->changes;
}

QString PowerCutVfs::crash(QRandomGenerator &random)
{
    int kept = 0, lost = 0, torn = 0, namesUndone = 0;
    std::map<int, Inode> inodes;
    std::map<std::string, Entry> entries;
    // The map is walked in name order, so the same recorded changes and the same generator state
    // give the same result.
    for (const auto &[name, entry] : state->entries) {
        const QString path = QFile::decodeName(name.c_str());
        if (entry.durable != entry.current)
            ++namesUndone;
        // The name never became durable, so the restart finds no such file. It is left out of the
        // new entries too, and a later open treats it as new.
        if (entry.durable < 0) {
            QFile::remove(path);
            continue;
        }
        const QByteArray image =
            afterPowerCut(state->inodes[entry.durable], random, kept, lost, torn);
        // Written through Qt, not through SQLite's layer, so this is neither counted nor stopped
        // by the cut.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(image) != image.size())
            qFatal("power-cut test: cannot write %s", name.c_str());
        file.close();
        // Surviving files are numbered afresh from 0. What was just written becomes their synced
        // content with nothing pending, so a second crash right away would change nothing.
        const int inode = int(inodes.size());
        inodes[inode].synced = image;
        entries[name] = {inode, inode};
    }
    state->inodes = std::move(inodes);
    state->entries = std::move(entries);
    state->nextInode = int(state->inodes.size());
    state->cut = false;
    // The next cut has to be set again with cutAfter(); the count of changes runs on across
    // crashes.
    state->cutAt = 0;
    state->kept += kept;
    state->lost += lost;
    state->torn += torn;
    state->namesUndone += namesUndone;
    return QStringLiteral("%1 changes kept, %2 lost, %3 torn, %4 names undone")
        .arg(kept)
        .arg(lost)
        .arg(torn)
        .arg(namesUndone);
}

QString PowerCutVfs::totals() const
{
    return QStringLiteral(
               "unsynced changes at the cuts: %1 kept, %2 lost, %3 torn; %4 names undone")
        .arg(state->kept)
        .arg(state->lost)
        .arg(state->torn)
        .arg(state->namesUndone);
}
