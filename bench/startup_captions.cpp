// A second yardstick for start-up: an empty window of the main window's size that draws only the
// texts the main window shows at start, in its font (the same style sheet), as plain labels, until
// its first paint. What start-up costs beyond it is the window's own controls and work.
#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(658, 453);
    window.setStyleSheet(QStringLiteral("font: 13px \"MS Sans Serif\";"));
    const QString captions[] = {QStringLiteral("表的使用者："), QStringLiteral("当前读表数："),
                                QStringLiteral("实际用电数："), QStringLiteral("读表时间："),
                                QStringLiteral("上次用电数:"),  QStringLiteral("录入"),
                                QStringLiteral("Edit1"),        QStringLiteral("Edit2"),
                                QStringLiteral("Edit3"),        QStringLiteral("Edit4"),
                                QStringLiteral("4/1/04"),       QStringLiteral("用户"),
                                QStringLiteral("读表数"),       QStringLiteral("用户实际用电数"),
                                QStringLiteral("读表日期"),     QStringLiteral("录入日期")};
    int y = 0;
    for (const QString &caption : captions) {
        auto *label = new QLabel(caption, &window);
        label->move(8, y);
        y += 24;
    }
    QuitOnFirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return application.exec();
}
