#include "window/PreferencesDialog.h"

#include "app/OrvApp.h"
#include "shell/AppSettings.h"
#include "shell/Modal.h"
#include "window/MainWindow.h"

#include "ui_PreferencesDialog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

PreferencesDialog::Timings gTimings;
PreferencesDialog::ProxyLookup gLookup;

struct LimitItem {
    const char* text;
    int kilobytes;
};

const LimitItem kLimitItems[] = {
    {QT_TRANSLATE_NOOP("PreferencesDialog", "Don't Download"), 0},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "1 MB"), 1000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "5 MB"), 5000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "10 MB"), 10000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "50 MB"), 50000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "100 MB"), 100000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "500 MB"), 500000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "1 GB"), 1000000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "2 GB"), 2000000},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "Unlimited"), -1},
};

// Waits in a local event loop (the window keeps painting) until `done`
// answers true or the time is up; answers `done`'s last word.
bool waitWithEvents(const std::function<bool()>& done, int millis)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= millis)
            loop.quit();
    });
    if (done())
        return true;
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

} // namespace

void PreferencesDialog::setTimings(const Timings& timings)
{
    gTimings = timings;
}

void PreferencesDialog::setProxyLookup(ProxyLookup lookup)
{
    gLookup = std::move(lookup);
}

PreferencesDialog::PreferencesDialog(OrvApp* app, QWidget* parent)
    : QDialog(parent), mpUi(new Ui::PreferencesDialog), mpApp(app)
{
    mpUi->setupUi(this);
    connect(mpUi->buttonBox, &QDialogButtonBox::accepted, this, &PreferencesDialog::onAccepted);

    mpUi->checkAutoStartup->setChecked(AppSettings::getBool(AppSettings::kAutoStart));
    mpUi->checkAutoAcceptContacts->setChecked(AppSettings::getBool(AppSettings::kAutoAcceptContact));
    mpUi->checkAutoAcceptTeamInvitations->setChecked(AppSettings::getBool(AppSettings::kAutoAcceptTeam));
    mpUi->checkMinimizeToTray->setChecked(AppSettings::getBool(AppSettings::kMinimizeToTray));
    mpUi->checkShowNotifications->setChecked(AppSettings::getBool(AppSettings::kShowNotifications));
    mpUi->checkLocalTransfer->setChecked(AppSettings::getBool(AppSettings::kTransferLocal));

    // A radio button cannot be unchecked on its own while it is exclusive.
    const int sendKey = AppSettings::getInt(AppSettings::kSendKey, AppSettings::kSendKeyCtrlEnter);
    mpUi->SendMessageWithCtrlEnter->setAutoExclusive(false);
    mpUi->sendMessageWithEnter->setAutoExclusive(false);
    mpUi->SendMessageWithCtrlEnter->setChecked(sendKey == AppSettings::kSendKeyCtrlEnter);
    mpUi->sendMessageWithEnter->setChecked(sendKey == AppSettings::kSendKeyEnter);
    mpUi->SendMessageWithCtrlEnter->setAutoExclusive(true);
    mpUi->sendMessageWithEnter->setAutoExclusive(true);

    for (const LimitItem& item : kLimitItems)
        mpUi->comboBoxTransferLimit->addItem(tr(item.text), item.kilobytes);
    // The form's 120 pixels are too narrow for the longest item in the
    // style's font (and in some translations).
    mpUi->comboBoxTransferLimit->ensurePolished();
    mpUi->comboBoxTransferLimit->setMinimumWidth(std::max(120, mpUi->comboBoxTransferLimit->sizeHint().width()));
    const int limit = AppSettings::getInt(AppSettings::kTransferDownloadLimit, AppSettings::kDownloadLimitDefault);
    mpUi->comboBoxTransferLimit->setCurrentIndex(0);
    for (int i = 0; i < mpUi->comboBoxTransferLimit->count(); ++i) {
        int data = mpUi->comboBoxTransferLimit->itemData(i).toInt();
        if (limit == -1 ? data == -1 : data >= limit) {
            mpUi->comboBoxTransferLimit->setCurrentIndex(i);
            break;
        }
    }

    mpUi->comboBoxProxyMode->addItem(tr("Disabled"), QString::fromLatin1(AppSettings::kProxyModeOff));
    mpUi->comboBoxProxyMode->addItem(tr("SOCKS5"), QString::fromLatin1(AppSettings::kProxyModeSocks5));
    mpUi->comboBoxProxyMode->addItem(tr("HTTP"), QString::fromLatin1(AppSettings::kProxyModeHttp));
    // The form's width holds the English names; a translation may need more.
    mpUi->comboBoxProxyMode->ensurePolished();
    mpUi->comboBoxProxyMode->setMaximumWidth(
        std::max(mpUi->comboBoxProxyMode->maximumWidth(), mpUi->comboBoxProxyMode->sizeHint().width()));
    mpUi->comboBoxProxySettings->addItem(tr("Automatic"), QString::fromLatin1(AppSettings::kProxySettingsAuto));
    mpUi->comboBoxProxySettings->addItem(tr("Manual"), QString::fromLatin1(AppSettings::kProxySettingsManual));
    connect(mpUi->comboBoxProxySettings, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreferencesDialog::onProxySettingsIndexChanged);

    const int index = AppSettings::getString(AppSettings::kProxySettings, AppSettings::kProxySettingsAuto) ==
                              AppSettings::kProxySettingsAuto
                          ? 0
                          : 1;
    {
        // The call below fills the fields once, whether the index changed or not.
        QSignalBlocker block(mpUi->comboBoxProxySettings);
        mpUi->comboBoxProxySettings->setCurrentIndex(index);
    }
    onProxySettingsIndexChanged(index);

    connect(mpUi->buttonProxyTest, &QPushButton::clicked, this, &PreferencesDialog::onProxyTest);
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::onProxySettingsIndexChanged(int index)
{
    const bool manual = index != 0;
    mpUi->comboBoxProxyMode->setEnabled(manual);
    mpUi->lineEditProxyAddress->setEnabled(manual);
    mpUi->lineEditProxyPort->setEnabled(manual);

    const ProxySettings current = mpApp->proxySettings();
    int mode = int(current.mode);
    std::string host = current.host;
    uint16_t port = current.port;
    if (manual) {
        const std::string stored = AppSettings::getString(AppSettings::kProxyMode, std::string());
        if (stored == AppSettings::kProxyModeOff)
            mode = 0;
        else if (stored == AppSettings::kProxyModeHttp)
            mode = 2;
        else if (stored == AppSettings::kProxyModeSocks5)
            mode = 1;
        host = AppSettings::getString(AppSettings::kProxyAddress, current.host);
        port = uint16_t(AppSettings::getInt(AppSettings::kProxyPort, current.port));
    }
    if (mode >= 0 && mode <= 2)
        mpUi->comboBoxProxyMode->setCurrentIndex(mode);
    mpUi->lineEditProxyAddress->setText(QString::fromStdString(host));
    mpUi->lineEditProxyPort->setText(QString::number(port & 0xFFFF));
}

void PreferencesDialog::onAccepted()
{
    AppSettings::setBool(AppSettings::kAutoStart, mpUi->checkAutoStartup->isChecked());
    AppSettings::setBool(AppSettings::kAutoAcceptContact, mpUi->checkAutoAcceptContacts->isChecked());
    AppSettings::setBool(AppSettings::kAutoAcceptTeam, mpUi->checkAutoAcceptTeamInvitations->isChecked());
    AppSettings::setBool(AppSettings::kMinimizeToTray, mpUi->checkMinimizeToTray->isChecked());
    AppSettings::setBool(AppSettings::kShowNotifications, mpUi->checkShowNotifications->isChecked());
    AppSettings::setInt(AppSettings::kTransferDownloadLimit, mpUi->comboBoxTransferLimit->currentData().toInt());
    AppSettings::setInt(AppSettings::kSendKey, mpUi->sendMessageWithEnter->isChecked()
                                                   ? AppSettings::kSendKeyEnter
                                                   : AppSettings::kSendKeyCtrlEnter);
    AppSettings::setBool(AppSettings::kTransferLocal, mpUi->checkLocalTransfer->isChecked());
    const QString settings = mpUi->comboBoxProxySettings->currentData().toString();
    AppSettings::setString(AppSettings::kProxySettings, settings.toStdString());
    if (settings == QLatin1String(AppSettings::kProxySettingsManual)) {
        AppSettings::setString(AppSettings::kProxyMode,
                               mpUi->comboBoxProxyMode->currentData().toString().toStdString());
        AppSettings::setString(AppSettings::kProxyAddress, mpUi->lineEditProxyAddress->text().toStdString());
        bool ok = false;
        int port = mpUi->lineEditProxyPort->text().toInt(&ok, 10);
        AppSettings::setInt(AppSettings::kProxyPort, ok ? port : 0);
    }
    AppSettings::sync();
    mpApp->applySettings(true);
}

// The system's answer can take long (a proxy auto-configuration script, a
// slow desktop service): asked off the GUI thread and waited for a bounded time.
QString PreferencesDialog::systemProxyLines()
{
    struct Answer {
        std::mutex mutex;
        bool done = false;
        QList<QNetworkProxy> proxies;
    };
    auto answer = std::make_shared<Answer>();
    const QUrl url(QStringLiteral("http://") + MainWindow::webHost());
    ProxyLookup lookup = gLookup;
    std::thread([answer, url, lookup] {
        QList<QNetworkProxy> proxies =
            lookup ? lookup(url) : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->proxies = proxies;
        answer->done = true;
    }).detach();
    const bool done = waitWithEvents(
        [answer] {
            std::lock_guard<std::mutex> lock(answer->mutex);
            return answer->done;
        },
        gTimings.lookupMs);
    if (!done)
        return tr("The system did not name its proxies in time.") + "\n";
    QList<QNetworkProxy> proxies;
    {
        std::lock_guard<std::mutex> lock(answer->mutex);
        proxies = answer->proxies;
    }
    auto yesNo = [](bool on) { return on ? QStringLiteral("YES") : QStringLiteral("NO"); };
    QString text;
    for (const QNetworkProxy& p : proxies) {
        text += QStringLiteral("Type: ") + QString::number(int(p.type())) + " " + p.hostName() + ":" +
                QString::number(p.port() & 0xFFFF) +
                " Transparent: " + yesNo(p.capabilities() & QNetworkProxy::TunnelingCapability) +
                " Caching: " + yesNo(p.capabilities() & QNetworkProxy::CachingCapability) +
                " User: " + yesNo(!p.user().isEmpty()) + "\n";
    }
    return text;
}

void PreferencesDialog::onProxyTest()
{
    mpUi->buttonProxyTest->setEnabled(false);
    QString text = systemProxyLines();
    mpUi->buttonProxyTest->setEnabled(true);
    mLastProxyTestText = text;

    QMessageBox box(this);
    box.setWindowTitle(tr("Proxy Configuration"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.addButton(tr("Ok"), QMessageBox::AcceptRole);
    Modal::exec(box);
}
