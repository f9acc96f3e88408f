/*
 * Hands each finding to the caller's function as one prefixed line and counts the problems.
 */
#include "tablereport.h"

#include "error.h"

void TableReport::ok(const QString &what)
{
    m_say(QStringLiteral("ok: ") + what);
}

void TableReport::problem(const QString &what)
{
    ++m_problems;
    m_say(QStringLiteral("problem: ") + what);
}

void TableReport::guarded(const QString &what, const std::function<void()> &check)
{
    // An Error becomes a problem; any other exception passes on to the caller.
    try {
        check();
    } catch (const Error &error) {
        problem(QStringLiteral("%1: %2").arg(what, error.message()));
    }
}
