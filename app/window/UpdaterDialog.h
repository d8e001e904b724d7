#pragma once

#include <QDialog>

#include <memory>

class QPushButton;
class Updater;

namespace Ui {
class UpdaterDialog;
}

// The offer of an update and its way through download, verification and
// start of the installer. Owns the updater once it has it; closing the dialog
// ends a running download.
class UpdaterDialog : public QDialog {
    Q_OBJECT
public:
    enum class State { Offered, Downloading, Verifying, Installing, Ready, Failed };

    explicit UpdaterDialog(QWidget* parent = nullptr);
    ~UpdaterDialog() override;

    // Fills the dialog from the updater, takes it over and runs modally.
    void showUpdate(Updater* pUpdater);
    // The same without running: the dialog can then be shown and driven.
    void setUpdater(Updater* pUpdater);
    State state() const { return mState; }

public Q_SLOTS:
    void doStartUpdate();
    void doRestartApp();
    void onDownloadProgress(float fProgress);
    void onExpanding();
    void onInstalling();
    void onUpdateReady();
    void onUpdateFailed(QString text);

private:
    std::unique_ptr<Ui::UpdaterDialog> mpUi;
    QPushButton* mpUpdateButton;
    QPushButton* mpLaterButton;
    QPushButton* mpRestartButton;
    Updater* mpUpdater = nullptr;
    State mState = State::Offered;
};
