#pragma once

#include "error.h"

#include <QString>

// The one integer conversion rule of the program: leading blanks, then either an optional sign
// and decimal digits, or "$", "x", "X", "0x", "0X" and hex digits read as a 32-bit pattern, to
// the end of the text. Anything else throws Error("'<text>' is not a valid integer value").
qint32 toInt32(const QString &text);

// The same rule with the decimal range of 64 bits, for the consumption, which the recording
// computes exactly in 64 bits. Hex digits still read as a 32-bit pattern.
qint64 toInt64(const QString &text);

Error notAnInteger(const QString &text);
