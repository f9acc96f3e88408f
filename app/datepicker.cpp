#include "datepicker.h"

#include "dates.h"

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent)
{
    setDisplayFormat(shortDateFormat());
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Skips the date editor's own walk through its fields.
    return QWidget::focusNextPrevChild(next);
}
