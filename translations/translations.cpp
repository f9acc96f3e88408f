#include "translations.h"

#include <QCoreApplication>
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
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../share/meter-entry/translations");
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
