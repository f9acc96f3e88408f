#pragma once

#include <QDateEdit>

// The reading-date picker: a date editor that shows the system's short date format, as the
// platform's short-date picker does. Tab leaves it for the next control of the tab order; the
// arrow keys move between its fields; Alt+Down and F4 drop its calendar down. Its date is a
// local date, and a two-digit year typed into it is read by the program's one rule.
class DatePicker : public QDateEdit {
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    QDateTime dateTimeFromText(const QString &text) const override;

private:
    // Drops the calendar down, as a click on the arrow does.
    void showCalendar();
};
