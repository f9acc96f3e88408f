#include "textencoding.h"

#include "error.h"

#include <algorithm>

namespace {

constexpr QChar byteOrderMarkCharacter(0xFEFF);

// Stateless: a sequence cut off at the end of the bytes is an error, not kept for later.
// A U+FEFF inside the file is a character of its field; only the file's first one is a byte
// order mark, and that one is dropped before the fields are read.
constexpr auto decoderFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

} // namespace

TextEncoding::TextEncoding(const QString &name) : m_name(name), m_converterName(name.toLatin1())
{
    QStringEncoder encoder(m_converterName.constData());
    if (name.isEmpty() || !encoder.isValid())
        throw Error(Messages::tr("unknown encoding '%1'").arg(name));
    if (QStringConverter::encodingForName(m_converterName.constData()) == QStringConverter::Utf8) {
        m_utf8Encoder = std::make_shared<QStringEncoder>(QStringConverter::Utf8,
                                                         QStringConverter::Flag::Stateless);
        m_utf8Decoder = std::make_shared<QStringDecoder>(QStringConverter::Utf8, decoderFlags);
    }
    const QString syntax = QStringLiteral("ID,\"\"\r\n");
    QByteArray bytes;
    if (!encode(syntax, bytes) || bytes != syntax.toLatin1())
        throw Error(Messages::tr("encoding '%1' does not write commas, quotes and line ends as "
                                 "ASCII; CSV needs an encoding that does, such as UTF-8 or GB18030")
                        .arg(name));
}

bool TextEncoding::decode(const QByteArray &bytes, QString &text) const
{
    if (m_utf8Decoder) {
        // Most fields are plain ASCII, which is the same text in UTF-8 and needs no decoder.
        if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; })) {
            text = QString::fromLatin1(bytes);
            return true;
        }
        m_utf8Decoder->resetState();
        text = (*m_utf8Decoder)(bytes);
        return !m_utf8Decoder->hasError();
    }
    QStringDecoder decoder(m_converterName.constData(), decoderFlags);
    text = decoder(bytes);
    return !decoder.hasError();
}

bool TextEncoding::encode(const QString &text, QByteArray &bytes) const
{
    if (m_utf8Encoder) {
        m_utf8Encoder->resetState();
        bytes = (*m_utf8Encoder)(text);
        return !m_utf8Encoder->hasError();
    }
    QStringEncoder encoder(m_converterName.constData(), QStringConverter::Flag::Stateless);
    bytes = encoder(text);
    return !encoder.hasError();
}

QByteArray TextEncoding::byteOrderMark() const
{
    QByteArray bytes;
    if (!encode(QString(byteOrderMarkCharacter), bytes) || bytes.isEmpty())
        throw Error(Messages::tr("encoding '%1' has no byte order mark").arg(m_name));
    return bytes;
}
