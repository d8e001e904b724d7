#include "shell/Translators.h"

#include "shell/Resources.h"

#include <QCoreApplication>
#include <QLibraryInfo>

Translators::Translators(const QString& localeName)
{
    mQt.load(QStringLiteral("qt_") + localeName, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(&mQt);
    // The translations are compiled-in resources of a static library, not
    // yet registered this early in the start.
    initOrvResources();
    // "de_DE" finds "orv_de" too: the loader drops the name's parts from the end.
    mProgramLoaded = mProgram.load(QStringLiteral(":/translations/orv_") + localeName);
    QCoreApplication::installTranslator(&mProgram);
}

Translators::~Translators()
{
    QCoreApplication::removeTranslator(&mProgram);
    QCoreApplication::removeTranslator(&mQt);
}
