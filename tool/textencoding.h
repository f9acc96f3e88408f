#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>

// The text encoding of a CSV file, by name (UTF-8, GB18030, GBK, ...: every name Qt's converters
// know, which with ICU is every encoding ICU knows; on Windows, GB18030 and GBK by Windows' own
// code pages 54936 and 936). Only encodings that write the CSV syntax
// (commas, quotes, line ends) as the ASCII bytes are taken: the file is parsed as bytes and each
// field converted on its own.
class TextEncoding {
public:
    TextEncoding() : TextEncoding(QStringLiteral("UTF-8")) {}
    // Throws Error for an unknown name or an encoding that is not ASCII-compatible.
    explicit TextEncoding(const QString &name);

    QString name() const { return m_name; }
    bool isUtf8() const { return bool(m_utf8Encoder); }

    // Whether `bytes` are whole, valid text in this encoding; `text` gets what they say.
    bool decode(const QByteArray &bytes, QString &text) const;
    // Whether every character of `text` has a form in this encoding; `bytes` gets it.
    bool encode(const QString &text, QByteArray &bytes) const;

    // The byte order mark in this encoding; throws Error when the encoding has none.
    QByteArray byteOrderMark() const;

private:
    QString m_name;
    QByteArray m_converterName;
    unsigned m_codePage = 0; // Windows' converter instead of Qt's
    // UTF-8's converters, made once: finding a converter by its name costs more than converting
    // a field. (Qt's own UTF-8 converter starts afresh on resetState(); ICU's can't be reused
    // so, and are made for each call.) Copies of the encoding share them.
    std::shared_ptr<QStringEncoder> m_utf8Encoder;
    std::shared_ptr<QStringDecoder> m_utf8Decoder;
};
