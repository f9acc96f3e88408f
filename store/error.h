#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>

// Every failure of the store and the recording is one of these: the message is what the
// operator reads in the error box, exactly as it stands.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The context of the store's and the recording's own messages for Qt's translation tools: a
// message written as Messages::tr("...") is gathered into the catalogues in translations/ and
// shown in the operator's language. The texts the original window shows (as "'…' is not a valid
// integer value") stay as they are, untranslated.
struct Messages {
    Q_DECLARE_TR_FUNCTIONS(Messages)
};

// "Query2: Field 'ReadNum' not found"
Error fieldNotFound(const QString &queryName, const QString &column);
