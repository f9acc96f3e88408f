#pragma once

#include "error.h"
#include "guarded.h"

#include <QString>

#include <utility>

// How failures and messages reach the operator. Every event handler runs inside guarded(), so
// that whatever it throws ends in the error box at the handler's own boundary: an exception must
// never travel through Qt's frames, which are built without cleanup for it.

// The application's title: the executable's file name without its folder, cut at its first ".",
// with every letter after the first in lower case ("METER.EXE" gives "Meter").
QString applicationTitle(const QString &executablePath);

// The title of this program's boxes, from the running executable.
QString applicationTitle();

// The error box: error icon, one OK button, the application's title, and `text` as it stands:
// a failure's text as currentFailure() gives it, its full stop already added (withFullStop in
// error.h). Waits for OK.
void showError(const QString &text) noexcept;

// The plain message box: no icon, one OK button, the application's title. Waits for OK.
void showMessage(const QString &message);

// A confirmation box with OK and Cancel, titled like the others; true when OK was chosen.
bool askConfirmation(const QString &question);

// Runs an event handler and shows whatever it throws in the error box.
template <typename Handler>
void guarded(Handler &&handler) noexcept
{
    guardedBy(std::forward<Handler>(handler), showError);
}
