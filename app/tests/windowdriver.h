#pragma once

// Drives the main window in tests: finds its controls, types into them, answers its boxes.
#include "readingsgrid.h"
#include "translations.h"
#include "unit1.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

// What one message box showed.
struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    Qt::TextFormat format;
    int buttons;
};

// Answers every message box that opens while it lives, with OK, and keeps what each showed. It
// polls from inside the box's own loop, so an action that opens a box returns once it is answered.
class BoxAnswerer : public QObject {
public:
    // Each box is answered with `answer` when it has that button, else with OK. `whileOpen` runs
    // once the first box is open, before it is answered: what happens while the operator reads.
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok,
                         std::function<void()> whileOpen = {})
        : m_answer(answer), m_whileOpen(std::move(whileOpen))
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(5);
    }

    QList<Box> boxes;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            // Any other modal window is closed too, and counts as a box nobody expected.
            boxes.append({QMessageBox::NoIcon, modal->windowTitle(),
                          QStringLiteral("not a message box"), Qt::AutoText, 0});
            modal->close();
            return;
        }
        if (m_whileOpen) {
            const std::function<void()> action = std::move(m_whileOpen);
            m_whileOpen = {};
            action();
        }
        boxes.append({box->icon(), box->windowTitle(), box->text(), box->textFormat(),
                      int(box->buttons().size())});
        if (QAbstractButton *chosen = box->button(m_answer))
            chosen->click();
        else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    std::function<void()> m_whileOpen;
};

// The window, shown, over a table, with its controls found by their names.
struct Window {
    explicit Window(const TableAddress &table) : form(table) { show(); }
    // The window as the program starts it: on the table the site setting names, else the file
    // at the fixed path.
    Window() { show(); }

    void show()
    {
        form.show();
        QApplication::setActiveWindow(&form);
        if (!QTest::qWaitForWindowActive(&form, 2000))
            qWarning("the window did not become active");
    }

    template <typename T>
    T *control(const char *name) const
    {
        T *found = form.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QLineEdit *edit(const char *name) const { return control<QLineEdit>(name); }
    QPushButton *button2() const { return control<QPushButton>("Button2"); }
    QDateEdit *picker() const { return control<QDateEdit>("DateTimePicker1"); }

    // Replaces a box's text the way the operator does: select all, type.
    void type(const char *name, const QString &text) const
    {
        QLineEdit *box = edit(name);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    TForm1 form;
};

inline ReadingsGrid *grid(const Window &w)
{
    return w.control<ReadingsGrid>("DBGrid1");
}

// Records as the operator does: the user, the reading, Enter in the reading box.
inline void recordFor(const Window &w, const QString &user, const QString &reading)
{
    w.type("Edit1", user);
    w.type("Edit2", reading);
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
}
#ifdef METER_CATALOGUE_FOLDER
// The program's own texts in a language for as long as it lives, from the built catalogue ("C":
// none, the code's English), as the program installs them for the system's language.
class ProgramLanguage {
public:
    explicit ProgramLanguage(const QString &name)
    {
        if (name == QLatin1String("C"))
            return;
        m_translator = installProgramTranslations(*QCoreApplication::instance(), QLocale(name),
                                                  QStringLiteral(METER_CATALOGUE_FOLDER));
        if (!m_translator)
            qFatal("no catalogue for %s", qPrintable(name));
    }
    ~ProgramLanguage()
    {
        if (!m_translator)
            return;
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }
    ProgramLanguage(const ProgramLanguage &) = delete;
    ProgramLanguage &operator=(const ProgramLanguage &) = delete;

private:
    QTranslator *m_translator = nullptr;
};
#endif
