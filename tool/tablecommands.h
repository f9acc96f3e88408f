#pragma once

#include "error.h"
#include "tableaddress.h"

#include <QDate>
#include <QString>

#include <functional>

// Tells the person running meter-table one line of a command's outcome.
using Say = std::function<void(const QString &line)>;

// Creates a new readings table at `table` from the shipped schema (on a server, the server's
// schema). Never touches an existing file (not even an empty one) or table; throws Error when the
// path or table exists or the file can't be made.
void initTable(const TableAddress &table);

// The shipped schemas, as built into meter-table: the SQLite file's and the server's.
QString shippedSchemaText();
QString shippedServerSchemaText();

// Enters a user's first reading: ReadNum the reading's value, UseNum 0 (nothing consumed is
// known before a first reading), Dat1 the reading date, Dat2 today. `readingDate` empty means
// today; otherwise ISO. Refuses a user who already has rows. Throws Error.
void addUser(const TableAddress &table, const QString &id, const QString &reading,
             const QString &readingDate, const QDate &today = QDate::currentDate());

// Reports what the program relies on, one "ok: ..." or "problem: ..." line each: the five
// columns and their types, the index, readings stored as 32-bit whole numbers (so a user's
// greatest reading is the numerically greatest), the journal mode and SQLite's integrity
// check. Returns whether there was no problem; throws Error when the file can't be opened.
bool checkTable(const TableAddress &table, const Say &say);
