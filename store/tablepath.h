#pragma once

#include <QString>

// The one address of the readings table. It is fixed: no argument, setting or environment
// variable changes it.
inline const QString fixedTablePath = QStringLiteral("F:\\mervak\\mervak\\test.db");

// Where a Windows path lives on this system: unchanged on Windows; elsewhere a drive letter
// maps to /mnt/<lower-case letter> and "\" becomes "/".
QString localPath(const QString &windowsPath);
