#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>

#include <memory>

class MainWindow;

namespace Ui {
class PageWelcome;
class PartialWelcome;
class PartialWelcomeRegister;
class PartialWelcomeAddDevice;
class PartialWelcomeAddingDevice;
class PartialWelcomeContinue;
} // namespace Ui

// The first-run page: create an address or add this device to one, and wait
// for the other device's confirmation. It validates the input and leaves the
// network work to the application.
class PageWelcome : public QFrame {
    Q_OBJECT
public:
    // Every string the client reads back (the card's name, the address the
    // service makes of the name: name, '*', a number) holds at most 1024
    // bytes; the service's part of the address gets 24 of them.
    static constexpr int kMaxNameBytes = 1000;
    // A Register click that gets no answer (success, error, disconnect) in
    // this time makes the button usable again.
    static int registerRetryMs;

    enum class Shown { None, Choice, Register, AddDevice, AddingDevice, Continue };

    explicit PageWelcome(QWidget* parent);
    ~PageWelcome() override;

    void init(MainWindow* pMainWindow);
    void showWelcome();
    void showInvitation(const QString& address, const QString& invitationId);
    void showAddingDevice(const QString& address);
    void showContinue();
    void setStatusText(const QString& text);
    // The registration ended without success (connection error or loss):
    // Register may be pressed again.
    void registrationEnded();
    // The service's answer did not make this device registered (or joined):
    // says so and shows the controls to try again.
    void showFailure(bool deviceJoin);

    Shown shownPage() const { return mShown; }

public Q_SLOTS:
    void onRegister();
    void onCreateUser();
    void onHaveOrv();
    void onAddDevice();
    void onCancelAddDevice();
    void onBackButton();

private:
    void clearPartial();

    std::unique_ptr<Ui::PageWelcome> mpUi;
    std::unique_ptr<Ui::PartialWelcome> mpChoice;
    std::unique_ptr<Ui::PartialWelcomeRegister> mpRegister;
    std::unique_ptr<Ui::PartialWelcomeAddDevice> mpAddDevice;
    std::unique_ptr<Ui::PartialWelcomeAddingDevice> mpAddingDevice;
    std::unique_ptr<Ui::PartialWelcomeContinue> mpContinue;
    MainWindow* mpMainWindow = nullptr;
    Shown mShown = Shown::None;
    // Counts page builds, so a nested wait can tell its page was replaced.
    unsigned mBuild = 0;
    QTimer mRegisterRetry;
};
