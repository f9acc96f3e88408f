#include "unit1.h"
#include "ui_unit1.h"

#include "connection.h"
#include "errordisplay.h"
#include "findbar.h"
#include "recording.h"
#include "sitesetting.h"
#include "unconfirmed.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {

// The two display boxes as the recording's outputs.
class DisplayBoxes : public RecordingDisplay {
public:
    DisplayBoxes(QLineEdit &previousReading, QLineEdit &consumption)
        : m_previousReading(previousReading), m_consumption(consumption)
    {
    }
    void showPreviousReading(const QString &text) override { m_previousReading.setText(text); }
    void showConsumption(const QString &text) override { m_consumption.setText(text); }

private:
    QLineEdit &m_previousReading;
    QLineEdit &m_consumption;
};

} // namespace

TForm1::TForm1(std::optional<TableAddress> table, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), m_table(std::move(table))
{
    ui->setupUi(this);
    placeAsStored();
    // DataSource1: the grid shows Query1, reports through the error box and asks before deleting.
    ui->DBGrid1->setReadings(&Query1);
    ui->DBGrid1->setErrorHandler(showError);
    ui->DBGrid1->setConfirmation(askConfirmation);
    // Beside the stored layout, hidden until Ctrl+F: finding a user's rows in the grid.
    auto *find = new FindBar(ui->DBGrid1, this);
    find->setErrorHandler(showError);
    ui->Edit2->installEventFilter(this);
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

// A Designer file keeps only the size of a top-level form; its place is a property beside it.
void TForm1::placeAsStored()
{
    move(property("storedPosition").toPoint());
}

void TForm1::FormCreate()
{
    ui->Edit3->setEnabled(false);
    ui->Edit4->setEnabled(false);
    buildGridColumns();
}

void TForm1::buildGridColumns()
{
    ui->DBGrid1->addColumn(QStringLiteral("ID"), QStringLiteral("用户"), 100);
    ui->DBGrid1->addColumn(QStringLiteral("ReadNum"), QStringLiteral("读表数"), 150);
    ui->DBGrid1->addColumn(QStringLiteral("UseNum"), QStringLiteral("用户实际用电数"), 200);
    ui->DBGrid1->addColumn(QStringLiteral("Dat1"), QStringLiteral("读表日期"), 100);
    ui->DBGrid1->addColumn(QStringLiteral("Dat2"), QStringLiteral("录入日期"), 100);
}

// The grid keeps its height and sticks to the bottom edge at the window's full width.
void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int gridHeight = ui->DBGrid1->height();
    ui->DBGrid1->setGeometry(0, height() - gridHeight, width(), gridHeight);
}

// A row changed in the grid is posted before the window closes; if it can't be, the window
// stays open with the row, so nothing typed is lost.
void TForm1::closeEvent(QCloseEvent *event)
{
    bool settled = true;
    guarded([&] { settled = ui->DBGrid1->settle(); });
    if (!settled) {
        event->ignore();
        return;
    }
    guarded([this] { tellUnconfirmed(); });
}

// Recordings the server did not confirm are asked after once more as the window closes, and the
// operator is told what the server holds of each; those it still can't tell are kept for the
// next start, whose recording of the same user asks first.
void TForm1::tellUnconfirmed()
{
    if (!UnconfirmedRecordings::anyKept())
        return;
    const TableAddress table = m_table ? *m_table : siteTableAddress();
    if (!table.isServer())
        return;
    QStringList lines;
    {
        const BusyCursor busy; // the server may be slow to answer, or away
        lines = Connection(table).settleUnconfirmed();
    }
    if (!lines.isEmpty())
        showMessage(lines.join(QLatin1Char('\n')));
}

void TForm1::Button2Click()
{
    guarded([this] { record(); });
}

// Enter (key code 13, on either Enter key) records whatever modifiers are held. The key still goes
// on to the box, and every other key is the box's own.
void TForm1::Edit2KeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        record();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit2 && event->type() == QEvent::KeyPress)
        guarded([&] { Edit2KeyDown(static_cast<QKeyEvent *>(event)); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::record()
{
    const BusyCursor busy; // the recording may wait for another program's lock
    // A row changed in the grid goes to the table first: the recording reopens Query1, which
    // would drop it.
    if (!ui->DBGrid1->settle())
        return;
    const RecordingInput input{ui->Edit1->text(), ui->Edit2->text(), ui->DateTimePicker1->date(),
                               QDate::currentDate()};
    DisplayBoxes display(*ui->Edit4, *ui->Edit3);
    // The setting is read at each recording, so a site's change applies without a restart and
    // a bad setting shows in the error box like any other failure.
    const TableAddress table = m_table ? *m_table : siteTableAddress();
    if (recordReading(table, input, Query2, Query1, display) == RecordingResult::Refused)
        showMessage(lowerReadingMessage);
}
