/*
 * Prepares the process's stdout and stderr on Windows; elsewhere both functions compile to
 * nothing.
 */
#include "standardoutput.h"

#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

void setBinaryStandardOutput()
{
#ifdef Q_OS_WIN
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
}

void useParentConsole()
{
#ifdef Q_OS_WIN
    // A negative handle means stdout leads nowhere, so a redirected stream stays as it is.
    if (::_get_osfhandle(::_fileno(stdout)) < 0 && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
}
