#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>

// An error's text as the error box shows it: a full stop is added when the text is not empty and
// its last character sorts after ".".
QString withFullStop(const QString &message);

// Every failure of the store and the recording is one of these: the message is what the
// operator reads in the error box, exactly as it stands. An explanation, when there is one, is a
// line of its own after it: what went wrong in the operator's terms, and what to do next. It ends
// in its own punctuation, so the full stop rule applies to the message alone.
class Error : public std::exception {
public:
    explicit Error(QString message, QString explanation = QString())
        : m_message(std::move(message)), m_explanation(std::move(explanation)),
          m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const noexcept { return m_message; }
    const QString &explanation() const noexcept { return m_explanation; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The error box's text: the message with its full stop, then the explanation's line.
    QString shown() const;

private:
    QString m_message;
    QString m_explanation;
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
