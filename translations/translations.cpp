#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

QTranslator *install(QCoreApplication &application, const QLocale &locale, const QString &name,
                     const QString &folder)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(locale, name, QStringLiteral("_"), folder)) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace

QString programTranslationsFolder()
{
    const QString here = QCoreApplication::applicationDirPath();
    const QString beside = here + QStringLiteral("/../share/meter-entry/translations");
#ifdef Q_OS_WIN
    // The Windows packages are one flat folder, the catalogues in translations\ beside Qt's; a
    // program in the build folder has them where it has them on Linux.
    const QString flat = here + QStringLiteral("/translations");
    return QDir(flat).exists() ? flat : beside;
#else
    return beside;
#endif
}

void installTranslations(QCoreApplication &application)
{
    installQtTranslations(application);
    installProgramTranslations(application);
}

QTranslator *installQtTranslations(QCoreApplication &application, const QLocale &locale)
{
    // "qt" is the catalogue that pulls in qtbase and the other modules' translations.
    return install(application, locale, QStringLiteral("qt"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QTranslator *installProgramTranslations(QCoreApplication &application, const QLocale &locale,
                                        const QString &folder)
{
    return install(application, locale, QStringLiteral("meter-entry"), folder);
}
