#pragma once

#include <QDateEdit>

// The reading-date picker: a date editor that shows the system's short date format, as the
// platform's short-date picker does. Tab leaves it for the next control of the tab order; the
// arrow keys move between its fields.
class DatePicker : public QDateEdit {
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};
