#pragma once

// Standard output and error carry data (CSV exports, --version, a test program's lines): on
// Windows the C library would write each "\n" as "\r\n", and an export's own "\r\n" as
// "\r\r\n". Both are set to write bytes as given, as on POSIX, where this does nothing.
void setBinaryStandardOutput();

// A window program on Windows has no console of its own: --help and --version then write to the
// console it was started from, unless their output already goes to a file or a pipe. Does
// nothing elsewhere.
void useParentConsole();
