#pragma once

#include <QElapsedTimer>
#include <QString>

// A one-line progress indicator on stderr for long imports and exports. It shows only when
// stderr is a terminal, so scripts and logs never get it.
class Progress {
public:
    // `enabled` false makes every call a no-op.
    Progress(QString label, bool enabled);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Whether stderr is a terminal.
    static bool stderrIsTerminal();

    // `done` out of `total` (total 0 or less: unknown). Redraws a few times a second at most.
    void update(qint64 done, qint64 total);
    void finish(); // clears the line

private:
    QString m_label;
    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_sinceDrawn;
};
