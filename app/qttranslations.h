#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

// Installs Qt's own translations for `locale` (the standard buttons' "OK", "Cancel" and the
// other texts Qt draws), from the folder Qt keeps them in (Debian: qt6-translations-l10n).
// Returns the installed translator (owned by `application`), or null when there is no translation
// for the locale: then Qt's English texts stay.
QTranslator *installQtTranslations(QCoreApplication &application,
                                   const QLocale &locale = QLocale::system());
