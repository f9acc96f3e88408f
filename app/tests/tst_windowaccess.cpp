// What the window offers beyond its drawing: the names a screen reader announces, Qt's own texts
// in the system's language, and the command line answered without a window.
#include "application.h"
#include "childlanguage.h"
#include "guarded.h"
#include "meterversion.h"
#include "tablefixture.h"
#include "translations.h"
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
    void ownTextsSpeakTheSystemsLanguage_data();
    void ownTextsSpeakTheSystemsLanguage();
    void commandLineNeedsNoWindow_data();
    void commandLineNeedsNoWindow();
    void unreachableDisplayIsToldInOneLine_data();
    void unreachableDisplayIsToldInOneLine();
    void windowMatchesItsDesktopEntry();
    void argumentNotInTheLocalesEncodingIsRefused();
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

// The window's own texts come from the program's catalogue, beside Qt's: here the error box's text
// for a failure that carries no message of its own.
void TestWindowAccess::ownTextsSpeakTheSystemsLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("zh_CN") << "zh_CN"
                           << "未知错误.";
    QTest::newRow("C") << "C"
                       << "Unknown error.";
}

void TestWindowAccess::ownTextsSpeakTheSystemsLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QTranslator *translator = installProgramTranslations(
        *QCoreApplication::instance(), QLocale(locale), QStringLiteral(METER_CATALOGUE_FOLDER));
    QCOMPARE(translator != nullptr, locale != QLatin1String("C"));
    QString shown;
    try {
        throw 1; // not an Error, not a std::exception
    } catch (...) {
        shown = currentFailure();
    }
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QCOMPARE(shown, text);
}

// No display at all: the command line is answered, and a missing display told in one line, before
// the application object that would need one; in the operator's language, with the exit codes of
// meter-table (2 for a usage error).
void TestWindowAccess::commandLineNeedsNoWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a part of stdout
    QTest::addColumn<QString>("err"); // the whole of stderr

    const QString c = QStringLiteral("C"), chinese = QStringLiteral("zh_CN.UTF-8");
    QTest::newRow("--version")
        << c << QStringList{QStringLiteral("--version")} << 0
        << QStringLiteral("meter-entry %1\n").arg(QStringLiteral(METER_VERSION)) << QString();
    QTest::newRow("--help") << c << QStringList{QStringLiteral("--help")} << 0
                            << "Usage: meter-entry [--help] [--version]" << QString();
    QTest::newRow("-h") << c << QStringList{QStringLiteral("-h")} << 0
                        << "--version   name the program's version" << QString();
    QTest::newRow("--help, zh_CN")
        << chinese << QStringList{QStringLiteral("--help")} << 0
        << "用法：meter-entry [--help] [--version]\n\n打开录入电表读数的窗口" << QString();
    QTest::newRow("unknown option")
        << c << QStringList{QStringLiteral("--bogus")} << 2 << QString()
        << "meter-entry: unknown option '--bogus'\nTry 'meter-entry --help'.\n";
    QTest::newRow("unknown option beside --help")
        << c << QStringList{QStringLiteral("--help"), QStringLiteral("-platform")} << 2 << QString()
        << "meter-entry: unknown option '-platform'\nTry 'meter-entry --help'.\n";
    QTest::newRow("unknown option, zh_CN")
        << chinese << QStringList{QStringLiteral("--bogus")} << 2 << QString()
        << "meter-entry: 未知选项 '--bogus'\n请运行 'meter-entry --help' 查看用法。\n";
    QTest::newRow("an argument") << c << QStringList{QStringLiteral("test.db")} << 2 << QString()
                                 << "meter-entry: unexpected argument 'test.db'\n"
                                    "Try 'meter-entry --help'.\n";
    QTest::newRow("no display")
        << c << QStringList() << 1 << QString()
        << "meter-entry: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
           "set); start meter-entry in a desktop session\n";
    QTest::newRow("no display, zh_CN")
        << chinese << QStringList() << 1 << QString()
        << "meter-entry: 没有可以打开窗口的显示（DISPLAY 和 WAYLAND_DISPLAY 都未设置）；"
           "请在桌面会话中启动 meter-entry\n";
}

void TestWindowAccess::commandLineNeedsNoWindow()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
#ifdef Q_OS_WIN
    if (language != QLatin1String("C"))
        QSKIP("Windows takes the language from its own settings, not from LANG");
    if (arguments.isEmpty())
        QSKIP("Windows always has its desktop: there is no missing display to tell");
#endif
    QProcess process;
    process.setProcessEnvironment(
        environmentSpeaking(language, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    process.start(QStringLiteral(METER_ENTRY_EXE), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    if (out.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.contains(out), qPrintable(said));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
}

// A display that is named but not there (a DISPLAY left over from a closed session), or a
// platform Qt can't start: Qt's platform plugin would abort the program with its own lines; the
// program tells it in one line of its own and exits 1, as without any display.
void TestWindowAccess::unreachableDisplayIsToldInOneLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("variable"); // what names the display: DISPLAY, or the platform
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("share"); // the line for the fixed path's share not connected
    QTest::addColumn<QString>("err");

    QTest::newRow("DISPLAY, C")
        << "C"
        << "DISPLAY"
        << ":987"
        << "meter-entry: The table /mnt/f/mervak/mervak/test.db is on the share "
           "/mnt/f, which is not connected: connect the site's shared drive "
           "there, then try again.\n"
        << "meter-entry: the display ':987' can't be reached to open the window "
           "on; start meter-entry in a desktop session, or name a running display "
           "in DISPLAY\n";
    QTest::newRow("DISPLAY, zh_CN")
        << "zh_CN.UTF-8"
        << "DISPLAY"
        << ":987"
        << "meter-entry: 读数表 /mnt/f/mervak/mervak/test.db 在共享盘 /mnt/f "
           "上，而该共享盘没有连接：请把站点的共享盘连接到那里，然后再试。\n"
        << "meter-entry: 无法连接到显示 ':987' 来打开窗口；请在桌面会话中启动 "
           "meter-entry，或在 DISPLAY 中指定一个正在运行的显示\n";
    QTest::newRow("platform, C")
        << "C"
        << "QT_QPA_PLATFORM"
        << "bogus"
        << "meter-entry: The table /mnt/f/mervak/mervak/test.db is on the share /mnt/f, which is "
           "not connected: connect the site's shared drive there, then try again.\n"
        << "meter-entry: the window can't be opened on the platform 'bogus' that QT_QPA_PLATFORM "
           "names\n";
    QTest::newRow("platform, zh_CN")
        << "zh_CN.UTF-8"
        << "QT_QPA_PLATFORM"
        << "bogus"
        << "meter-entry: 读数表 /mnt/f/mervak/mervak/test.db 在共享盘 /mnt/f "
           "上，而该共享盘没有连接：请把站点的共享盘连接到那里，然后再试。\n"
        << "meter-entry: 无法在 QT_QPA_PLATFORM 所指的平台 'bogus' 上打开窗口\n";
}

void TestWindowAccess::unreachableDisplayIsToldInOneLine()
{
    QFETCH(QString, language);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, share);
    QFETCH(QString, err);
#ifdef Q_OS_WIN
    QSKIP("Windows has no display to name: its windows are always there to be made");
#endif
    QProcess process;
    QProcessEnvironment environment =
        environmentSpeaking(language, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    environment.insert(variable, value);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(METER_ENTRY_EXE), QStringList());
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QString said = QString::fromUtf8(process.readAllStandardError());
    // What keeps the window from its table is told first, on a line of its own: where no share
    // is connected at the fixed path, that one.
    if (!QFileInfo::exists(QStringLiteral("/mnt/f")))
        QCOMPARE(said, share + err);
    else
        QCOMPARE(said.mid(said.indexOf(QStringLiteral("\nmeter-entry: ")) + 1), err);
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

// Bytes that are not text in the locale's encoding (UTF-8 under C) end the program before its
// window opens, as meter-table refuses them.
void TestWindowAccess::argumentNotInTheLocalesEncodingIsRefused()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands the command line over as UTF-16: no argument is decoded by a locale");
#endif
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '\\377')\""),
                   QStringLiteral(METER_ENTRY_EXE)});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("meter-entry: argument 1 refused: not UTF-8 text"), err.constData());
}

QTEST_MAIN(TestWindowAccess)
#include "tst_windowaccess.moc"
