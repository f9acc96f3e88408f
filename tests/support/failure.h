#pragma once

#include "error.h"

#include <QString>

#include <functional>

// The message of the Error an action throws; empty when it throws none.
inline QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &error) {
        return error.message();
    }
    return QString();
}
