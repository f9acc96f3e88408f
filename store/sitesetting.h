#pragma once

#include "tableaddress.h"

#include <QString>

// The one site setting: a system-wide settings file that may name a PostgreSQL server to keep
// the readings table on, in place of the file at the fixed path. On Linux it is
// /etc/xdg/meter-entry/meter-entry.conf, on Windows the machine-wide registry key
// HKEY_LOCAL_MACHINE\Software\meter-entry\meter-entry; it holds
//
//   [server]
//   connection=host=db.site dbname=meter user=clerk      (or service=meter)
//
// a libpq connection string without a password (libpq's .pgpass, service file or PGPASSWORD
// keep that). Nothing else may be in it.

// Where the system's setting is: the file's path, or on Windows the registry key.
QString siteSettingFile();

// The connection string the site names; empty when there is no setting (no file, or a file
// without keys) and the site keeps the SQLite file. Throws Error, naming the file and the key,
// when the setting can't be read as written: the file can't be read or parsed, it holds another
// key or group (a mistyped "conection"), the connection is empty, holds a password or does not
// parse. Nothing may then be recorded, here or in the file.
QString siteServerConnection();

// The same, read from the given settings file in the INI format (for tests).
QString siteServerConnection(const QString &settingsFile);

// Where the program's table is: the server the site names, else the file at the fixed path.
TableAddress siteTableAddress();
TableAddress siteTableAddress(const QString &settingsFile);

// Checks a connection string before it is used: it must parse as libpq reads it and hold no
// password. Throws Error with the reason. The server engine's (postgresengine.cpp), which holds
// the one parser of the string.
void checkServerConnection(const QString &connection);
