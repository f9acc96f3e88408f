#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

// Both programs speak the operator's language: their own texts from the catalogues in this folder
// (English in the code, Simplified Chinese in meter-entry_zh_CN.ts), Qt's own from Qt's.

// Installs the program's own translations and Qt's for the system's language. Texts without a
// translation stay as the code writes them.
void installTranslations(QCoreApplication &application);

// Installs Qt's own translations for `locale` (the standard buttons' "OK", "Cancel" and the
// other texts Qt draws), from the folder Qt keeps them in (Debian: qt6-translations-l10n).
// Returns the installed translator (owned by `application`), or null when there is no translation
// for the locale: then Qt's English texts stay.
QTranslator *installQtTranslations(QCoreApplication &application,
                                   const QLocale &locale = QLocale::system());

// Where the programs' catalogues (meter-entry_*.qm) are: share/meter-entry/translations beside
// the folder that holds the program, as installed (/usr/bin and /usr/share) and as built
// (build/app, build/tool and build/share).
QString programTranslationsFolder();

// Installs the programs' own translations for `locale` from `folder`, the same way.
QTranslator *installProgramTranslations(QCoreApplication &application,
                                        const QLocale &locale = QLocale::system(),
                                        const QString &folder = programTranslationsFolder());
