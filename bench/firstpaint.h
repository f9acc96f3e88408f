#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

// Ends the event loop once the watched window has painted for the first time: the moment the
// operator sees it.
class QuitOnFirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};
