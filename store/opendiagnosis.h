#pragma once

#include <QString>

// Why a table file can't be opened, read or written, as the file system shows it, told to the
// operator in one line: the path, whether the file, its folder or the share it lives on is the
// problem, and what to do about it. The engine's own text ("unable to open database file") says
// none of this.

// The share the site's table lives on, for a path on a drive: /mnt/<letter> for a path under it
// (where a drive letter maps to, see localPath), the drive's root on Windows; empty for any other
// path.
QString shareOf(const QString &path);

// The line for the table file at `path` on `share` (empty for none). It names the first problem
// found: the share missing or not mounted, the folder missing, the file missing, a folder in its
// place, not readable, not writable, its folder not writable (SQLite writes its journal there),
// a file system mounted read-only, a file that is not an SQLite database; else it names the path.
QString tableFileDiagnosis(const QString &path, const QString &share);
inline QString tableFileDiagnosis(const QString &path)
{
    return tableFileDiagnosis(path, shareOf(path));
}

// The part of it about the table's folder and the share, for making a new table file: the share
// not connected, the folder missing or not a folder, mounted read-only, not writable; empty when
// none of these is wrong.
QString tableFolderProblem(const QString &path, const QString &share);
inline QString tableFolderProblem(const QString &path)
{
    return tableFolderProblem(path, shareOf(path));
}

// The same as tableFileDiagnosis, or an empty text when nothing is wrong that the file system
// shows: for telling a problem before the first use, without opening the table.
QString tableFileProblem(const QString &path, const QString &share);
inline QString tableFileProblem(const QString &path)
{
    return tableFileProblem(path, shareOf(path));
}
