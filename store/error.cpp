/*
 * Builds the error box's text from a message and its optional explanation, which is appended
 * unchanged after a line break.
 */
#include "error.h"

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString Error::shown() const
{
    if (m_explanation.isEmpty())
        return withFullStop(m_message);
    return withFullStop(m_message) + QLatin1Char('\n') + m_explanation;
}
