// The preferences dialog (each control to its setting and back, the proxy
// test's list of the system's proxies), the about dialog, and the updater against a
// local HTTPS web host with a certificate and an update key made per run.
#include "WindowTestSupport.h"

#include "TempDir.h"
#include "TestWebHost.h"

#include "config/BuildSettings.h"
#include "shell/AppSettings.h"
#include "shell/Modal.h"
#include "window/AboutDialog.h"
#include "window/MainWindow.h"
#include "window/PreferencesDialog.h"
#include "window/Updater.h"
#include "window/UpdaterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Runs the event loop until `done` or the time is up (QTRY_ macros report to
// Qt Test, not to this test).
bool waitFor(const std::function<bool()>& done, int millis = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > millis)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The real application object; what it hands to the machine is recorded.
class SettingsTestApp : public WindowTestApp {
public:
    using WindowTestApp::WindowTestApp;

    void setAutostart(bool on) override { autostarts.push_back(on); }

    struct Start {
        bool local;
        ProxySettings proxy;
    };
    std::vector<bool> autostarts;
    std::mutex mutex;
    std::vector<Start> starts;
    int stops = 0;

protected:
    void startClientServices(int32_t, bool local, const ProxySettings& proxy) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        starts.push_back({local, proxy});
    }
    void stopClientServices() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
    }
};

SettingsTestApp* gApp = nullptr;

template <typename T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void clearSettings()
{
    for (const char* key : {AppSettings::kSendKey, AppSettings::kTransferDownloadLimit, AppSettings::kProxySettings,
                            AppSettings::kProxyMode, AppSettings::kProxyAddress, AppSettings::kProxyPort}) {
        AppSettings::setString(key, "");
    }
}

// ---- preferences

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppSettings::open());
        Modal::clearShown();
        Modal::clearAnswers();
        gApp->resetProxySettings();
    }
    void TearDown() override { gApp->waitForServiceJobs(); }
    void ok(PreferencesDialog& d)
    {
        QPushButton* button = child<QDialogButtonBox>(&d, "buttonBox")->button(QDialogButtonBox::Ok);
        ASSERT_NE(button, nullptr);
        button->click();
        gApp->waitForServiceJobs();
    }
};

TEST_F(PreferencesTest, FormTextsAndCombos)
{
    PreferencesDialog d(gApp, nullptr);
    EXPECT_EQ(d.objectName(), QStringLiteral("PreferencesDialog"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Orv Preferences"));
    EXPECT_EQ(d.size(), QSize(447, 563));
    auto* limits = child<QComboBox>(&d, "comboBoxTransferLimit");
    const std::vector<std::pair<QString, int>> expected = {
        {"Don't Download", 0}, {"1 MB", 1000},     {"5 MB", 5000},    {"10 MB", 10000},  {"50 MB", 50000},
        {"100 MB", 100000},    {"500 MB", 500000}, {"1 GB", 1000000}, {"2 GB", 2000000}, {"Unlimited", -1}};
    ASSERT_EQ(limits->count(), int(expected.size()));
    for (int i = 0; i < limits->count(); ++i) {
        EXPECT_EQ(limits->itemText(i), expected[i].first);
        EXPECT_EQ(limits->itemData(i).toInt(), expected[i].second);
    }
    auto* mode = child<QComboBox>(&d, "comboBoxProxyMode");
    ASSERT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->itemText(1), QStringLiteral("SOCKS5"));
    EXPECT_EQ(mode->itemData(0).toString(), QStringLiteral("off"));
    EXPECT_EQ(mode->itemData(2).toString(), QStringLiteral("http"));
    auto* settings = child<QComboBox>(&d, "comboBoxProxySettings");
    ASSERT_EQ(settings->count(), 2);
    EXPECT_EQ(settings->itemText(0), QStringLiteral("Automatic"));
    EXPECT_EQ(settings->itemData(1).toString(), QStringLiteral("manual"));
    EXPECT_EQ(child<QPushButton>(&d, "buttonProxyTest")->text(), QStringLiteral("Test"));
}

TEST_F(PreferencesTest, CheckBoxesFollowTheirSettingsBothWays)
{
    struct Box {
        const char* widget;
        const char* key;
    };
    const Box boxes[] = {{"checkAutoStartup", AppSettings::kAutoStart},
                         {"checkAutoAcceptContacts", AppSettings::kAutoAcceptContact},
                         {"checkAutoAcceptTeamInvitations", AppSettings::kAutoAcceptTeam},
                         {"checkMinimizeToTray", AppSettings::kMinimizeToTray},
                         {"checkShowNotifications", AppSettings::kShowNotifications},
                         {"checkLocalTransfer", AppSettings::kTransferLocal}};
    // One box off at a time: each widget reads its own key only.
    for (const Box& off : boxes) {
        SCOPED_TRACE(off.widget);
        for (const Box& b : boxes)
            AppSettings::setBool(b.key, &b != &off);
        PreferencesDialog d(gApp, nullptr);
        for (const Box& b : boxes)
            EXPECT_EQ(child<QCheckBox>(&d, b.widget)->isChecked(), &b != &off) << b.widget;
        // And back: toggling every box stores the opposite.
        for (const Box& b : boxes)
            child<QCheckBox>(&d, b.widget)->click();
        ok(d);
        for (const Box& b : boxes)
            EXPECT_EQ(AppSettings::getBool(b.key), &b == &off) << b.key;
    }
    // The application applied them: the autostart entry follows the setting.
    ASSERT_FALSE(gApp->autostarts.empty());
    EXPECT_EQ(gApp->autostarts.back(), AppSettings::getBool(AppSettings::kAutoStart));
}

TEST_F(PreferencesTest, DownloadLimitSelectionAndStore)
{
    struct Case {
        int stored;
        QString selected;
        int storedAfterOk;
    };
    const Case cases[] = {{3000, "5 MB", 5000},      {100000, "100 MB", 100000},     {-1, "Unlimited", -1},
                          {0, "Don't Download", 0},  {3000000, "Don't Download", 0}, {1000, "1 MB", 1000},
                          {2000000, "2 GB", 2000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        AppSettings::setInt(AppSettings::kTransferDownloadLimit, c.stored);
        PreferencesDialog d(gApp, nullptr);
        EXPECT_EQ(child<QComboBox>(&d, "comboBoxTransferLimit")->currentText(), c.selected);
        ok(d);
        EXPECT_EQ(AppSettings::getInt(AppSettings::kTransferDownloadLimit, 4711), c.storedAfterOk);
        EXPECT_EQ(AppSettings::transferDownloadLimitBytes(),
                  c.storedAfterOk > 0 ? int64_t(c.storedAfterOk) * 1024 : c.storedAfterOk);
    }
    // The user's choice is stored.
    PreferencesDialog d(gApp, nullptr);
    child<QComboBox>(&d, "comboBoxTransferLimit")->setCurrentIndex(7);
    ok(d);
    EXPECT_EQ(AppSettings::getInt(AppSettings::kTransferDownloadLimit, 0), 1000000);
}

TEST_F(PreferencesTest, SendKeyRadioButtons)
{
    struct Case {
        int stored;
        bool ctrlEnter;
        bool enter;
        int storedAfterOk;
    };
    for (Case c : {Case{0, true, false, 0}, Case{1, false, true, 1}, Case{2, false, false, 0}}) {
        SCOPED_TRACE(c.stored);
        AppSettings::setInt(AppSettings::kSendKey, c.stored);
        PreferencesDialog d(gApp, nullptr);
        EXPECT_EQ(child<QRadioButton>(&d, "SendMessageWithCtrlEnter")->isChecked(), c.ctrlEnter);
        EXPECT_EQ(child<QRadioButton>(&d, "sendMessageWithEnter")->isChecked(), c.enter);
        ok(d);
        EXPECT_EQ(AppSettings::getInt(AppSettings::kSendKey, 7), c.storedAfterOk);
    }
    AppSettings::setInt(AppSettings::kSendKey, 0);
    PreferencesDialog d(gApp, nullptr);
    child<QRadioButton>(&d, "sendMessageWithEnter")->click();
    EXPECT_FALSE(child<QRadioButton>(&d, "SendMessageWithCtrlEnter")->isChecked());
    ok(d);
    EXPECT_EQ(AppSettings::getInt(AppSettings::kSendKey, 0), 1);
}

TEST_F(PreferencesTest, ProxyFieldsAutomaticAndManual)
{
    clearSettings();
    AppSettings::setString(AppSettings::kProxySettings, "auto");
    AppSettings::setString(AppSettings::kProxyMode, "http");
    AppSettings::setString(AppSettings::kProxyAddress, "proxy.stored.example");
    AppSettings::setInt(AppSettings::kProxyPort, 3128);
    PreferencesDialog d(gApp, nullptr);
    auto* settings = child<QComboBox>(&d, "comboBoxProxySettings");
    auto* mode = child<QComboBox>(&d, "comboBoxProxyMode");
    auto* address = child<QLineEdit>(&d, "lineEditProxyAddress");
    auto* port = child<QLineEdit>(&d, "lineEditProxyPort");
    // Automatic: the application's proxy (none yet, port 8080), disabled.
    EXPECT_EQ(settings->currentIndex(), 0);
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(address->isEnabled());
    EXPECT_FALSE(port->isEnabled());
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(address->text(), QString());
    EXPECT_EQ(port->text(), QStringLiteral("8080"));
    // Manual: the stored values, editable.
    settings->setCurrentIndex(1);
    EXPECT_TRUE(address->isEnabled());
    EXPECT_EQ(mode->currentIndex(), 2);
    EXPECT_EQ(address->text(), QStringLiteral("proxy.stored.example"));
    EXPECT_EQ(port->text(), QStringLiteral("3128"));
    // Back to automatic.
    settings->setCurrentIndex(0);
    EXPECT_FALSE(address->isEnabled());
    EXPECT_EQ(address->text(), QString());
    // Automatic OK stores "auto" and keeps the manual keys.
    ok(d);
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxySettings, ""), "auto");
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxyAddress, ""), "proxy.stored.example");
    EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 0), 3128);
}

TEST_F(PreferencesTest, ManualProxyIsStoredAndRestartsTheConnection)
{
    clearSettings();
    AppSettings::setString(AppSettings::kProxySettings, "Auto"); // another case: counts as manual
    AppSettings::setString(AppSettings::kProxyMode, "gopher"); // unknown: the application's mode stays
    {
        PreferencesDialog d(gApp, nullptr);
        EXPECT_EQ(child<QComboBox>(&d, "comboBoxProxySettings")->currentIndex(), 1);
        EXPECT_TRUE(child<QLineEdit>(&d, "lineEditProxyAddress")->isEnabled());
        EXPECT_EQ(child<QComboBox>(&d, "comboBoxProxyMode")->currentIndex(), 0);
        child<QComboBox>(&d, "comboBoxProxyMode")->setCurrentIndex(1);
        child<QLineEdit>(&d, "lineEditProxyAddress")->setText("127.0.0.1");
        child<QLineEdit>(&d, "lineEditProxyPort")->setText("1080");
        size_t before = gApp->starts.size();
        ok(d);
        EXPECT_EQ(AppSettings::getString(AppSettings::kProxySettings, ""), "manual");
        EXPECT_EQ(AppSettings::getString(AppSettings::kProxyMode, ""), "socks5");
        EXPECT_EQ(AppSettings::getString(AppSettings::kProxyAddress, ""), "127.0.0.1");
        EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 0), 1080);
        std::lock_guard<std::mutex> lock(gApp->mutex);
        ASSERT_EQ(gApp->starts.size(), before + 1) << "the changed proxy restarts the services";
        EXPECT_EQ(gApp->starts.back().proxy.mode, ProxyMode::Socks5);
        EXPECT_EQ(gApp->starts.back().proxy.host, "127.0.0.1");
        EXPECT_EQ(gApp->starts.back().proxy.port, 1080);
    }
    {
        // Nothing changed: no restart. A port that is no number stores 0.
        PreferencesDialog d(gApp, nullptr);
        size_t before = gApp->starts.size();
        ok(d);
        EXPECT_EQ(gApp->starts.size(), before);
        PreferencesDialog d2(gApp, nullptr);
        child<QLineEdit>(&d2, "lineEditProxyPort")->setText("12ab");
        ok(d2);
        EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 9), 0);
    }
}

TEST_F(PreferencesTest, CancelWritesNothing)
{
    AppSettings::setBool(AppSettings::kAutoStart, true);
    AppSettings::setInt(AppSettings::kTransferDownloadLimit, 5000);
    PreferencesDialog d(gApp, nullptr);
    child<QCheckBox>(&d, "checkAutoStartup")->click();
    child<QComboBox>(&d, "comboBoxTransferLimit")->setCurrentIndex(0);
    child<QDialogButtonBox>(&d, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(AppSettings::getBool(AppSettings::kAutoStart));
    EXPECT_EQ(AppSettings::getInt(AppSettings::kTransferDownloadLimit, 0), 5000);
}

// ---- the proxy test

class ProxyTestBox : public PreferencesTest {
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        clearSettings();
        // A proxy in the fields and a service host that would both see any
        // connection the test made.
        for (QTcpServer* server : {&mProxy, &mService}) {
            ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
            QObject::connect(server, &QTcpServer::newConnection, [this, server] {
                while (QTcpSocket* s = server->nextPendingConnection()) {
                    ++mAccepted;
                    s->setParent(server);
                }
            });
        }
        BuildSettings::set("service.host1", "127.0.0.1");
        BuildSettings::set("service.port", std::to_string(mService.serverPort()));
        PreferencesDialog::setProxyLookup([](const QUrl&) {
            QNetworkProxy p(QNetworkProxy::HttpProxy, "proxy.lookup.example", 3128, "someone");
            p.setCapabilities(QNetworkProxy::TunnelingCapability);
            return QList<QNetworkProxy>{p, QNetworkProxy(QNetworkProxy::NoProxy)};
        });
    }
    void TearDown() override
    {
        PreferencesDialog::setProxyLookup(nullptr);
        PreferencesDialog::setTimings(PreferencesDialog::Timings());
        PreferencesTest::TearDown();
    }
    QString runTest(int mode, const QString& host, quint16 port)
    {
        AppSettings::setString(AppSettings::kProxySettings, "manual");
        PreferencesDialog d(gApp, nullptr);
        child<QComboBox>(&d, "comboBoxProxyMode")->setCurrentIndex(mode);
        child<QLineEdit>(&d, "lineEditProxyAddress")->setText(host);
        child<QLineEdit>(&d, "lineEditProxyPort")->setText(QString::number(port));
        Modal::clearShown();
        child<QPushButton>(&d, "buttonProxyTest")->click();
        EXPECT_EQ(Modal::shown().size(), 1u);
        if (Modal::shown().empty())
            return QString();
        EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Proxy Configuration"));
        EXPECT_EQ(Modal::shown()[0].text, d.lastProxyTestText());
        return Modal::shown()[0].text;
    }

    QTcpServer mProxy;
    QTcpServer mService;
    int mAccepted = 0;
};

TEST_F(ProxyTestBox, ListsOnlyTheSystemProxiesAndConnectsNowhere)
{
    const QString lines = QStringLiteral("Type: 3 proxy.lookup.example:3128 Transparent: YES Caching: NO User: YES\n"
                                         "Type: 2 :0 Transparent: YES Caching: NO User: NO\n");
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(runTest(mode, QStringLiteral("127.0.0.1"), mProxy.serverPort()), lines) << mode;
        // Whatever the fields name, the test only asks the system.
        QTest::qWait(100);
        EXPECT_EQ(mAccepted, 0) << mode;
    }
}

TEST_F(ProxyTestBox, SlowSystemLookUpIsBounded)
{
    PreferencesDialog::Timings t;
    t.lookupMs = 200;
    PreferencesDialog::setTimings(t);
    PreferencesDialog::setProxyLookup([](const QUrl&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return QList<QNetworkProxy>{};
    });
    QElapsedTimer clock;
    clock.start();
    QString text = runTest(0, "", 0);
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_TRUE(text.startsWith("The system did not name its proxies in time.")) << text.toStdString();
}

// ---- about

TEST(AboutDialogTest, VersionTextsAndNoHelpButton)
{
    AboutDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("About Orv"));
    EXPECT_EQ(d.size(), QSize(496, 374));
    EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(child<QLabel>(&d, "labelVersion")->text(), QStringLiteral("Version 0.9.1"));
    EXPECT_EQ(child<QLabel>(&d, "labelWelcome")->text(), QStringLiteral("Welcome to"));
    EXPECT_EQ(child<QLabel>(&d, "labelClaim")->text(), QStringLiteral("Secure Messaging and File Transfer"));
    auto* more = child<QLabel>(&d, "moreInfo");
    EXPECT_TRUE(more->openExternalLinks());
    EXPECT_TRUE(more->text().contains("href=\"https://" + MainWindow::webHost() + "/\"")) << more->text().toStdString();
    EXPECT_TRUE(more->text().contains("More Info"));
    EXPECT_FALSE(child<QLabel>(&d, "logo")->pixmap(Qt::ReturnByValue).isNull());
    d.show();
    child<QPushButton>(&d, "okButton")->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
}

// A translation of the about dialog's texts, with a version number of its own
// that must never reach the label.
class AboutTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) != "AboutDialog")
            return QString();
        if (QByteArray(source) == "Version")
            return QStringLiteral("Fassung");
        if (QByteArray(source) == "Welcome to")
            return QStringLiteral("Willkommen bei");
        if (QByteArray(source) == "0.9.1")
            return QStringLiteral("9.9.9");
        return QString();
    }
};

TEST(AboutDialogTest, TranslatedVersionWordKeepsTheNumber)
{
    AboutTranslator translator;
    QCoreApplication::installTranslator(&translator);
    AboutDialog d(nullptr);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(child<QLabel>(&d, "labelVersion")->text(), QStringLiteral("Fassung 0.9.1"));
    EXPECT_EQ(child<QLabel>(&d, "labelWelcome")->text(), QStringLiteral("Willkommen bei"));
}

TEST(AboutDialogTest, MenuOpensAboutAndPreferences)
{
    ASSERT_TRUE(AppSettings::open());
    Modal::clearShown();
    MainWindow window(gApp);
    window.menuAbout();
    window.menuOptions();
    ASSERT_EQ(Modal::shown().size(), 2u);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("AboutDialog"));
    EXPECT_EQ(Modal::shown()[1].className, QStringLiteral("PreferencesDialog"));
    EXPECT_EQ(Modal::shown()[1].title, QStringLiteral("Orv Preferences"));
}

// ---- updater

QByteArray hex(const unsigned char* data, size_t n)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(n)).toHex();
}

struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() { crypto_sign_keypair(pk, sk); }
    // The detached signature over the prefix and the package's SHA-512, made
    // with libsodium.
    QByteArray sign(const QByteArray& package) const
    {
        unsigned char digest[crypto_hash_sha512_BYTES];
        crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(package.constData()),
                           (unsigned long long)package.size());
        QByteArray message =
            QByteArray(Updater::kSignedPrefix) + QByteArray(reinterpret_cast<const char*>(digest), sizeof digest);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.constData()),
                             (unsigned long long)message.size(), sk);
        return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig);
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    // A fresh web host with the whole update on it.
    void prepare()
    {
        ASSERT_TRUE(AppSettings::open());
        Modal::clearShown();
        Modal::clearAnswers();
        mHostOwned = std::make_unique<TestWebHost>();
        ASSERT_TRUE(mHost().start());
        BuildSettings::set("web.host", mHost().hostAndPort().toStdString());
        BuildSettings::set("update.key", hex(mKey.pk, sizeof mKey.pk).toStdString());
        Updater::setExtraCaCertificates({mHost().certificate()});
        Updater::setInstallFolder(QString::fromStdString(mInstall.path()));
        std::ofstream(mInstall.file(Updater::kPackageMarker)) << "installed\n";
        mRunMarker = QString::fromStdString(mInstall.file("installer-ran"));
        // The package: a script that notes its arguments, padded to a size
        // that takes several reads.
        mPackage = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + mRunMarker.toUtf8() + "'\nexit 0\n#";
        mPackage += QByteArray(200000 - mPackage.size() - 1, 'x') + "\n";
        mSignature = mKey.sign(mPackage);
        offer("https://" + mHost().hostAndPort() + mPackagePath);
        serve(mPackagePath, mPackage);
        serve(mPackagePath + ".sig", mSignature);
    }
    void TearDown() override
    {
        Updater::setExtraCaCertificates({});
        Updater::setInstallFolder(QString());
    }
    void offer(const QString& download)
    {
        serve("/update?os=linux", "{\"title\": \"Orv 1.0\", \"description\": \"<p>Faster transfers.</p>\", "
                                  "\"download\": \"" +
                                      download.toUtf8() + "\"}");
    }
    void serve(const QString& path, const QByteArray& body, int cutAt = -1, int pauseAt = -1)
    {
        TestWebHost::Answer a;
        a.body = body;
        a.cutAt = cutAt;
        a.pauseAt = pauseAt;
        mHost().setAnswer(path, a);
    }
    // The dialog shown and "Update Orv Now" clicked.
    void start(UpdaterDialog& dialog, Updater*& updater)
    {
        updater = new Updater(nullptr);
        ASSERT_TRUE(updater->checkForUpdate());
        dialog.setUpdater(updater);
        dialog.show();
        EXPECT_TRUE(dialog.findChild<QTextBrowser*>("description")->toPlainText().contains("Orv 1.0"));
        EXPECT_TRUE(dialog.findChild<QTextBrowser*>("description")->toPlainText().contains("Faster transfers."));
        EXPECT_FALSE(dialog.findChild<QProgressBar*>("progressBar")->isVisible());
        EXPECT_EQ(dialog.state(), UpdaterDialog::State::Offered);
        button(dialog, "buttonUpdateNow")->click();
    }
    TestWebHost& mHost() { return *mHostOwned; }
    QPushButton* button(UpdaterDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }
    QStringList packagesOnDisk()
    {
        QStringList found;
        for (const QFileInfo& dir : QDir(QDir::tempPath()).entryInfoList({"orv-update-*"}, QDir::Dirs))
            if (QFileInfo::exists(dir.filePath() + "/" + Updater::kPackageFileName))
                found << dir.filePath();
        return found;
    }

    std::unique_ptr<TestWebHost> mHostOwned;
    KeyPair mKey;
    TempDir mInstall;
    QString mRunMarker;
    QByteArray mPackage;
    QByteArray mSignature;
    // An address whose last segment, decoded, would leave the folder.
    QString mPackagePath = "/files/..%2F..%2Forv-evil.run";
};

TEST_F(UpdaterTest, OfferedDownloadedVerifiedAndStarted)
{
    serve(mPackagePath, mPackage, -1, mPackage.size() / 2);
    const QStringList before = packagesOnDisk();
    UpdaterDialog dialog;
    Updater* updater = nullptr;
    start(dialog, updater);
    EXPECT_EQ(dialog.state(), UpdaterDialog::State::Downloading);
    EXPECT_EQ(button(dialog, "buttonLater")->text(), QStringLiteral("Cancel Update"));
    EXPECT_FALSE(button(dialog, "buttonUpdateNow")->isVisible());
    EXPECT_TRUE(dialog.isVisible()) << "starting the update keeps the dialog open";
    // Half the package: 45 on the bar.
    EXPECT_TRUE(waitFor([&] { return mHost().paused(); }));
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    EXPECT_TRUE(waitFor([&] { return bar->value() == 45; })) << int(bar->value());
    EXPECT_EQ(dialog.findChild<QLabel*>("labelStatus")->text(), QStringLiteral("Downloading Update..."));
    // Our own name in a private folder.
    const QFileInfo file(updater->packagePath());
    EXPECT_EQ(file.fileName(), QString::fromLatin1(Updater::kPackageFileName));
    EXPECT_TRUE(file.exists());
    struct stat st {};
    ASSERT_EQ(::stat(file.path().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + "/orv-evil.run"));
    EXPECT_FALSE(QFile::exists(mRunMarker)) << "nothing runs before the signature is checked";
    mHost().resume();
    EXPECT_TRUE(waitFor([&] { return dialog.state() == UpdaterDialog::State::Ready; })) << int(dialog.state());
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(dialog.findChild<QLabel*>("labelStatus")->text(), QStringLiteral("Done."));
    EXPECT_TRUE(button(dialog, "buttonRestart")->isVisible());
    EXPECT_FALSE(button(dialog, "buttonLater")->isVisible());
    // The verified file is the file started, with our arguments.
    EXPECT_TRUE(waitFor([&] { return QFile::exists(mRunMarker); }));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(mRunMarker).size() > 0; }));
    QFile ran(mRunMarker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(ran.readAll()),
              "--silent\n--target\n" + QString::fromStdString(mInstall.path()) + "\n");
    EXPECT_EQ(mHost().requests(), QStringList({"/update?os=linux", mPackagePath, mPackagePath + ".sig"}));
    EXPECT_TRUE(logHas("Run Installer: " + updater->packagePath() + " --silent --target "));
    saveScreenshot(&dialog, "updater-ready");
    // The started installer's folder stays for it; the test removes it.
    QDir(QFileInfo(updater->packagePath()).path()).removeRecursively();
    (void)before;
}

TEST_F(UpdaterTest, RestartQuitsTheProgram)
{
    UpdaterDialog dialog;
    Updater* updater = nullptr;
    start(dialog, updater);
    EXPECT_TRUE(waitFor([&] { return dialog.state() == UpdaterDialog::State::Ready; })) << int(dialog.state());
    QDir(QFileInfo(updater->packagePath()).path()).removeRecursively();
    QTimer::singleShot(0, [&] { button(dialog, "buttonRestart")->click(); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(UpdaterTest, RefusedUpdatesAreDeletedAndNothingStarts)
{
    KeyPair other;
    QByteArray flipped = mSignature;
    flipped[10] = char(flipped[10] ^ 0x01);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
    };
    const std::vector<Case> cases = {
        {"404 download", [&] { mHost().removeAnswer(mPackagePath); }, "The update could not be downloaded: "},
        {"truncated download", [&] { serve(mPackagePath, mPackage, mPackage.size() / 2); },
         "The update could not be downloaded: "},
        {"missing signature", [&] { mHost().removeAnswer(mPackagePath + ".sig"); }, "The update has no signature."},
        {"broken signature", [&] { serve(mPackagePath + ".sig", mSignature.left(40)); },
         "The update's signature is broken."},
        {"altered signature", [&] { serve(mPackagePath + ".sig", flipped); },
         "The update's signature does not verify with Orv's key."},
        {"foreign signature", [&] { serve(mPackagePath + ".sig", other.sign(mPackage)); },
         "The update's signature does not verify with Orv's key."},
        {"altered package", [&] { serve(mPackagePath, QByteArray(mPackage).replace("exit 0", "exit 1")); },
         "The update's signature does not verify with Orv's key."},
        {"no update key in the build", [&] { BuildSettings::set("update.key", ""); },
         "This build has no key to check updates with."},
        {"address without a file name", [&] { offer("https://" + mHost().hostAndPort() + "/"); },
         "The update's address is not an HTTPS address of a file."},
        {"not installed by the installer", [&] { QFile::remove(QString::fromStdString(mInstall.file("orv-package"))); },
         "This copy of Orv was not installed with the Orv installer and cannot update itself. Get the new "
         "version from https://127.0.0.1:"},
    };
    const QStringList before = packagesOnDisk();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.arrange();
        {
            UpdaterDialog dialog;
            Updater* updater = nullptr;
            start(dialog, updater);
            EXPECT_TRUE(waitFor([&] { return dialog.state() == UpdaterDialog::State::Failed; })) << int(dialog.state());
            auto* status = dialog.findChild<QLabel*>("labelStatus");
            EXPECT_TRUE(status->text().startsWith(c.text)) << status->text().toStdString();
            EXPECT_TRUE(status->isVisible());
            EXPECT_FALSE(button(dialog, "buttonRestart")->isVisible());
            EXPECT_TRUE(button(dialog, "buttonLater")->isVisible());
            EXPECT_EQ(button(dialog, "buttonLater")->text(), QStringLiteral("Cancel Update"));
            EXPECT_EQ(updater->packagePath(), QString()) << "the download is deleted";
            EXPECT_EQ(packagesOnDisk(), before);
            if (std::string(c.name) == "foreign signature")
                saveScreenshot(&dialog, "updater-failed");
            button(dialog, "buttonLater")->click();
            EXPECT_FALSE(dialog.isVisible());
        }
        QTest::qWait(100);
        EXPECT_FALSE(QFile::exists(mRunMarker)) << "nothing was started";
    }
}

TEST_F(UpdaterTest, NothingOfferedIsUpToDate)
{
    mHost().removeAnswer("/update?os=linux"); // the web host answers 404
    ShownBox box;
    keepNextBoxAnswerOk(box);
    MainWindow window(gApp);
    window.menuCheckUpdate();
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Orv is up to date"));
    EXPECT_EQ(Modal::shown()[0].text, QStringLiteral("You are running the latest version of Orv Secure Messenger."));
    EXPECT_EQ(box.informative, QStringLiteral("There is currently no update available."));
    box.buttons.sort();
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("More Info"), QStringLiteral("Ok")}));
    EXPECT_FALSE(mHost().requests().contains(mPackagePath)) << "nothing is downloaded";
    QString failure = QStringLiteral("x");
    EXPECT_FALSE(window.checkForUpdate(&failure));
    EXPECT_TRUE(failure.isEmpty());
    EXPECT_TRUE(logHas("Update could not request update description from server: HTTP status 404"));
}

TEST_F(UpdaterTest, AFailedCheckOrAnAnswerWithoutAnHttpsPackageSaysItFailed)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reason; // a part of the informative text
    };
    const std::vector<Case> cases = {
        {"not JSON", [&] { serve("/update?os=linux", "<html>an error page</html>"); }, "not an update description"},
        {"a JSON array", [&] { serve("/update?os=linux", "[1, 2]"); }, "not an update description"},
        {"JSON without a package", [&] { serve("/update?os=linux", "{\"title\": \"Orv 1.0\"}"); },
         "names no HTTPS package"},
        {"plain HTTP package", [&] { offer("http://" + mHost().hostAndPort() + mPackagePath); },
         "names no HTTPS package"},
        {"package on a file address", [&] { offer("file:///bin/sh"); }, "names no HTTPS package"},
        {"server error",
         [&] {
             TestWebHost::Answer a;
             a.status = 503;
             mHost().setAnswer("/update?os=linux", a);
         },
         ""},
        {"certificate not trusted", [&] { Updater::setExtraCaCertificates({}); }, ""},
        {"nobody listening", [&] { BuildSettings::set("web.host", "127.0.0.1:" + std::to_string(closedPort)); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.arrange();
        Modal::clearShown();
        Modal::pushAnswer(1); // "Ok"
        MainWindow window(gApp);
        window.menuCheckUpdate();
        ASSERT_EQ(Modal::shown().size(), 1u);
        EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Update Check Failed"));
        EXPECT_EQ(Modal::shown()[0].text, QStringLiteral("Orv could not check for an update."));
        QString failure;
        EXPECT_FALSE(window.checkForUpdate(&failure));
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_TRUE(failure.contains(QString::fromLatin1(c.reason))) << failure.toStdString();
        EXPECT_FALSE(mHost().requests().contains(mPackagePath)) << "nothing is downloaded";
        EXPECT_FALSE(QFile::exists(mRunMarker));
        // The client's report of a newer version stays silent.
        Modal::clearShown();
        window.slotNewClientVersionAvailable(914);
        EXPECT_TRUE(Modal::shown().empty());
    }
}

TEST_F(UpdaterTest, WindowShowsTheOfferAndClosingItDeletesTheUpdater)
{
    MainWindow window(gApp);
    EXPECT_TRUE(window.checkForUpdate());
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("UpdaterDialog"));
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Update Orv"));
    EXPECT_TRUE(window.findChildren<Updater*>().isEmpty());
    EXPECT_EQ(mHost().requests(), QStringList({"/update?os=linux"}));
    EXPECT_TRUE(logHas("Title: Orv 1.0"));
}

TEST_F(UpdaterTest, CancelDuringTheDownloadDeletesIt)
{
    serve(mPackagePath, mPackage, -1, 1000);
    const QStringList before = packagesOnDisk();
    QString path;
    {
        UpdaterDialog dialog;
        Updater* updater = nullptr;
        start(dialog, updater);
        EXPECT_TRUE(waitFor([&] { return mHost().paused(); }));
        path = updater->packagePath();
        EXPECT_TRUE(QFileInfo::exists(path));
        button(dialog, "buttonLater")->click();
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
    EXPECT_EQ(packagesOnDisk(), before);
    mHost().resume();
    QTest::qWait(100);
    EXPECT_FALSE(QFile::exists(mRunMarker));
}

TEST_F(UpdaterTest, ProgressOfAnUnknownSizeAndLargeCounts)
{
    Updater updater(nullptr);
    QSignalSpy spy(&updater, &Updater::signalDownloadProgress);
    updater.httpDownloadProgress(4096, -1);
    updater.httpDownloadProgress(0, 0);
    EXPECT_EQ(spy.count(), 0);
    updater.httpDownloadProgress(5000000000LL, 10000000000LL);
    updater.httpDownloadProgress(12, 10);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FLOAT_EQ(spy[0][0].toFloat(), 0.5f);
    EXPECT_FLOAT_EQ(spy[1][0].toFloat(), 1.0f);
    EXPECT_TRUE(logHas("Download received: 5000000000 total: 10000000000"));
    EXPECT_TRUE(logHas("Download received: 4096 total: -1"));
}

TEST_F(UpdaterTest, SignatureCheckAgainstLibsodium)
{
    QString file = QString::fromStdString(mInstall.file("package"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(mPackage);
    out.close();
    const QString key = QString::fromLatin1(hex(mKey.pk, sizeof mKey.pk));
    EXPECT_EQ(Updater::verifySignature(file, mSignature, key), QString());
    KeyPair other;
    EXPECT_FALSE(Updater::verifySignature(file, mSignature, QString::fromLatin1(hex(other.pk, 32))).isEmpty());
    EXPECT_FALSE(Updater::verifySignature(file, mSignature + "x", key).isEmpty());
    EXPECT_FALSE(Updater::verifySignature(file, QByteArray(), key).isEmpty());
    EXPECT_FALSE(Updater::verifySignature(file, mSignature, key.left(62)).isEmpty());
    EXPECT_FALSE(Updater::verifySignature(file + ".gone", mSignature, key).isEmpty());
}

// ---- pictures of the dialogs

TEST(DialogPictures, PreferencesAboutUpdater)
{
    ASSERT_TRUE(AppSettings::open());
    {
        PreferencesDialog d(gApp, nullptr);
        d.show();
        QTest::qWait(50);
        saveScreenshot(&d, "preferences");
        // Every control fits: none is cut below its size hint.
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (w->isVisible() && (qobject_cast<QCheckBox*>(w) || qobject_cast<QLabel*>(w)) &&
                !(qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->wordWrap())) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            }
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << w->objectName().toStdString();
            }
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                EXPECT_GE(combo->width(), combo->sizeHint().width()) << w->objectName().toStdString();
            }
        }
        // The smallest size the layout allows, and a large one.
        d.resize(d.minimumSizeHint());
        QTest::qWait(50);
        saveScreenshot(&d, "preferences-small");
        d.resize(800, 760);
        QTest::qWait(50);
        saveScreenshot(&d, "preferences-large");
    }
    {
        UpdaterDialog d;
        d.setUpdater(new Updater(nullptr));
        d.show();
        QTest::qWait(50);
        saveScreenshot(&d, "updater-offered");
        EXPECT_TRUE(d.findChild<QPushButton*>("buttonUpdateNow")->isVisible());
        EXPECT_TRUE(d.findChild<QPushButton*>("buttonLater")->isVisible());
        EXPECT_FALSE(d.findChild<QPushButton*>("buttonRestart")->isVisible());
        EXPECT_FALSE(d.findChild<QLabel*>("labelStatus")->isVisible());
        EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_EQ(d.size(), QSize(423, 318));
    }
    {
        AboutDialog d(nullptr);
        d.show();
        QTest::qWait(50);
        saveScreenshot(&d, "about");
        // The logo stands in the middle.
        QLabel* logo = child<QLabel>(&d, "logo");
        EXPECT_EQ(logo->size(), QSize(280, 90));
        EXPECT_NEAR(logo->mapTo(&d, logo->rect().center()).x(), d.width() / 2, 3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (sodium_init() < 0)
        return 1;
    startLogCapture();
    // A private home, as startWindowTestApp makes one, with this test's application object.
    std::string home = QDir::tempPath().toStdString() + "/orv-settings-test-XXXXXX";
    if (!mkdtemp(&home[0]))
        return 1;
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // Downloads land in the temporary folder: this process's own.
    const std::string tmp = home + "/tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    static auto* app = new SettingsTestApp(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    loadLook();
    Modal::setTestMode(true);
    gApp = app;
    // No web host of the build is reachable from a test.
    BuildSettings::set("web.host", "127.0.0.1:1");
    return RUN_ALL_TESTS();
}
