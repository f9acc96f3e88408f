// What the window offers beyond its drawing: the names a screen reader announces, Qt's own texts
// in the system's language, and the command line answered without a window.
#include "application.h"
#include "meterversion.h"
#include "qttranslations.h"
#include "tablefixture.h"
#include "unit1.h"

#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

class TestWindowAccess : public QObject {
    Q_OBJECT

private slots:
    void controlsAreNamedByTheirCaptions_data();
    void controlsAreNamedByTheirCaptions();
    void standardButtonsSpeakTheSystemsLanguage_data();
    void standardButtonsSpeakTheSystemsLanguage();
    void helpAndVersionNeedNoWindow_data();
    void helpAndVersionNeedNoWindow();
    void windowMatchesItsDesktopEntry();
};

// Read through Qt's accessibility interface, as AT-SPI passes it on: the name, and for a box
// with a caption the label relation to that caption.
void TestWindowAccess::controlsAreNamedByTheirCaptions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // the label that names it, if any

    QTest::newRow("user") << "Edit1"
                          << "表的使用者："
                          << "Label6";
    QTest::newRow("reading") << "Edit2"
                             << "当前读表数："
                             << "Label1";
    QTest::newRow("consumption") << "Edit3"
                                 << "实际用电数："
                                 << "Label5";
    QTest::newRow("previous reading") << "Edit4"
                                      << "上次用电数:"
                                      << "Label3";
    QTest::newRow("date picker") << "DateTimePicker1"
                                 << "读表时间："
                                 << "Label2";
    QTest::newRow("grid") << "DBGrid1"
                          << "读表记录" << QString();
}

void TestWindowAccess::controlsAreNamedByTheirCaptions()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    const TableFixture table;
    TForm1 form(table.path());
    form.show();

    QWidget *widget = form.findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    if (caption.isEmpty())
        return;
    auto *label = form.findChild<QLabel *>(caption);
    QVERIFY(label);
    QCOMPARE(label->text(), name); // the caption as drawn, no mnemonic added
    const auto relations = accessible->relations(QAccessible::Label);
    QCOMPARE(relations.size(), 1);
    QCOMPARE(relations.first().first->object(), label);
}

void TestWindowAccess::standardButtonsSpeakTheSystemsLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");

    QTest::newRow("zh_CN") << "zh_CN"
                           << "确定"
                           << "取消";
    QTest::newRow("C") << "C"
                       << "OK"
                       << "Cancel";
}

void TestWindowAccess::standardButtonsSpeakTheSystemsLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    QTranslator *translator = installQtTranslations(*QCoreApplication::instance(), QLocale(locale));
    QCOMPARE(translator != nullptr, locale != QLatin1String("C"));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("meter-entry"), QStringLiteral("text"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    const QString okText = box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&'));
    const QString cancelText = box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QCOMPARE(okText, ok);
    QCOMPARE(cancelText, cancel);
}

// No display at all: the answer comes before the application object that would need one.
void TestWindowAccess::helpAndVersionNeedNoWindow_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("said");

    QTest::newRow("--version")
        << "--version" << QStringLiteral("meter-entry %1\n").arg(QStringLiteral(METER_VERSION));
    QTest::newRow("--help") << "--help"
                            << "Usage: meter-entry [--help] [--version]";
    QTest::newRow("-h") << "-h"
                        << "--version   name the program's version";
}

void TestWindowAccess::helpAndVersionNeedNoWindow()
{
    QFETCH(QString, argument);
    QFETCH(QString, said);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(METER_ENTRY_EXE), {argument});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(out.contains(said), qPrintable(out));
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

// The installed desktop entry and the running window name each other, so that a shell shows the
// window under the entry's name and icon: the entry's file name is the desktop file name (the app
// id on Wayland), and its StartupWMClass the application name, which Qt's X11 platform makes the
// class of the window's WM_CLASS.
void TestWindowAccess::windowMatchesItsDesktopEntry()
{
    nameApplication();
    QFile entry(QStringLiteral(METER_DESKTOP_FILE));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QString startupWMClass;
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass="))
            startupWMClass = QString::fromUtf8(line.mid(int(sizeof "StartupWMClass=") - 1));
    QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
             QFileInfo(entry).fileName());
    QCOMPARE(startupWMClass, QCoreApplication::applicationName());
}

QTEST_MAIN(TestWindowAccess)
#include "tst_windowaccess.moc"
