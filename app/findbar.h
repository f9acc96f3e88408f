#pragma once

#include "userfinder.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class ReadingsGrid;

// The grid's find bar. Ctrl+F shows it in the window's free top right corner, just above the
// grid, so that no control of the window's stored layout moves or is covered; the grid keeps its
// place and size. Enter in it makes the latest row of the user typed current, F3 and Shift+F3
// (anywhere in the window) step to the user's next and previous rows in the grid's order, and Esc
// closes it and gives the focus back. What it finds (or not) shows in the bar itself; only a
// failure of the table opens the error box.
class FindBar : public QFrame {
    Q_OBJECT

public:
    FindBar(ReadingsGrid *grid, QWidget *window);

    void setErrorHandler(std::function<void(const QString &)> handler)
    {
        m_onError = std::move(handler);
    }

    QLineEdit *field() const { return m_field; }
    QString statusText() const;

    void open();  // Ctrl+F
    void close(); // Esc
    void step(UserFinder::Step step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void showStatus(const QString &text);
    QString userShown() const;

    QPointer<ReadingsGrid> m_grid;
    UserFinder m_finder;
    QLabel *m_caption = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_status = nullptr;
    QPointer<QWidget> m_returnTo; // where the focus was when the bar opened
    bool m_foundAny = false;      // a row was made current since the bar opened
    UserFinder::Step m_lastStep = UserFinder::Step::Latest;
    bool m_searched = false;
    std::function<void(const QString &)> m_onError;
};
