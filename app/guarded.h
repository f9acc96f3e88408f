#pragma once

#include <QString>

// The operator's text for the exception being handled, as the error box shows it: the message
// with its full stop, and an Error's explanation on a line of its own. Call it only inside a
// catch block.
QString currentFailure() noexcept;

// Runs an event handler and hands whatever it throws, as the operator's text, to `report`; true
// when it ran through. `report` is called after the exception is gone, so nothing the handler
// held (a statement, a lock) stays alive behind a box it opens. Every event handler runs inside
// this: an exception must never travel through Qt's frames, which are built without cleanup for
// it.
template <typename Handler, typename Report>
bool guardedBy(Handler &&handler, Report &&report) noexcept
{
    QString failure;
    try {
        handler();
        return true;
    } catch (...) {
        failure = currentFailure();
    }
    try {
        report(failure);
    } catch (...) {
        // Nothing is left to show a failure with (memory ran out); the loop goes on regardless.
    }
    return false;
}

// A busy cursor for as long as it lives: around the operator's writes, which may wait for
// another program's lock.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
