#include "unit1.h"
#include "ui_unit1.h"

#include "errordisplay.h"
#include "recording.h"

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

TForm1::TForm1(QString tablePath, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), m_tablePath(std::move(tablePath))
{
    ui->setupUi(this);
    placeAsStored();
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

// The grid's columns over Query1; the grid does not show the table yet.
void TForm1::buildGridColumns() {}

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
    const RecordingInput input{ui->Edit1->text(), ui->Edit2->text(), ui->DateTimePicker1->date(),
                               QDate::currentDate()};
    DisplayBoxes display(*ui->Edit4, *ui->Edit3);
    if (recordReading(m_tablePath, input, Query2, Query1, display) == RecordingResult::Refused)
        showMessage(lowerReadingMessage);
}
