#pragma once

#include <QtGlobal>

#include <cstdio>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

// Standard output carries data (CSV exports, --version, a test program's lines): on Windows it
// is put in binary mode, so that "\n" is written as it is and a CSV's "\r\n" not as "\r\r\n".
inline void setBinaryStdout()
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}
