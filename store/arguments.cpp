/*
 * Turns the raw argument bytes into text, strictly: bytes that don't fit the encoding raise an
 * Error instead of becoming replacement characters. On Unix the encoding is looked up once and
 * applied to the arguments in turn, and a failure is rethrown with the argument's number. On
 * Windows the list comes from Qt.
 */
#include "arguments.h"

#include "error.h"

#include <QCoreApplication>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <langinfo.h>
#include <locale.h>
#endif

namespace {

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray localeEncoding()
{
#ifdef Q_OS_UNIX
    // The user's locale as the environment names it, without changing the process's own.
    const locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (!user)
        return QByteArrayLiteral("UTF-8"); // a locale the system lacks: Qt's own assumption
    // Copied into the QByteArray before freelocale(), after which the returned pointer may no
    // longer be valid.
    const QByteArray codeset(nl_langinfo_l(CODESET, user));
    freelocale(user);
    return codeset.isEmpty() ? QByteArrayLiteral("UTF-8") : codeset;
#else
    return QByteArrayLiteral("UTF-8");
#endif
}

QString decodedArgument(const QByteArray &bytes, const QByteArray &encoding)
{
    // Plain ASCII needs no decoder, so it passes even when the encoding is unknown.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // The C and POSIX locales name ASCII; their arguments are read as UTF-8, as before.
    const bool ascii = encoding == "ANSI_X3.4-1968" || encoding == "ASCII" ||
                       encoding == "US-ASCII" || encoding.isEmpty();
    const QByteArray name = ascii ? QByteArrayLiteral("UTF-8") : encoding;
    // Stateless makes a character cut off at the end an error instead of keeping its bytes for a
    // next call.
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        throw Error(Messages::tr("the encoding %1 is not known to this program")
                        .arg(QString::fromLatin1(encoding)));
    // Decoding happens on conversion to QString, so this must come before hasError().
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw Error(Messages::tr("not %1 text").arg(QString::fromLatin1(name)));
    return text;
}

QStringList commandLineArguments(int argc, char **argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments();
#else
    const QByteArray encoding = localeEncoding();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        try {
            arguments << decodedArgument(QByteArray(argv[i]), encoding);
        } catch (const Error &error) {
            // Number 0 is the program's name, so 1 is the first argument after it.
            throw Error(Messages::tr("argument %1 refused: %2 (the encoding that LC_ALL, "
                                     "LC_CTYPE or LANG names)")
                            .arg(i)
                            .arg(error.message()));
        }
    }
    return arguments;
#endif
}
