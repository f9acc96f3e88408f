#pragma once

#include <QString>

// A text from a table or a file as it may be shown on a terminal: each control character
// written as an escape ("\n", "\x1B"), so that no text can move the cursor, recolour or retitle
// the terminal, or hide what is printed after it. Every other character is kept.
QString printable(const QString &text);
