#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program's command line as text, for both programs. Qt 6 reads the arguments of a Unix
// program as UTF-8 whatever the terminal's encoding, so a user "张三" typed in a GB18030
// terminal would become four U+FFFD; here each argument is decoded by the locale's encoding
// (as the C library finds it: LC_ALL, LC_CTYPE, LANG), and one that is not text in it is refused
// before anything is done with it. Windows hands the command line over as UTF-16 (through the
// QCoreApplication, which must exist). Throws Error naming the argument.
QStringList commandLineArguments(int argc, char **argv);

// The encoding of the locale's characters (its codeset, as nl_langinfo names it); "UTF-8" where
// the system gives none.
QByteArray localeEncoding();

// One argument's bytes as text in `encoding` (a codeset name; the C locale's ASCII is read as
// UTF-8, as Qt reads it). Throws Error when the bytes are not text in it, or are not ASCII and
// the encoding is unknown.
QString decodedArgument(const QByteArray &bytes, const QByteArray &encoding);
