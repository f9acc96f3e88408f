#pragma once

#include <QString>

#include <functional>

// What meter-table's check finds in the readings table, told one line each: "ok: ..." or
// "problem: ...". Each engine runs its own checks into it (Engine::checkTable).
class TableReport {
public:
    using Say = std::function<void(const QString &line)>;
    explicit TableReport(Say say) : m_say(std::move(say)) {}

    void ok(const QString &what);
    void problem(const QString &what);
    // Runs one check: one that fails in the engine (a damaged page) is a problem of that check,
    // and the others still run.
    void guarded(const QString &what, const std::function<void()> &check);

    int problems() const { return m_problems; }

private:
    Say m_say;
    int m_problems = 0;
};
