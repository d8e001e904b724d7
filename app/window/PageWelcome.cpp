#include "window/PageWelcome.h"

#include "app/OrvApp.h"
#include "log/LogPrint.h"
#include "shell/Modal.h"
#include "window/InvitationLookup.h"
#include "window/MainWindow.h"

#include "ui_PageWelcome.h"
#include "ui_PartialWelcome.h"
#include "ui_PartialWelcomeAddDevice.h"
#include "ui_PartialWelcomeAddingDevice.h"
#include "ui_PartialWelcomeContinue.h"
#include "ui_PartialWelcomeRegister.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

int PageWelcome::registerRetryMs = 30000;

namespace {
// Shorter than the log's whole line: an invitation id is a credential of sorts.
std::string shortId(const QString& id)
{
    return id.left(4).toStdString() + "...";
}
// A word-wrapped label of bounded width needs its full height at any window
// size; the layout alone would squeeze it below its text. The container's own
// minimum height would hide the form's from the page's layout, so it takes the
// larger of the two.
void holdWrappedTexts(QWidget* frame)
{
    // Shown now rather than one event-loop turn later, so the layout below
    // counts them; the ones the form hides stay hidden.
    for (QWidget* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!(child->testAttribute(Qt::WA_WState_ExplicitShowHide) && child->testAttribute(Qt::WA_WState_Hidden)))
            child->show();
    }
    // Such a label keeps its widest width: its height is then known, in any
    // language (a narrower one would need more lines than it is given).
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->wordWrap() && label->maximumWidth() < QWIDGETSIZE_MAX) {
            label->setMinimumWidth(label->maximumWidth());
            label->setMinimumHeight(label->heightForWidth(label->maximumWidth()));
        }
    }
    if (QLayout* layout = frame->layout()) {
        layout->invalidate();
        frame->setMinimumHeight(std::max(frame->minimumHeight(), layout->minimumSize().height()));
    }
}
} // namespace

PageWelcome::PageWelcome(QWidget* parent) : QFrame(parent), mpUi(new Ui::PageWelcome)
{
    mpUi->setupUi(this);
    QObject::connect(mpUi->buttonBack, &QPushButton::clicked, this, &PageWelcome::onBackButton, Qt::QueuedConnection);
    auto* layout = new QVBoxLayout(parent);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);

    qreal dpr = devicePixelRatioF();
    QPixmap logo(QStringLiteral(":/images/Orv_logo_medium.png"));
    if (!logo.isNull()) {
        logo = logo.scaled(QSize(280, 90) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        logo.setDevicePixelRatio(dpr);
        mpUi->logo->setPixmap(logo);
    }

    mRegisterRetry.setSingleShot(true);
    QObject::connect(&mRegisterRetry, &QTimer::timeout, this, &PageWelcome::registrationEnded);
}

PageWelcome::~PageWelcome() = default;

void PageWelcome::init(MainWindow* pMainWindow)
{
    mpMainWindow = pMainWindow;
    mpUi->labelVersion->setText(tr("Version") + QStringLiteral(" 0.9.1"));
    if (mpMainWindow && mpMainWindow->client()->profile().getUserId() != 0)
        showContinue();
    else
        showWelcome();
}

// The widget whose click is running may be among the children: they are taken
// out of sight now and deleted once control is back in the event loop.
void PageWelcome::clearPartial()
{
    ++mBuild;
    mRegisterRetry.stop();
    QFrame* frame = mpUi->partialFrame;
    const QList<QWidget*> children = frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    delete frame->layout();
    mpChoice.reset();
    mpRegister.reset();
    mpAddDevice.reset();
    mpAddingDevice.reset();
    mpContinue.reset();
    // Each form sets its own height limits.
    frame->setMinimumSize(0, 48);
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void PageWelcome::showWelcome()
{
    clearPartial();
    mpUi->buttonBack->hide();
    mpUi->labelClaim->show();
    mpChoice.reset(new Ui::PartialWelcome);
    mpChoice->setupUi(mpUi->partialFrame);
    holdWrappedTexts(mpUi->partialFrame);
    QObject::connect(mpChoice->groupNewUser, &ClickableFrame::clicked, this, &PageWelcome::onCreateUser,
                     Qt::QueuedConnection);
    QObject::connect(mpChoice->groupAddDevice, &ClickableFrame::clicked, this, &PageWelcome::onHaveOrv,
                     Qt::QueuedConnection);
    mShown = Shown::Choice;
}

void PageWelcome::onCreateUser()
{
    showInvitation(QString(), QString());
}

void PageWelcome::showInvitation(const QString& address, const QString& invitationId)
{
    clearPartial();
    mpUi->buttonBack->show();
    mpUi->labelClaim->hide();
    mpRegister.reset(new Ui::PartialWelcomeRegister);
    mpRegister->setupUi(mpUi->partialFrame);
    holdWrappedTexts(mpUi->partialFrame);
    mpRegister->labelPageTitle->hide();
    QObject::connect(mpRegister->buttonRegister, &QPushButton::clicked, this, &PageWelcome::onRegister);
    // The form's default button means nothing outside a dialog: Return in
    // the field presses it here (a disabled button ignores it).
    QObject::connect(mpRegister->userNameEdit, &QLineEdit::returnPressed, mpRegister->buttonRegister,
                     &QPushButton::click);
    // The page's texts are shown already, so the field takes the focus now.
    mpRegister->userNameEdit->setFocus(Qt::OtherFocusReason);
    mShown = Shown::Register;

    if (!invitationId.isEmpty()) {
        LogPrint::log("PageWelcome: resolving group invitation %s", shortId(invitationId));
        // The lookup waits in a nested event loop; a command URL or a join
        // success handled meanwhile may rebuild this page or delete it.
        QPointer<PageWelcome> self(this);
        unsigned build = mBuild;
        QString groupName = lookupInvitationGroup(mpMainWindow ? mpMainWindow->app() : nullptr, invitationId);
        if (!self || build != mBuild)
            return;
        QString line = tr("You have been invited to the group $GROUP_NAME.");
        line.replace(QStringLiteral("$GROUP_NAME"), "<b>" + groupName.toHtmlEscaped() + "</b>");
        mpRegister->labelPageTitle->setTextFormat(Qt::RichText);
        mpRegister->labelPageTitle->setText(line);
        mpRegister->labelEnterUserName->setText(tr("Please enter a username<br/> to join the group"));
        mpRegister->labelPageTitle->show();
    } else if (!address.isEmpty()) {
        QString line = tr("You have been invited by $ORV.");
        line.replace(QStringLiteral("$ORV"), "<b>" + address.toHtmlEscaped() + "</b>");
        mpRegister->labelPageTitle->setTextFormat(Qt::RichText);
        mpRegister->labelPageTitle->setText(line);
        mpRegister->labelEnterUserName->setText(tr("To make contact please enter<br/> a username"));
        mpRegister->labelPageTitle->show();
    }
    holdWrappedTexts(mpUi->partialFrame);
}

void PageWelcome::onRegister()
{
    if (!mpRegister || !mpRegister->buttonRegister->isEnabled())
        return;
    QString name = mpRegister->userNameEdit->text();
    if (name.toUcs4().size() < 3) {
        Modal::message(tr("Please enter a name with at least 3 characters"));
        return;
    }
    if (name.toUtf8().size() > kMaxNameBytes) {
        Modal::message(tr("Please enter a shorter name"));
        return;
    }
    // One registration at a time: a second click would register twice.
    mpRegister->buttonRegister->setEnabled(false);
    mRegisterRetry.start(registerRetryMs);
    if (mpMainWindow)
        mpMainWindow->app()->registerUser(name);
}

void PageWelcome::registrationEnded()
{
    mRegisterRetry.stop();
    if (mpRegister)
        mpRegister->buttonRegister->setEnabled(true);
}

void PageWelcome::showFailure(bool deviceJoin)
{
    if (deviceJoin) {
        if (mpMainWindow)
            mpMainWindow->app()->cancelRegisterDevice();
        onHaveOrv();
        Modal::message(tr("This device could not be added to the Orv address. Please try again."),
                       tr("Adding Device Failed"));
    } else {
        registrationEnded();
        Modal::message(tr("The registration could not be completed. Please try again."), tr("Registration Failed"));
    }
}

void PageWelcome::onHaveOrv()
{
    clearPartial();
    mpUi->buttonBack->show();
    mpUi->labelClaim->hide();
    mpAddDevice.reset(new Ui::PartialWelcomeAddDevice);
    mpAddDevice->setupUi(mpUi->partialFrame);
    holdWrappedTexts(mpUi->partialFrame);
    QObject::connect(mpAddDevice->buttonAddDevice, &QPushButton::clicked, this, &PageWelcome::onAddDevice);
    QObject::connect(mpAddDevice->userOrvEdit, &QLineEdit::returnPressed, mpAddDevice->buttonAddDevice,
                     &QPushButton::click);
    mpAddDevice->userOrvEdit->setFocus(Qt::OtherFocusReason);
    mShown = Shown::AddDevice;
}

void PageWelcome::onAddDevice()
{
    if (!mpAddDevice)
        return;
    QString address = mpAddDevice->userOrvEdit->text();
    if (address.size() > 7 && address.contains(QLatin1Char('*'))) {
        if (mpMainWindow)
            mpMainWindow->app()->registerDeviceToOrv(address);
        showAddingDevice(address);
    } else {
        Modal::message(tr("Invalid Orv address"));
    }
}

void PageWelcome::showAddingDevice(const QString& address)
{
    clearPartial();
    mpAddingDevice.reset(new Ui::PartialWelcomeAddingDevice);
    mpAddingDevice->setupUi(mpUi->partialFrame);
    holdWrappedTexts(mpUi->partialFrame);
    QString title = mpAddingDevice->labelPageTitle->text();
    title.replace(QStringLiteral("$ORV$"), address);
    mpAddingDevice->labelPageTitle->setText(title);
    holdWrappedTexts(mpUi->partialFrame);
    QObject::connect(mpAddingDevice->buttonCancel, &QPushButton::clicked, this, &PageWelcome::onCancelAddDevice);
    mShown = Shown::AddingDevice;
}

void PageWelcome::setStatusText(const QString& text)
{
    if (mShown == Shown::AddingDevice && mpAddingDevice)
        mpAddingDevice->labelStatus->setText(text);
}

void PageWelcome::onCancelAddDevice()
{
    if (mpMainWindow)
        mpMainWindow->app()->cancelRegisterDevice();
    showWelcome();
}

void PageWelcome::onBackButton()
{
    showWelcome();
}

void PageWelcome::showContinue()
{
    clearPartial();
    mpUi->buttonBack->hide();
    mpUi->labelClaim->hide();
    mpContinue.reset(new Ui::PartialWelcomeContinue);
    mpContinue->setupUi(mpUi->partialFrame);
    holdWrappedTexts(mpUi->partialFrame);
    // Queued: continuing deletes this page and the button being clicked.
    if (mpMainWindow)
        QObject::connect(mpContinue->continueButton, &QPushButton::clicked, mpMainWindow, &MainWindow::continueWelcome,
                         Qt::QueuedConnection);
    mShown = Shown::Continue;
}
