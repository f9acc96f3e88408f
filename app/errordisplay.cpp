#include "errordisplay.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // The first character may be a surrogate pair; it stays as it is.
    const qsizetype first =
        name[0].isHighSurrogate() && name.size() > 1 && name[1].isLowSurrogate() ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString applicationTitle()
{
    return applicationTitle(QCoreApplication::applicationFilePath());
}

namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    // The text is the operator's own input at times (a reading typed as "<b>1</b>"): never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void showError(const QString &text) noexcept
{
    try {
        showBox(QMessageBox::Critical, text);
    } catch (...) {
        // Nothing is left to show a failure with (memory ran out); the loop goes on regardless.
    }
}

void showMessage(const QString &message)
{
    showBox(QMessageBox::NoIcon, message);
}

bool askConfirmation(const QString &question)
{
    QMessageBox box(QMessageBox::Question, applicationTitle(), question,
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}
