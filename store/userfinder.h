#pragma once

#include "readingsmodel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

// Finds a user's rows in the readings model and makes each current: the user's latest row (the
// one latest in the grid's order, that is with the highest key: the reading entered last), then
// the next and previous ones in the grid's order, going round at either end. A search that meets
// another program's lock answers at once (waitingForLock) and is tried again on a timer, as the
// grid's reads are, so the window never waits for it.
//
// All member functions are to be called from the thread that owns the model.
class UserFinder : public QObject {
    Q_OBJECT

public:
    enum class Step { Latest, Next, Previous };

    explicit UserFinder(ReadingsModel *model, QObject *parent = nullptr);

    // Next and Previous go on from the current row when it is a stored row, else from the row
    // found last.
    void find(const QString &user, Step step);
    void cancel(); // a search waiting for a lock is dropped
    bool isWaiting() const { return m_retry.isActive(); }
    const QString &user() const { return m_user; }

signals:
    void found(int row, bool wentRound); // made current
    void notFound(const QString &user);  // the grid shows no row of the user
    void waitingForLock();
    void failed(const QString &message);

private:
    void search();
    std::optional<qint64> currentKey() const;

    QPointer<ReadingsModel> m_model;
    QTimer m_retry;
    QString m_user;
    Step m_step = Step::Latest;
    std::optional<qint64> m_from;     // where the search waiting for a lock goes on from
    std::optional<qint64> m_foundKey; // the row found last
    bool m_toldWaiting = false;
};
