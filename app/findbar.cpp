#include "findbar.h"

#include "guarded.h"
#include "readingsgrid.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

namespace {

// The bar's width; it stays clear of the stored layout's controls, which end at x 409.
constexpr int barWidth = 232;
constexpr int layoutRight = 416;
constexpr int gap = 4;

} // namespace

FindBar::FindBar(ReadingsGrid *grid, QWidget *window)
    : QFrame(window), m_grid(grid), m_finder(grid->readings())
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    m_caption = new QLabel(tr("Find user:"), this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("FindField"));
    m_field->setAccessibleName(tr("Find user"));
    m_field->setToolTip(tr("Enter: the user's latest row; F3: the next; Shift+F3: the previous"));
    m_caption->setBuddy(m_field);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setAutoRaise(true);
    m_close->setAccessibleName(tr("Close the find bar (Esc)"));
    m_close->setToolTip(m_close->accessibleName());
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    m_status->setWordWrap(true);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_caption, 0, 0);
    layout->addWidget(m_field, 0, 1);
    layout->addWidget(m_close, 0, 2);
    layout->addWidget(m_status, 1, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    hide();

    // The window's own keys: they work from every control of it, the grid included.
    const auto windowKey = [this, window](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    windowKey(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { open(); });
    windowKey(QKeySequence(Qt::Key_F3), [this] { step(UserFinder::Step::Next); });
    windowKey(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { step(UserFinder::Step::Previous); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { step(UserFinder::Step::Latest); });
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_finder.cancel();
        showStatus(QString());
    });
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    m_field->installEventFilter(this);
    m_close->installEventFilter(this);
    window->installEventFilter(this);

    connect(&m_finder, &UserFinder::found, this, [this](int, bool wentRound) {
        m_foundAny = true;
        if (!wentRound)
            showStatus(QString());
        else if (m_lastStep == UserFinder::Step::Previous)
            showStatus(tr("Passed the first row of user '%1'; on at the last").arg(userShown()));
        else
            showStatus(tr("Passed the last row of user '%1'; on at the first").arg(userShown()));
    });
    connect(&m_finder, &UserFinder::notFound, this, [this] {
        const ReadingsModel *model = m_grid ? m_grid->readings() : nullptr;
        showStatus(model && model->isOpen()
                       ? tr("No rows of user '%1' in the grid").arg(userShown())
                       : tr("The grid shows no rows until a reading is recorded"));
    });
    connect(&m_finder, &UserFinder::waitingForLock, this, [this] {
        showStatus(tr("Another program has the table locked; the row shows as soon as it is free"));
    });
    connect(&m_finder, &UserFinder::failed, this, [this](const QString &message) {
        showStatus(QString());
        if (m_onError)
            m_onError(message);
    });
}

QString FindBar::statusText() const
{
    return m_status->text();
}

// A long ID shows cut, so that the bar keeps its size.
QString FindBar::userShown() const
{
    const QString &user = m_finder.user();
    return user.size() > 24 ? user.left(23) + QStringLiteral("\u2026") : user;
}

void FindBar::showStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    // F3 with the bar closed still answers in it; the focus stays where it is.
    if (!text.isEmpty() && !isVisible()) {
        m_returnTo = nullptr;
        m_foundAny = false;
        show();
    }
    place();
}

void FindBar::place()
{
    QWidget *window = parentWidget();
    if (!window || !m_grid)
        return;
    // The grid keeps its height at the window's bottom edge (it may not have been moved there
    // yet while the window is being resized).
    const int gridTop = window->height() - m_grid->height();
    const int width = std::min(barWidth, std::max(window->width() - 2 * gap, 0));
    const int hfw = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : -1;
    const int height = hfw > 0 ? hfw : sizeHint().height();
    const int x = window->width() - width - gap;
    if (x >= layoutRight) // the free corner right of the controls, just above the grid
        setGeometry(x, std::max(0, gridTop - height - gap), width, height);
    else // a narrow window has none: over the grid's first rows, at the right
        setGeometry(std::max(0, x), gridTop + m_grid->horizontalHeader()->height() + gap, width,
                    height);
    raise();
}

void FindBar::open()
{
    QWidget *focus = QApplication::focusWidget();
    if (!isVisible()) {
        m_returnTo = focus && !isAncestorOf(focus) ? focus : nullptr;
        m_foundAny = false;
        showStatus(QString());
        show();
        place();
    }
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindBar::close()
{
    if (!isVisible())
        return;
    m_finder.cancel();
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (!hadFocus)
        return;
    // Back to where the operator came from; after a find, to the grid at the row found, to
    // correct it.
    QWidget *to = m_foundAny || !m_returnTo ? m_grid.data() : m_returnTo.data();
    if (to && to->isVisible() && to->isEnabled())
        to->setFocus(Qt::OtherFocusReason);
}

void FindBar::step(UserFinder::Step step)
{
    // F3 before any search opens the bar to type one.
    if (step != UserFinder::Step::Latest && !isVisible() && !m_searched) {
        open();
        return;
    }
    // What is typed in the grid goes to the table first, as before any other move off the row;
    // a text the column refused keeps the grid where it is.
    if (m_grid && !m_grid->settle())
        return;
    m_lastStep = step;
    m_searched = true;
    const QString user =
        step == UserFinder::Step::Latest || isVisible() ? m_field->text() : m_finder.user();
    guardedBy([&] { m_finder.find(user, step); },
              [this](const QString &message) {
                  if (m_onError)
                      m_onError(message);
              });
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    if ((watched == m_field || watched == m_close) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
