#include "datepicker.h"

#include "dates.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent)
{
    // A date editor keeps its value in UTC unless told otherwise, which shifts the stored
    // moment's date by the time zone.
    setTimeSpec(Qt::LocalTime);
    setDisplayFormat(shortDateFormat());
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Skips the date editor's own walk through its fields.
    return QWidget::focusNextPrevChild(next);
}

void DatePicker::showCalendar()
{
    if (!calendarPopup() || !isEnabled())
        return;
    // The editor opens its calendar only from a press on its arrow.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QPointF at = arrow.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    mousePressEvent(&press);
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    if ((event->key() == Qt::Key_Down && alt) || (event->key() == Qt::Key_F4 && !alt)) {
        showCalendar();
        return;
    }
    if (event->key() == Qt::Key_Up && alt)
        return; // a drop-down has nothing to close here; the date stays as it is
    QDateEdit::keyPressEvent(event);
}

QDateTime DatePicker::dateTimeFromText(const QString &text) const
{
    const QDate date = parseDate(text);
    if (!date.isValid())
        return QDateEdit::dateTimeFromText(text);
    return QDateTime(date, time(), Qt::LocalTime);
}
