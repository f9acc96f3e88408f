/*
 * Keeps one stderr line up to date in place: update() overwrites it, and finish(), which the
 * destructor also calls, erases it if anything was drawn.
 */
#include "progress.h"

#include <cstdio>

#include <unistd.h>

namespace {
constexpr qint64 redrawMs = 200;
}

Progress::Progress(QString label, bool enabled) : m_label(std::move(label)), m_enabled(enabled) {}

Progress::~Progress()
{
    finish();
}

bool Progress::stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void Progress::update(qint64 done, qint64 total)
{
    // The first call draws at once; later ones are dropped until 200 ms have passed.
    if (!m_enabled || (m_shown && m_sinceDrawn.elapsed() < redrawMs))
        return;
    m_sinceDrawn.start();
    m_shown = true;
    QString line = m_label + QStringLiteral(": ");
    if (total > 0)
        line += QStringLiteral("%1%").arg(qMin<qint64>(100, done * 100 / total));
    else
        line += QString::number(done);
    // The erase sequence removes what a longer earlier line left.
    std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Progress::finish()
{
    if (!m_shown)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_shown = false;
}
