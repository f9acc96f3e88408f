#include "sqliteguard.h"

#include <QtGlobal>

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr char layerName[] = "meter-entry";

// Every table file opened through the layer in this process (SQLite's full path names). Only
// grows: a process opens a handful of tables, and a name once a table's stays its own.
std::mutex tablesMutex;
std::set<std::string> &tables()
{
    static std::set<std::string> names;
    return names;
}

thread_local GuardRefusal lastRefusal;

sqlite3_vfs layer{};

// The VFS beneath: the process's default at the time of the call (SQLite's own, or one a test
// installed beneath the program).
sqlite3_vfs *below()
{
    return sqlite3_vfs_find(nullptr);
}

bool isTable(const char *name)
{
    const std::lock_guard<std::mutex> lock(tablesMutex);
    return tables().count(name) > 0;
}

// Whether `name` is a table's name with one of `suffixes` after it.
bool isTableWith(const char *name, std::initializer_list<const char *> suffixes)
{
    const std::string text(name);
    for (const char *suffix : suffixes) {
        const std::size_t length = std::strlen(suffix);
        if (text.size() > length && text.compare(text.size() - length, length, suffix) == 0 &&
            isTable(text.substr(0, text.size() - length).c_str()))
            return true;
    }
    return false;
}

int refuse(GuardRefusal::Kind kind, const char *name, int code)
{
    lastRefusal = GuardRefusal{kind, QString::fromUtf8(name ? name : "")};
    return code;
}

quint32 bigEndian32(const unsigned char *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 |
           quint32(bytes[3]);
}

// The super-journal a rollback journal names, read as SQLite reads it (the journal's last 16
// bytes: the name's length, its checksum and the journal magic, the name before them); empty
// when it names none. Reads the file already open, so what is checked is what SQLite reads.
std::string superJournalOf(sqlite3_file *journal, int longest)
{
    static const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    sqlite3_int64 size = 0;
    if (journal->pMethods->xFileSize(journal, &size) != SQLITE_OK || size < 16)
        return {};
    unsigned char tail[16];
    if (journal->pMethods->xRead(journal, tail, 16, size - 16) != SQLITE_OK ||
        std::memcmp(tail + 8, magic, 8) != 0)
        return {};
    const quint32 length = bigEndian32(tail);
    if (length == 0 || sqlite3_int64(length) > size - 16 || length > quint32(longest))
        return {};
    std::string name(length, '\0');
    if (journal->pMethods->xRead(journal, name.data(), int(length), size - 16 - length) !=
        SQLITE_OK)
        return {};
    quint32 sum = bigEndian32(tail + 4);
    for (const char c : name)
        sum -= quint32(int(c)); // as SQLite sums it: by the platform's char
    if (sum != 0 || name.find('\0') != std::string::npos)
        return {};
    return name;
}

int layerOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *vfs = below();
    if (vfs->szOsFile > layer.szOsFile)
        return SQLITE_CANTOPEN;
    if (flags & SQLITE_OPEN_SUPER_JOURNAL)
        return refuse(GuardRefusal::Kind::ForeignFile, name, SQLITE_CANTOPEN);
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && !isTableWith(name, {"-journal"}))
        return refuse(GuardRefusal::Kind::ForeignFile, name, SQLITE_CANTOPEN);
    if ((flags & SQLITE_OPEN_WAL) && !isTableWith(name, {"-wal"}))
        return refuse(GuardRefusal::Kind::ForeignFile, name, SQLITE_CANTOPEN);
    if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        const std::lock_guard<std::mutex> lock(tablesMutex);
        tables().insert(name);
    }
    const int rc = vfs->xOpen(vfs, name, file, flags, outFlags);
    // A journal that names a super-journal was never written by this program: it is refused
    // before SQLite reads a page of it, whatever file it names (the table's own included).
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_JOURNAL) && file->pMethods) {
        const std::string super = superJournalOf(file, vfs->mxPathname);
        if (!super.empty()) {
            file->pMethods->xClose(file);
            file->pMethods = nullptr;
            return refuse(GuardRefusal::Kind::ForeignFile, super.c_str(), SQLITE_CANTOPEN);
        }
    }
    return rc;
}

// SQLite deletes the table's journal after a commit or a rollback, and a -wal it will not use.
int layerDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    if (!isTableWith(name, {"-journal", "-wal"}))
        return refuse(GuardRefusal::Kind::Delete, name, SQLITE_IOERR_DELETE);
    sqlite3_vfs *vfs = below();
    return vfs->xDelete(vfs, name, syncDir);
}

// SQLite asks after the table's own files, and after the super-journal a hot journal names:
// that question is where a planted journal is stopped, before any page is rolled back.
int layerAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    if (!isTable(name) && !isTableWith(name, {"-journal", "-wal", "-shm"}))
        return refuse(GuardRefusal::Kind::ForeignFile, name, SQLITE_IOERR_ACCESS);
    sqlite3_vfs *vfs = below();
    return vfs->xAccess(vfs, name, flags, result);
}

int layerFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    sqlite3_vfs *vfs = below();
    return vfs->xFullPathname(vfs, name, size, out);
}

void *layerDlOpen(sqlite3_vfs *, const char *name)
{
    sqlite3_vfs *vfs = below();
    return vfs->xDlOpen(vfs, name);
}

void layerDlError(sqlite3_vfs *, int size, char *message)
{
    sqlite3_vfs *vfs = below();
    vfs->xDlError(vfs, size, message);
}

void (*layerDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    sqlite3_vfs *vfs = below();
    return vfs->xDlSym(vfs, handle, symbol);
}

void layerDlClose(sqlite3_vfs *, void *handle)
{
    sqlite3_vfs *vfs = below();
    vfs->xDlClose(vfs, handle);
}

int layerRandomness(sqlite3_vfs *, int size, char *out)
{
    sqlite3_vfs *vfs = below();
    return vfs->xRandomness(vfs, size, out);
}

int layerSleep(sqlite3_vfs *, int microseconds)
{
    sqlite3_vfs *vfs = below();
    return vfs->xSleep(vfs, microseconds);
}

int layerCurrentTime(sqlite3_vfs *, double *now)
{
    sqlite3_vfs *vfs = below();
    return vfs->xCurrentTime(vfs, now);
}

int layerGetLastError(sqlite3_vfs *, int size, char *message)
{
    sqlite3_vfs *vfs = below();
    return vfs->xGetLastError ? vfs->xGetLastError(vfs, size, message) : 0;
}

int layerCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    sqlite3_vfs *vfs = below();
    if (vfs->iVersion >= 2 && vfs->xCurrentTimeInt64)
        return vfs->xCurrentTimeInt64(vfs, now);
    double days = 0;
    const int rc = vfs->xCurrentTime(vfs, &days);
    *now = sqlite3_int64(days * 86400000.0);
    return rc;
}

} // namespace

const char *guardedVfsName()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_vfs *vfs = below();
        layer.iVersion = 2;
        layer.szOsFile = vfs->szOsFile; // files are SQLite's own: the layer adds nothing to them
        layer.mxPathname = vfs->mxPathname;
        layer.zName = layerName;
        layer.xOpen = layerOpen;
        layer.xDelete = layerDelete;
        layer.xAccess = layerAccess;
        layer.xFullPathname = layerFullPathname;
        layer.xDlOpen = layerDlOpen;
        layer.xDlError = layerDlError;
        layer.xDlSym = layerDlSym;
        layer.xDlClose = layerDlClose;
        layer.xRandomness = layerRandomness;
        layer.xSleep = layerSleep;
        layer.xCurrentTime = layerCurrentTime;
        layer.xGetLastError = layerGetLastError;
        layer.xCurrentTimeInt64 = layerCurrentTimeInt64;
        sqlite3_vfs_register(&layer, 0);
    });
    return layerName;
}

GuardRefusal takeGuardRefusal()
{
    GuardRefusal refusal = lastRefusal;
    lastRefusal = GuardRefusal();
    return refusal;
}
