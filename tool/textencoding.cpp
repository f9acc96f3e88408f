#include "textencoding.h"

#include "error.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr QChar byteOrderMarkCharacter(0xFEFF);

// Stateless: a sequence cut off at the end of the bytes is an error, not kept for later.
// A U+FEFF inside the file is a character of its field; only the file's first one is a byte
// order mark, and that one is dropped before the fields are read.
constexpr auto decoderFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// Qt knows GB18030 and GBK only through ICU. The Windows build has no ICU: there Windows' own
// converter does them, by code page, where the system has it (Windows has both; Wine 8 has no
// 54936). 0: Qt's converter is used.
unsigned windowsCodePage(const QString &name)
{
#ifdef Q_OS_WIN
    const QString key = name.toUpper().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    unsigned codePage = 0;
    if (key == QLatin1String("GB18030"))
        codePage = 54936;
    else if (key == QLatin1String("GBK") || key == QLatin1String("WINDOWS936") ||
             key == QLatin1String("MS936"))
        codePage = 936;
    else if (key.startsWith(QLatin1String("CP"))) // any code page by its number, as CP936
        codePage = key.mid(2).toUInt();
    return codePage && ::IsValidCodePage(codePage) ? codePage : 0;
#else
    Q_UNUSED(name);
    return 0;
#endif
}

// Windows' converters for a code page that windowsCodePage() named; never called elsewhere.
bool decodeByCodePage(unsigned codePage, const QByteArray &bytes, QString &text)
{
#ifdef Q_OS_WIN
    text.clear();
    if (bytes.isEmpty())
        return true;
    bool valid = true;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int size =
        ::MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (size <= 0) { // invalid: what can be read, for the message
        valid = false;
        flags = 0;
        size = ::MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()), nullptr,
                                     0);
    }
    text.resize(qMax(size, 0));
    if (size > 0)
        ::MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()),
                              reinterpret_cast<wchar_t *>(text.data()), size);
    return valid;
#else
    Q_UNUSED(codePage);
    Q_UNUSED(bytes);
    Q_UNUSED(text);
    return false;
#endif
}

bool encodeByCodePage(unsigned codePage, const QString &text, QByteArray &bytes)
{
#ifdef Q_OS_WIN
    bytes.clear();
    if (text.isEmpty())
        return true;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // GB18030 writes every character and refuses only broken UTF-16; GBK says when a character
    // had to be replaced.
    const bool whole = codePage == 54936;
    const DWORD flags = whole ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL replaced = FALSE;
    BOOL *replacedOut = whole ? nullptr : &replaced;
    const int size = ::WideCharToMultiByte(codePage, flags, wide, int(text.size()), nullptr, 0,
                                           nullptr, replacedOut);
    if (size <= 0)
        return false;
    bytes.resize(size);
    ::WideCharToMultiByte(codePage, flags, wide, int(text.size()), bytes.data(), size, nullptr,
                          replacedOut);
    return !replaced;
#else
    Q_UNUSED(codePage);
    Q_UNUSED(text);
    Q_UNUSED(bytes);
    return false;
#endif
}

} // namespace

TextEncoding::TextEncoding(const QString &name)
    : m_name(name), m_converterName(name.toLatin1()), m_codePage(windowsCodePage(name))
{
    QStringEncoder encoder(m_converterName.constData());
    if (name.isEmpty() || (!m_codePage && !encoder.isValid()))
        throw Error(Messages::tr("unknown encoding '%1'").arg(name));
    if (!m_codePage &&
        QStringConverter::encodingForName(m_converterName.constData()) == QStringConverter::Utf8) {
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
    if (m_codePage)
        return decodeByCodePage(m_codePage, bytes, text);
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
    if (m_codePage)
        return encodeByCodePage(m_codePage, text, bytes);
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
