#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A readings table in a temporary folder, made with its own SQLite connection so that tests
// prepare and inspect the file independently of the code under test.
class TableFixture {
public:
    // The table as the shipped schema makes it.
    TableFixture();
    // A file prepared by the given SQL instead (one or more statements).
    explicit TableFixture(const QString &sql);

    static QString shippedSchema();

    QString path() const { return m_dir.filePath(QStringLiteral("test.db")); }
    QString folder() const { return m_dir.path(); }

    // Runs statements on the file; fails the test on an error.
    void exec(const QString &sql) const;
    void addReading(const QString &id, qint64 reading, const QString &dat1 = QStringLiteral("2004-04-01")) const;

    // The rows a query returns, each as its values' text joined by "|" (NULL as "NULL").
    QStringList rows(const QString &sql) const;
    int count(const QString &where = QString()) const;

private:
    QTemporaryDir m_dir;
};
