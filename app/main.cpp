#include "app/OrvAppWindows.h"
#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "shell/Translators.h"

#include <QLocale>
#include <QPalette>
#include <QQuickWindow>
#include <QStyleFactory>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>

#include <locale>
#include <memory>

int main(int argc, char** argv)
{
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
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);

    int result = 0;
    {
        auto app = std::make_unique<OrvAppWindows>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Button, QColor(225, 225, 225));
        palette.setColor(QPalette::ButtonText, QColor(64, 64, 64));
        QApplication::setPalette(palette);

        Translators translators(QLocale::system().name());

        if (app->init())
            result = app->exec();
        else
            result = app->initExitCode();
    }
    return result;
}
