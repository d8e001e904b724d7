#include "composer/TakeScreenshotDialog.h"

#include "log/LogPrint.h"
#include "window/MainWindow.h"

#include "ui_TakeScreenshotDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {
TakeScreenshotDialog::Grabber gGrabber;
}

TakeScreenshotDialog::TakeScreenshotDialog(QWidget* parent)
    : QDialog(parent), mpUi(std::make_unique<Ui::TakeScreenshotDialog>())
{
    mpUi->setupUi(this);
    setWindowFlags(Qt::WindowStaysOnTopHint);
    connect(mpUi->takeShot, &QToolButton::clicked, this, &TakeScreenshotDialog::onTakeShot);
    connect(mpUi->cancel, &QToolButton::clicked, this, &TakeScreenshotDialog::onCancel);
}

TakeScreenshotDialog::~TakeScreenshotDialog() = default;

void TakeScreenshotDialog::setGrabber(Grabber grabber)
{
    gGrabber = std::move(grabber);
}

void TakeScreenshotDialog::run(MainWindow* pWindow)
{
    mpWindow = pWindow;
    if (mpWindow)
        mpWindow->hide();
    // Run for real even under test: the test clicks it like a user.
    setAttribute(Qt::WA_QuitOnClose, false);
    exec();
    if (mpWindow)
        mpWindow->show();
}

void TakeScreenshotDialog::onCancel()
{
    close();
}

void TakeScreenshotDialog::onTakeShot()
{
    QTimer::singleShot(kShotDelayMs, this, &TakeScreenshotDialog::doTakeShot);
    setAttribute(Qt::WA_DontShowOnScreen);
}

void TakeScreenshotDialog::doTakeShot()
{
    QScreen* screen = nullptr;
    if (QWindow* native = windowHandle())
        screen = native->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QApplication::beep();
    if (screen) {
        QImage image = gGrabber ? gGrabber(screen) : screen->grabWindow(0).toImage();
        // Some displays hand back nothing instead of a picture.
        if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
            LogPrint::log("TakeScreenshot: the screen grab came back empty");
        } else if (mpWindow) {
            QString path = mpWindow->saveScreenshot(&image, QStringLiteral("Screen"), true);
            if (!path.isEmpty())
                mpWindow->attachFile(path);
        }
    }
    accept();
}
