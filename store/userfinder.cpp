/*
 * Looks for a user's row from a starting key, makes it current, and tries again later when the
 * table is locked. find() sets the user, direction and start once; search() uses them at once and
 * on each timer tick until it ends in found, notFound or failed, so a current row moved meanwhile
 * does not shift the start.
 */
#include "userfinder.h"

UserFinder::UserFinder(ReadingsModel *model, QObject *parent) : QObject(parent), m_model(model)
{
    m_retry.setParent(this);
    m_retry.setSingleShot(true);
    m_retry.setInterval(ReadingsModel::lockRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &UserFinder::search);
}

std::optional<qint64> UserFinder::currentKey() const
{
    const int current = m_model->currentRow();
    // A new row has no key yet.
    if (current < 0 ||
        (m_model->state() == ReadingsModel::State::Insert && current == m_model->rowCount() - 1))
        return m_foundKey;
    const qint64 key = m_model->rowidAt(current);
    return key != 0 ? std::optional<qint64>(key) : m_foundKey;
}

void UserFinder::find(const QString &user, Step step)
{
    cancel();
    if (!m_model)
        return;
    // The row found last belonged to the former user and is no place to go on from.
    if (user != m_user)
        m_foundKey.reset();
    m_user = user;
    m_step = step;
    m_from = step == Step::Latest ? std::nullopt : currentKey();
    m_toldWaiting = false;
    search();
}

void UserFinder::cancel()
{
    m_retry.stop();
}

void UserFinder::search()
{
    if (!m_model)
        return;
    const bool forwards = m_step == Step::Next;
    int row = -1;
    qint64 key = 0;
    bool wentRound = false;
    try {
        ReadingsModel::Found found = m_model->findUserRow(m_user, m_from, forwards, row, key);
        // Without a start the search begins at the grid's end again. Latest never comes here, as
        // its m_from is empty.
        if (found == ReadingsModel::Found::None && m_from) {
            found = m_model->findUserRow(m_user, std::nullopt, forwards, row, key);
            wentRound = found == ReadingsModel::Found::Row;
        }
        if (found == ReadingsModel::Found::Busy) {
            m_retry.start();
            // Announced once for each find(), however many retries follow.
            if (!m_toldWaiting)
                emit waitingForLock();
            m_toldWaiting = true;
            return;
        }
        if (found == ReadingsModel::Found::None) {
            emit notFound(m_user);
            return;
        }
        m_foundKey = key;
        m_model->setCurrentRow(row); // posts a changed row left, and throws when that fails
    } catch (const Error &error) {
        emit failed(error.message());
        return;
    }
    emit found(row, wentRound);
}
