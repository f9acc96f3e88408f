#pragma once

// The environment for a program a test starts in one language: LANG alone says it, the variables
// that would override it are gone, and so are `removed` (a display, say).
#include <QProcessEnvironment>

#include <initializer_list>

inline QProcessEnvironment environmentSpeaking(const QString &language,
                                               std::initializer_list<const char *> removed = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    for (const char *name : removed)
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), language);
    return environment;
}
