// The main window driven through its controls, against temporary tables.
#include "application.h"
#include "dates.h"
#include "errordisplay.h"
#include "previousreading.h"
#include "tablefixture.h"
#include "unit1.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <stdexcept>

#include "windowdriver.h"

namespace {

// The boxes are expected to carry this title, which is what the applicationTitle rule makes of an
// executable named tst_window, with or without an extension. Renaming the test program means
// changing this text too.
const QString title = QStringLiteral("tst_window");

} // namespace

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// whose rows it runs one at a time, so the two must be renamed together. The tests of the window
// build a fresh TableFixture first and then a Window on its address, so that the window is
// destroyed before its table. Those that may raise a message box also keep a BoxAnswerer, whose
// boxes list is then checked, even when it should be empty.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void applicationTitleRule_data();
    void applicationTitleRule();
    void fullStopRule_data();
    void fullStopRule();

    void startsAsLaidOut();
    void tabFollowsTheLayout();

    void records_data();
    void records();
    void readingDateIsThePickersDate();
    void othersKeysDoNotRecord_data();
    void othersKeysDoNotRecord();
    void lowerReadingShowsPlainBox();
    void failuresShowErrorBox_data();
    void failuresShowErrorBox();
    void missingTableShowsEngineErrorAndWindowGoesOn();

    void anyExceptionEndsInErrorBox_data();
    void anyExceptionEndsInErrorBox();

    void startsOnFirstAprilInEveryZone_data();
    void startsOnFirstAprilInEveryZone();
    void pickerReadsTwoDigitYearsNearToday_data();
    void pickerReadsTwoDigitYearsNearToday();
    void pickerKeysDropTheCalendarDown_data();
    void pickerKeysDropTheCalendarDown();
    void pickerShowsTheRegionalDateSetting_data();
    void pickerShowsTheRegionalDateSetting();
};

// Taken together the rows fix the order of the rule: drop the folders, cut at the first dot, then
// put what follows the first letter in lower case.
void TestWindow::applicationTitleRule_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");

    QTest::newRow("this program") << "/usr/local/bin/meter-entry"
                                  << "meter-entry";
    // METER.EXE is cut to METER; the M stays and ETER becomes eter.
    QTest::newRow("upper case with extension") << "METER.EXE"
                                               << "Meter";
    QTest::newRow("cut at the first dot") << "/opt/Meter.Entry.exe"
                                          << "Meter";
    // The first letter is not raised to a capital, so mETER gives meter and not Meter.
    QTest::newRow("first letter kept as it is") << "mETER"
                                                << "meter";
    // The first dot is at position 0 of .hidden, so nothing is left in front of it and the title
    // is empty.
    QTest::newRow("dot first") << "/tmp/.hidden"
                               << "";
    // Lower case must work beyond ASCII: the É stays as the first letter and LAN becomes lan.
    QTest::newRow("non-ASCII") << "ÉLAN.EXE"
                               << "Élan";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWindow::applicationTitleRule()
{
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(applicationTitle(executable), title);
}

// A full stop is added only when the last character sorts after the full stop itself, which is
// 0x2E. So 0x21 (!) and 0x27 (') end a message as they are, while 0x2F (/) and 0x32 (2) get one
// added.
void TestWindow::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "abc"
                            << "abc.";
    QTest::newRow("already a full stop") << "a."
                                         << "a.";
    QTest::newRow("sorts before the full stop") << "x!"
                                                << "x!";
    QTest::newRow("closing quote sorts before") << "'x'"
                                                << "'x'";
    QTest::newRow("digit sorts after") << "line 2"
                                       << "line 2.";
    QTest::newRow("slash sorts after") << "a/"
                                       << "a/.";
    // The mark added is the ASCII full stop, even after Chinese text.
    QTest::newRow("Chinese") << "读表错误"
                             << "读表错误.";
    // With no last character to compare, an empty message stays empty.
    QTest::newRow("empty") << ""
                           << "";
}

void TestWindow::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(message), shown);
}

void TestWindow::startsAsLaidOut()
{
    TableFixture table;
    Window w(table.address());
    TForm1 &form = w.form;

    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(form.size(), QSize(658, 453));
    QCOMPARE(form.pos(), QPoint(192, 114));
    QCOMPARE(form.font().pixelSize(), 13);

    // Edit3 and Edit4 start disabled because they only show results: the use worked out and the
    // previous reading. The initial texts are the control names, which other tests rely on to see
    // that a box was not written.
    const struct {
        const char *name;
        QRect place;
        const char *text;
        bool enabled;
    } edits[] = {
        {"Edit1", {16, 24, 121, 24}, "Edit1", true},
        {"Edit2", {160, 24, 113, 24}, "Edit2", true},
        {"Edit3", {296, 24, 113, 24}, "Edit3", false},
        {"Edit4", {160, 80, 113, 24}, "Edit4", false},
    };
    for (const auto &e : edits) {
        QLineEdit *edit = w.edit(e.name);
        QCOMPARE(edit->geometry(), e.place);
        QCOMPARE(edit->text(), QString::fromLatin1(e.text));
        QCOMPARE(edit->isEnabled(), e.enabled);
    }

    const struct {
        const char *name;
        QRect place;
        QString caption;
    } labels[] = {
        {"Label6", {16, 8, 97, 16}, QStringLiteral("表的使用者：")},
        {"Label1", {168, 8, 89, 16}, QStringLiteral("当前读表数：")},
        {"Label5", {296, 8, 89, 16}, QStringLiteral("实际用电数：")},
        {"Label2", {16, 64, 89, 16}, QStringLiteral("读表时间：")},
        {"Label3", {160, 56, 68, 16}, QStringLiteral("上次用电数:")},
    };
    for (const auto &l : labels) {
        auto *label = w.control<QLabel>(l.name);
        QCOMPARE(label->geometry(), l.place);
        QCOMPARE(label->text(), l.caption);
        // The colour group is named so that the check does not depend on which group is current in
        // the label's palette.
        QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(label->font().pixelSize(), 13);
    }

    QPushButton *button = w.button2();
    QCOMPARE(button->geometry(), QRect(296, 80, 113, 25));
    QCOMPARE(button->text(), QStringLiteral("录入"));
    // With autoDefault on, Enter presses the button while the button has the focus, which the
    // "button Enter" row of records needs. It is not the default button, as Enter typed in another
    // control must not record.
    QVERIFY(button->autoDefault());
    QVERIFY(!button->isDefault());

    QDateEdit *picker = w.picker();
    QCOMPARE(picker->geometry(), QRect(16, 80, 129, 24));
    // The picker shows a date but also holds a time. At 23:27:34 a shift of 33 minutes forward
    // would already fall on 2 April, which is why the start is checked again in many time zones.
    QCOMPARE(picker->dateTime(), QDateTime(QDate(2004, 4, 1), QTime(23, 27, 34)));
    QVERIFY(picker->calendarPopup());
    QCOMPARE(picker->displayFormat(), shortDateFormat());
    QCOMPARE(picker->text(), QStringLiteral("4/1/04")); // the C locale's short format

    auto *grid = w.control<QTableView>("DBGrid1");
    QCOMPARE(grid->geometry(), QRect(0, 119, 658, 334));
    // The titles are measured in the font they are drawn in, and are as tall as Qt's own
    // header, which measures them in bold, makes them.
    QHeaderView boldMeasured(Qt::Horizontal, grid);
    // The size hint comes from the sections and their titles, so the comparison header needs the
    // grid's own model. Although it is a child of the grid, it lives on the stack and goes first,
    // taking itself out of the grid's children.
    boldMeasured.setModel(grid->model());
    QCOMPARE(grid->horizontalHeader()->height(), boldMeasured.sizeHint().height());
    // tabFollowsTheLayout starts from this same focus.
    QCOMPARE(QApplication::focusWidget(), w.edit("Edit2"));
    QCOMPARE(table.count(), 0); // creating the window touched no table
}

void TestWindow::tabFollowsTheLayout()
{
    TableFixture table;
    Window w(table.address());

    // The declared order, disabled boxes included.
    QStringList declared;
    // Only membership counts here, not the order. The focus chain also holds widgets inside the
    // controls, such as the picker's line edit, and those are passed over.
    const QStringList controls = {"Edit1",   "Edit2",           "Edit3",  "Edit4",
                                  "Button2", "DateTimePicker1", "DBGrid1"};
    QWidget *widget = w.edit("Edit2");
    // The focus chain is a ring, so the walk ends when it comes back to Edit2. The check for names
    // already declared keeps a control from being listed twice.
    do {
        if (controls.contains(widget->objectName()) && !declared.contains(widget->objectName()))
            declared << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != w.edit("Edit2"));
    QCOMPARE(declared, QStringList({"Edit2", "Edit3", "DBGrid1", "Button2", "DateTimePicker1",
                                    "Edit1", "Edit4"}));

    // Tab skips the disabled boxes.
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Five controls can take the focus, so the fifth Tab has to land on Edit2 again. Each key goes
    // to whichever widget has the focus at that moment.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited,
             QStringList({"Edit2", "DBGrid1", "Button2", "DateTimePicker1", "Edit1", "Edit2"}));
}

// The trigger texts are compared word for word in records. A text with no branch of its own ends
// up in the last branch, and there whatever is not "button Enter" presses Space.
void TestWindow::records_data()
{
    QTest::addColumn<QString>("trigger");

    QTest::newRow("click") << "click";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("keypad Enter") << "keypad Enter";
    QTest::newRow("Shift+Enter") << "Shift+Enter";
    QTest::newRow("Ctrl+Enter") << "Ctrl+Enter";
    QTest::newRow("Enter on the button") << "button Enter";
    QTest::newRow("Space on the button") << "button Space";
}

// With 1200 stored and 1250 typed, each trigger has to put the previous reading 1200 in Edit4 and
// the use 1250 - 1200 = 50 in Edit3, and add one row.
void TestWindow::records()
{
    QFETCH(QString, trigger);

    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    w.type("Edit1", "A");
    w.type("Edit2", "1250");

    QLineEdit *edit2 = w.edit("Edit2");
    // The day is taken before the key or click and again afterwards, because the row may be
    // written on either side of midnight. Either day is then accepted as Dat2, while Dat1 must be
    // the picker's date.
    const QDate today = QDate::currentDate();
    if (trigger == "click") {
        QTest::mouseClick(w.button2(), Qt::LeftButton);
    } else if (trigger == "Enter") {
        QTest::keyClick(edit2, Qt::Key_Return);
    } else if (trigger == "keypad Enter") {
        QTest::keyClick(edit2, Qt::Key_Enter, Qt::KeypadModifier);
    } else if (trigger == "Shift+Enter") {
        QTest::keyClick(edit2, Qt::Key_Return, Qt::ShiftModifier);
    } else if (trigger == "Ctrl+Enter") {
        QTest::keyClick(edit2, Qt::Key_Return, Qt::ControlModifier);
    } else {
        w.button2()->setFocus();
        QTest::keyClick(w.button2(), trigger == "button Enter" ? Qt::Key_Return : Qt::Key_Space);
    }

    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("1200"));
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("50"));
    const QStringList stored =
        table.rows("SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings WHERE ReadNum = 1250");
    // One press must not record twice. A failed QCOMPARE also returns from the test, so stored[0]
    // below is read only when it exists.
    QCOMPARE(stored.size(), 1);
    const QStringList expected = {"A|1250|50|2004-04-01|" + today.toString(Qt::ISODate),
                                  "A|1250|50|2004-04-01|" +
                                      QDate::currentDate().toString(Qt::ISODate)};
    QVERIFY2(expected.contains(stored[0]), qPrintable(stored[0]));
    QCOMPARE(edit2->text(), QStringLiteral("1250")); // Enter leaves the box's text alone
}

void TestWindow::readingDateIsThePickersDate()
{
    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    w.type("Edit1", "A");
    w.type("Edit2", "1300");

    // The day up by one in the picker, then record.
    w.picker()->setFocus();
    // Up steps the current section, so the day has to be made current first; in the month section
    // the same key would give 1 May.
    w.picker()->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(w.picker(), Qt::Key_Up);
    QCOMPARE(w.picker()->date(), QDate(2004, 4, 2));
    QTest::mouseClick(w.button2(), Qt::LeftButton);

    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(table.rows("SELECT Dat1 FROM readings WHERE ReadNum = 1300"),
             QStringList({"2004-04-02"}));
}

void TestWindow::othersKeysDoNotRecord_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");

    QTest::newRow("Enter in Edit1") << "Edit1" << int(Qt::Key_Return);
    QTest::newRow("Enter in the date picker") << "DateTimePicker1" << int(Qt::Key_Return);
    QTest::newRow("a digit in Edit2") << "Edit2" << int(Qt::Key_5);
    QTest::newRow("Tab in Edit2") << "Edit2" << int(Qt::Key_Tab);
}

// An attempt to record would leave a trace here. The lookup would replace the initial text of
// Edit4 with 1200; after that 125, being lower than 1200, would raise a box, and 1255 would add a
// row.
void TestWindow::othersKeysDoNotRecord()
{
    QFETCH(QString, control);
    QFETCH(int, key);

    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    w.type("Edit1", "A");
    w.type("Edit2", "125");

    // The rows name controls of different classes, so the search is for a plain QWidget.
    QWidget *target = w.form.findChild<QWidget *>(control);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("Edit4"));
    QCOMPARE(table.count(), 1);
    if (key == Qt::Key_5)
        QCOMPARE(w.edit("Edit2")->text(), QStringLiteral("1255")); // the box took the key
}

// The lookup comes before the comparison, so Edit4 already shows 1200 when 1150 is refused. The
// use is not worked out and no row is added. Unlike the error boxes, this one has no icon and its
// text gets no full stop.
void TestWindow::lowerReadingShowsPlainBox()
{
    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    w.type("Edit1", "A");
    w.type("Edit2", "1150");
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);

    QCOMPARE(answerer.boxes.size(), 1);
    const Box box = answerer.boxes[0];
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, QStringLiteral("读表错误!请查正"));
    QCOMPARE(box.buttons, 1);
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("1200"));
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("Edit3"));
    QCOMPARE(table.count(), 1);
}

// The edit4 column shows how far the press got: the lookup has filled the box before the typed
// reading is converted, so a bad reading still leaves 1200 there.
void TestWindow::failuresShowErrorBox_data()
{
    QTest::addColumn<bool>("typed"); // else the boxes keep their initial texts
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("edit4");

    const QString notInteger = QStringLiteral("'%1' is not a valid integer value.");
    QTest::newRow("not a number") << true << "A"
                                  << "12a" << notInteger.arg("12a") << "1200";
    // Blanks are not trimmed: "1250 " is refused, and the message quotes it with its blank.
    QTest::newRow("trailing blank") << true << "A"
                                    << "1250 " << notInteger.arg("1250 ") << "1200";
    QTest::newRow("empty reading") << true << "A"
                                   << "" << notInteger.arg("") << "1200";
    // The typed 1250 is a valid number. What fails is the previous reading, which is empty for a
    // user without rows, hence the empty quotes in the message and the empty Edit4.
    QTest::newRow("unknown user")
        << true << "Z"
        << "1250"
        << notInteger.arg("") +
               "\nUser 'Z' has no reading in the table yet, and a first reading can't be "
               "recorded here: enter it with meter-table add-user ID READING, then record the "
               "later ones here."
        << "";
    // The tags have to appear as typed, which is why the test also checks that the box format is
    // plain text.
    QTest::newRow("markup stays text") << true << "A"
                                       << "<b>1</b>" << notInteger.arg("<b>1</b>") << "1200";
    // The lookup runs for the user "Edit1" before the reading "Edit2" fails.
    QTest::newRow("untouched boxes") << false << ""
                                     << "" << notInteger.arg("Edit2") << "7";
}

// Each failure shows its error box; the window then still records.
void TestWindow::failuresShowErrorBox()
{
    QFETCH(bool, typed);
    QFETCH(QString, user);
    QFETCH(QString, reading);
    QFETCH(QString, message);
    QFETCH(QString, edit4);

    TableFixture table;
    table.addReading("A", 1200);
    // This row gives the untouched boxes a user to find, as Edit1 then still holds its own name.
    // With it the table has two rows, the count that must not change after a failure.
    table.addReading("Edit1", 7);
    Window w(table.address());
    BoxAnswerer answerer;
    if (typed) {
        w.type("Edit1", user);
        w.type("Edit2", reading);
    }
    QTest::mouseClick(w.button2(), Qt::LeftButton);

    // This check also guards the indexing on the next line, because the test returns here when it
    // fails.
    QCOMPARE(answerer.boxes.size(), 1);
    const Box box = answerer.boxes[0];
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, message);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.buttons, 1);
    QCOMPARE(w.edit("Edit4")->text(), edit4);
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("Edit3"));
    QCOMPARE(table.count(), 2);

    // A good entry follows in the same window: 1300 - 1200 = 100 is shown, a third row is stored
    // and the number of boxes stays at one.
    w.type("Edit1", "A");
    w.type("Edit2", "1300");
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("100"));
    QCOMPARE(table.count(), 3);
}

// The table is taken away only after the window is built, so it is the lookup on the button press
// that fails.
void TestWindow::missingTableShowsEngineErrorAndWindowGoesOn()
{
    TableFixture table;
    table.addReading("A", 1200);
    const QString away = table.folder() + QStringLiteral("/away.db");

    Window w(table.address());
    BoxAnswerer answerer;
    w.type("Edit1", "A");
    w.type("Edit2", "1250");
    // On a server there is no file to move, so the table itself is renamed; otherwise the whole
    // database file is.
    if (table.isServer())
        table.exec("ALTER TABLE readings RENAME TO away");
    else
        QVERIFY(QFile::rename(table.path(), away));

    // The engine's own text for the table that is not there, and on the file the line that
    // names it.
    QString engineMessage, explanation;
    // The wording differs between engines, so the same lookup is run directly and its error kept
    // as the expected text.
    try {
        PreviousReadingQuery lookup;
        lookup.setLookup(table.address(), "A");
        lookup.open();
    } catch (const Error &error) {
        engineMessage = error.message();
        explanation = error.explanation();
    }
    // If the lookup had not thrown, both texts would still be empty and the comparison below would
    // have nothing real to compare with.
    QVERIFY(!engineMessage.isEmpty());

    QTest::mouseClick(w.button2(), Qt::LeftButton);

    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].title, title);
    // The full stop goes on the engine's message only; an explanation follows on a line of its
    // own, unchanged.
    QCOMPARE(answerer.boxes[0].text, explanation.isEmpty()
                                         ? withFullStop(engineMessage)
                                         : withFullStop(engineMessage) + "\n" + explanation);
    QVERIFY(table.isServer() || explanation.contains(QDir::toNativeSeparators(table.path())));
    QVERIFY(table.isServer() || !QFile::exists(table.path())); // no empty file appeared at the path
    // The lookup failed before it had a result, so Edit4 still has its initial text.
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("Edit4"));

    // The table is back: the same window records into it.
    if (table.isServer())
        table.exec("ALTER TABLE away RENAME TO readings");
    else
        QVERIFY(QFile::rename(away, table.path()));
    // The typed user and reading are still in their boxes, so Enter alone repeats the entry. The
    // count of boxes stays at one because no new box may appear.
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("50"));
    QCOMPARE(table.count(), 2);
}

void TestWindow::anyExceptionEndsInErrorBox_data()
{
    QTest::addColumn<QString>("kind");
    // False hands the exception straight to guarded; true lets it escape from an event handler, so
    // that it has to be caught where events are delivered.
    QTest::addColumn<bool>("throughNotify");
    QTest::addColumn<QString>("message");

    const QString notFound = QStringLiteral("Query2: Field 'ReadNum' not found.");
    QTest::newRow("Error") << "Error" << false << notFound;
    QTest::newRow("std::exception") << "std" << false << "disk on fire.";
    QTest::newRow("anything else") << "int" << false << "Unknown error.";
    QTest::newRow("past a handler, Error") << "Error" << true << notFound;
    QTest::newRow("past a handler, anything") << "int" << true << "Unknown error.";
}

namespace {

// A kind other than "Error" or "std" throws an int, which carries no text, so the box can only say
// "Unknown error." The texts thrown here have no full stop; the expected ones do.
void throwKind(const QString &kind)
{
    if (kind == "Error")
        throw Error(QStringLiteral("Query2: Field 'ReadNum' not found"));
    if (kind == "std")
        throw std::runtime_error("disk on fire");
    throw 42;
}

// An object whose event handler lets an exception out, for the application's safety net.
class Thrower : public QObject {
public:
    explicit Thrower(QString kind) : m_kind(std::move(kind)) {}
    bool event(QEvent *event) override
    {
        // Only the User event throws. Other events go to QObject as usual, so the object can be
        // created and destroyed without raising anything.
        if (event->type() == QEvent::User)
            throwKind(m_kind);
        return QObject::event(event);
    }

private:
    QString m_kind;
};

} // namespace

void TestWindow::anyExceptionEndsInErrorBox()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughNotify);
    QFETCH(QString, message);

    BoxAnswerer answerer;
    if (throughNotify) {
        Thrower thrower(kind);
        QEvent event(QEvent::User);
        // sendEvent goes through the application's notify, which calling event directly would
        // bypass. It returns false because the handler never finished. The event may live on the
        // stack, since sendEvent does not take ownership of it.
        QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));
    } else {
        guarded([&] { throwKind(kind); });
    }
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].title, title);
    QCOMPARE(answerer.boxes[0].text, message);
    QCOMPARE(answerer.boxes[0].buttons, 1);
}

namespace {

// Sets the time zone for this process until it goes out of scope.
class TimeZone {
public:
    explicit TimeZone(const QByteArray &zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has read, so tzset is called after each change of TZ,
        // here and in the destructor.
        tzset();
    }
    // This also runs when a failed check leaves the test early, so the zone does not carry over
    // into the next row.
    ~TimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace

void TestWindow::startsOnFirstAprilInEveryZone_data()
{
    QTest::addColumn<QByteArray>("zone");

    // Names of the Etc/GMT form have the sign reversed: Etc/GMT+12 is twelve hours behind UTC.
    QTest::newRow("UTC-12") << QByteArray("Etc/GMT+12");
    QTest::newRow("UTC-11 Pago Pago") << QByteArray("Pacific/Pago_Pago");
    QTest::newRow("UTC-10 Honolulu") << QByteArray("Pacific/Honolulu");
    QTest::newRow("UTC-5 New York") << QByteArray("America/New_York");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("UTC+5:30 Kolkata") << QByteArray("Asia/Kolkata");
    QTest::newRow("UTC+8 Shanghai") << QByteArray("Asia/Shanghai");
    QTest::newRow("UTC+12 Auckland") << QByteArray("Pacific/Auckland");
    QTest::newRow("UTC+13 Tongatapu") << QByteArray("Pacific/Tongatapu");
    QTest::newRow("UTC+14 Kiritimati") << QByteArray("Pacific/Kiritimati");
}

void TestWindow::startsOnFirstAprilInEveryZone()
{
    QFETCH(QByteArray, zone);
    // Declared first, so the zone is in force before the window is built and until after it is
    // destroyed.
    const TimeZone inZone(zone);

    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    // A conversion to UTC on the way would show up here. In New York, five hours behind, 23:27:34
    // on 1 April is 04:27:34 on 2 April in UTC.
    QCOMPARE(w.picker()->date(), QDate(2004, 4, 1));
    QCOMPARE(w.picker()->time(), QTime(23, 27, 34));
    QCOMPARE(w.picker()->text(), QStringLiteral("4/1/04"));
    w.type("Edit1", "A");
    w.type("Edit2", "1250");
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(table.rows("SELECT Dat1 FROM readings WHERE ReadNum = 1250"),
             QStringList{"2004-04-01"});
}

namespace {

// The year a two-digit year stands for: the one within fifty years of today.
int yearNearToday(int twoDigits)
{
    const int now = QDate::currentDate().year();
    // The search starts in the century before the current one and takes the first year later than
    // now - 50, so the result runs from 49 years back to 50 ahead. If now is 2025, it starts at
    // 1900: 99 gives 1999 at once, while 30 rejects 1930 and gives 2030. For 75, 1975 is not later
    // than 1975, so the answer is 2075.
    for (int century = now - now % 100 - 100;; century += 100)
        if (century + twoDigits > now - 50)
            return century + twoDigits;
}

} // namespace

void TestWindow::pickerReadsTwoDigitYearsNearToday_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("stored");

    const int now = QDate::currentDate().year();
    // Pads to two digits, so 2004 gives 04 and not 4, as the picker's text is later compared with
    // the typed one.
    const auto yy = [](int year) {
        return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0'));
    };
    QTest::newRow("12/31/99") << "12/31/99" << QDate(yearNearToday(99), 12, 31);
    QTest::newRow("3/4/80") << "3/4/80" << QDate(yearNearToday(80), 3, 4);
    QTest::newRow("this year") << "6/15/" + yy(now) << QDate(now, 6, 15);
    // The rows are worked out from today, so they stay near the edges of the window as the years
    // pass. In 2025 this one types 76 for 1976 and the next types 74 for 2074.
    QTest::newRow("49 years back") << "6/15/" + yy(now - 49) << QDate(now - 49, 6, 15);
    QTest::newRow("49 years ahead") << "6/15/" + yy(now + 49) << QDate(now + 49, 6, 15);
    // The month and day are typed while the year is still the initial 2004. That is a leap year
    // too, so 29 February is valid before the year is typed.
    QTest::newRow("leap day of 2000") << "2/29/00" << QDate(yearNearToday(0), 2, 29);
}

void TestWindow::pickerReadsTwoDigitYearsNearToday()
{
    QFETCH(QString, typed);
    QFETCH(QDate, stored);

    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    w.type("Edit1", "A");
    w.type("Edit2", "1250");
    // Field by field, as the operator types into the picker.
    w.picker()->setFocus();
    const QStringList fields = typed.split('/');
    const QDateTimeEdit::Section sections[] = {
        QDateTimeEdit::MonthSection, QDateTimeEdit::DaySection, QDateTimeEdit::YearSection};
    for (int i = 0; i < 3; ++i) {
        // Selecting a section marks its digits, so the keys replace them instead of being added to
        // them.
        w.picker()->setSelectedSection(sections[i]);
        QTest::keyClicks(w.picker(), fields[i]);
    }
    QCOMPARE(w.picker()->text(), typed);
    // Tab takes the focus out of the picker, so the date is checked as it stands once the operator
    // has moved on.
    QTest::keyClick(w.picker(), Qt::Key_Tab);
    QCOMPARE(w.picker()->date(), stored);
    QTest::mouseClick(w.button2(), Qt::LeftButton);
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(table.rows("SELECT Dat1 FROM readings WHERE ReadNum = 1250"),
             QStringList{stored.toString(Qt::ISODate)});
    // The grid reads the same text the same way.
    QCOMPARE(parseDate(typed), stored);
}

void TestWindow::pickerKeysDropTheCalendarDown_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("drops");

    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
    // Alt+Up neither opens the calendar nor steps the date, which the test checks in all three
    // sections.
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier) << false;
}

void TestWindow::pickerKeysDropTheCalendarDown()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, drops);

    TableFixture table;
    Window w(table.address());
    QDateEdit *picker = w.picker();
    picker->setFocus();
    // Down and Up normally step the current section, so each one is tried: the key must leave 1
    // April 2004 unchanged whichever section is current.
    for (auto section :
         {QDateTimeEdit::DaySection, QDateTimeEdit::MonthSection, QDateTimeEdit::YearSection}) {
        picker->setCurrentSection(section);
        QTest::keyClick(picker, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(picker->date(), QDate(2004, 4, 1));
        QCalendarWidget *calendar = picker->calendarWidget();
        QCOMPARE(calendar && calendar->isVisible(), drops);
        if (drops) {
            QCOMPARE(calendar->selectedDate(), QDate(2004, 4, 1));
            QTest::keyClick(calendar, Qt::Key_Escape);
            // Closing may need a turn of the event loop, so the check waits. The calendar must be
            // gone before the next section, or it would seem to have been opened by the next key.
            QTRY_VERIFY(!calendar->isVisible());
        }
    }
}

// The two rows swap the same pair of settings, so they pass only if LC_TIME wins over LANG.
void TestWindow::pickerShowsTheRegionalDateSetting_data()
{
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("shown");

    QTest::newRow("LC_TIME C, LANG Chinese")
        << QByteArray("C.UTF-8") << QByteArray("zh_CN.UTF-8") << "4/1/04";
    QTest::newRow("LC_TIME Chinese, LANG C")
        << QByteArray("zh_CN.UTF-8") << QByteArray("C.UTF-8") << "2004/4/1";
}

void TestWindow::pickerShowsTheRegionalDateSetting()
{
#ifdef Q_OS_WIN
    QSKIP("Windows takes the short date pattern from its regional settings, not from LC_*");
#endif
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QString, shown);

    // The test runs under LC_ALL=C, which would win over both.
    const QByteArray lcAll = qgetenv("LC_ALL");
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", lcTime);
    qputenv("LANG", lang);
    // The guard puts the environment back on each way out, including a failed check. It is
    // declared before the window and so runs after the window is destroyed. It uses lcAll by
    // reference, which works because lcAll was declared earlier and outlives it.
    const auto restore = qScopeGuard([&] {
        qputenv("LC_ALL", lcAll);
        qunsetenv("LC_TIME");
        qputenv("LANG", "C");
    });

    TableFixture table;
    table.addReading("A", 1200);
    Window w(table.address());
    BoxAnswerer answerer;
    QCOMPARE(w.picker()->text(), shown);
    w.type("Edit1", "A");
    w.type("Edit2", "1250");
    QTest::mouseClick(w.button2(), Qt::LeftButton);
    QCOMPARE(answerer.boxes.size(), 0);
    // The regional setting changes only what is shown; the stored date keeps its ISO form.
    QCOMPARE(table.rows("SELECT Dat1 FROM readings WHERE ReadNum = 1250"),
             QStringList{"2004-04-01"});
    // The grid shows the stored date the same way.
    const auto *grid = w.control<QTableView>("DBGrid1");
    // Row 0 is the reading added by the fixture and row 1 the one just recorded, so the grid has
    // to show the new row by now. Column 3 holds the reading date.
    QCOMPARE(grid->model()->index(1, 3).data().toString(), shown);
}

// The tests need the program's own Application, since it is what turns an exception from an event
// handler into a box. It is made before the test object because widgets cannot exist without an
// application, and it is destroyed after it.
int main(int argc, char *argv[])
{
    Application application(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
