#include "window/UpdaterDialog.h"

#include "shell/Modal.h"
#include "window/Updater.h"

#include "ui_UpdaterDialog.h"

#include <QCoreApplication>
#include <QPushButton>

UpdaterDialog::UpdaterDialog(QWidget* parent) : QDialog(parent), mpUi(new Ui::UpdaterDialog)
{
    mpUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The accept-role buttons have slots of their own: accepting would close
    // the dialog, and with it the download it has just started.
    mpUpdateButton = mpUi->buttonBox->addButton(tr("Update Orv Now"), QDialogButtonBox::AcceptRole);
    mpLaterButton = mpUi->buttonBox->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    mpRestartButton = mpUi->buttonBox->addButton(tr("Restart"), QDialogButtonBox::AcceptRole);
    mpUpdateButton->setObjectName(QStringLiteral("buttonUpdateNow"));
    mpLaterButton->setObjectName(QStringLiteral("buttonLater"));
    mpRestartButton->setObjectName(QStringLiteral("buttonRestart"));
    mpRestartButton->hide();
    connect(mpUpdateButton, &QPushButton::clicked, this, &UpdaterDialog::doStartUpdate);
    connect(mpRestartButton, &QPushButton::clicked, this, &UpdaterDialog::doRestartApp);
}

UpdaterDialog::~UpdaterDialog()
{
    delete mpUpdater;
}

void UpdaterDialog::setUpdater(Updater* pUpdater)
{
    if (mpUpdater == pUpdater)
        return;
    delete mpUpdater;
    mpUpdater = pUpdater;
    mpUi->description->setHtml(QStringLiteral("<h2>") + pUpdater->title() + QStringLiteral("</h2>") +
                               pUpdater->description());
    mpUi->progressBar->hide();
    mpUi->labelStatus->hide();
    connect(pUpdater, &Updater::signalDownloadProgress, this, &UpdaterDialog::onDownloadProgress);
    connect(pUpdater, &Updater::signalExpanding, this, &UpdaterDialog::onExpanding);
    connect(pUpdater, &Updater::signalInstalling, this, &UpdaterDialog::onInstalling);
    connect(pUpdater, &Updater::signalUpdateReady, this, &UpdaterDialog::onUpdateReady);
    connect(pUpdater, &Updater::signalUpdateFailed, this, &UpdaterDialog::onUpdateFailed);
}

void UpdaterDialog::showUpdate(Updater* pUpdater)
{
    setUpdater(pUpdater);
    Modal::exec(*this);
}

void UpdaterDialog::doStartUpdate()
{
    mpUpdateButton->hide();
    mpLaterButton->setText(tr("Cancel Update"));
    mpUi->progressBar->show();
    mpUi->labelStatus->show();
    mpUi->labelStatus->setText(tr("Downloading Update..."));
    mState = State::Downloading;
    if (mpUpdater)
        mpUpdater->downloadUpdate();
}

void UpdaterDialog::doRestartApp()
{
    QCoreApplication::quit();
}

void UpdaterDialog::onDownloadProgress(float fProgress)
{
    mpUi->progressBar->setValue(int(double(fProgress) * 100.0 * 0.9));
}

void UpdaterDialog::onExpanding()
{
    mState = State::Verifying;
    mpUi->progressBar->setValue(90);
    mpUi->labelStatus->setText(tr("Verifing Update ..."));
}

void UpdaterDialog::onInstalling()
{
    mState = State::Installing;
    mpUi->progressBar->setValue(95);
    mpUi->labelStatus->setText(tr("Installing Update..."));
}

void UpdaterDialog::onUpdateReady()
{
    mState = State::Ready;
    mpLaterButton->hide();
    mpRestartButton->show();
    mpUi->progressBar->setValue(100);
    mpUi->labelStatus->setText(tr("Done."));
}

void UpdaterDialog::onUpdateFailed(QString text)
{
    mState = State::Failed;
    mpUpdateButton->hide();
    mpLaterButton->setText(tr("Cancel Update"));
    mpLaterButton->show();
    mpRestartButton->hide();
    mpUi->progressBar->hide();
    mpUi->labelStatus->show();
    mpUi->labelStatus->setText(text);
}
