#pragma once

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class MainWindow;
class QScreen;

namespace Ui {
class TakeScreenshotDialog;
}

// A small always-on-top window that photographs the whole screen and attaches
// the picture to the message being written. The main window hides while it
// runs.
class TakeScreenshotDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShotDelayMs = 300;

    explicit TakeScreenshotDialog(QWidget* parent = nullptr);
    ~TakeScreenshotDialog() override;

    void run(MainWindow* pWindow);
    Ui::TakeScreenshotDialog* form() const { return mpUi.get(); }

    // Test hook: replaces the screen grab (an empty function restores it).
    using Grabber = std::function<QImage(QScreen*)>;
    static void setGrabber(Grabber grabber);

public Q_SLOTS:
    void onCancel();
    void onTakeShot();
    void doTakeShot();

private:
    std::unique_ptr<Ui::TakeScreenshotDialog> mpUi;
    MainWindow* mpWindow = nullptr;
};
