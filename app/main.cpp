#include "app/OrvAppWindows.h"
#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "shell/Translators.h"

#include <QLocale>
#include <QPalette>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStyleFactory>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>

#include <cstdlib>
#include <locale>
#include <memory>
#include <stdexcept>

int main(int argc, char** argv)
{
    // A locale the environment names but the system does not have makes the
    // C++ library throw wherever the native locale is asked for (the path
    // conversions ask at once). The C++ side then runs in C.UTF-8; the name
    // for the translations is taken before, so the texts keep the language.
    const QString localeName = QLocale::system().name();
    try {
        std::locale probe("");
    } catch (const std::runtime_error&) {
        LogPrint::log("Orv: the system has no locale %s, using C.UTF-8", qgetenv("LANG").constData());
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    boost::locale::generator generator;
    std::locale locale = generator("");
    std::locale::global(locale);
    boost::filesystem::path::imbue(locale);

    // A configuration that names another service but cannot be read must not
    // leave the program talking to the built-in one.
    if (!BuildSettings::load()) {
        LogPrint::log("Orv: cannot start: %s", BuildSettings::loadError());
        return 1;
    }

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Every window is widgets and the few QML dialogs are drawn by Qt Quick's
    // software renderer: windows that could take OpenGL children would load
    // the whole GL stack (tens of MiB) at the first window for nothing.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);

    int result = 0;
    {
        auto app = std::make_unique<OrvAppWindows>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Button, QColor(225, 225, 225));
        palette.setColor(QPalette::ButtonText, QColor(64, 64, 64));
        QApplication::setPalette(palette);

        Translators translators(localeName);

        if (app->init())
            result = app->exec();
        else
            result = app->initExitCode();
    }
    return result;
}
