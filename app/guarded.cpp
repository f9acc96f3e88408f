/*
 * Turns the exception being handled into text by rethrowing it and matching its type, and ties the
 * wait cursor to an object's lifetime.
 */
#include "guarded.h"

#include "error.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <exception>

QString currentFailure() noexcept
{
    try {
        // With no exception being handled, this rethrow calls std::terminate.
        throw;
    } catch (const Error &error) {
        return error.shown();
    } catch (const std::exception &error) {
        return withFullStop(QString::fromUtf8(error.what()));
    } catch (...) {
        return withFullStop(QCoreApplication::translate("MeterEntry", "Unknown error"));
    }
}

BusyCursor::BusyCursor()
{
    // Qt stacks override cursors, so nested objects each push one and pop one.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
