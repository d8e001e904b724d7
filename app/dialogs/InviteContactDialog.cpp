#include "dialogs/InviteContactDialog.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "shell/Modal.h"
#include "shell/TextFit.h"
#include "window/MainWindow.h"

#include "ui_InviteContactDialog.h"

#include <QDesktopServices>

namespace {
std::function<void(const QUrl&)>& urlOpener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

QString setting(const char* key, const char* fallback)
{
    std::string v = BuildSettings::value(key, fallback);
    return QString::fromStdString(v);
}

// Every byte but the unreserved characters is escaped: a value can never
// end a query item or start another one.
QString encodeValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

InviteContactDialog::InviteContactDialog(QWidget* parent) : QDialog(parent), mpUi(new Ui::InviteContactDialog)
{
    mpUi->setupUi(this);
    // Translations run longer than the form's English.
    TextFit::growPlacedLabels(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());
    QObject::connect(mpUi->addContact, &QPushButton::clicked, this, &InviteContactDialog::onAddContact);
    QObject::connect(mpUi->buttonEmail, &QToolButton::clicked, this, &InviteContactDialog::onInviteByEmail);
    QObject::connect(mpUi->buttonTwitter, &QToolButton::clicked, this, &InviteContactDialog::onInviteByTwitter);
    QObject::connect(mpUi->buttonFacebook, &QToolButton::clicked, this, &InviteContactDialog::onInviteByFacebook);
}

InviteContactDialog::~InviteContactDialog() = default;

void InviteContactDialog::run(MainWindow* owner)
{
    mpOwner = owner;
    Modal::exec(*this);
}

void InviteContactDialog::setUrlOpenerForTest(std::function<void(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

void InviteContactDialog::openUrl(const QUrl& url)
{
    if (urlOpener()) {
        urlOpener()(url);
        return;
    }
    // Handed to the desktop as a URL; what it holds never reaches a command line.
    QDesktopServices::openUrl(url);
}

QString InviteContactDialog::encodeAddress(const QString& address)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(address, QByteArrayLiteral("*")));
}

QString InviteContactDialog::addLink(const QString& address)
{
    return QStringLiteral("https://") + MainWindow::webHost() + QStringLiteral("/add/") + encodeAddress(address);
}

QUrl InviteContactDialog::emailUrl(const QString& address, const QString& name)
{
    // One template, so that a translation may put the link where its language
    // wants it. The link names the built-in web host; a configured host takes
    // its place.
    QString body = tr("Hi,\n\n$USER_NAME uses 'Orv', the secure messaging and file transfer app.\n\n"
                      "Download the free app and get in contact:\n\n"
                      "https://www.orv.example/add/$ORV_URI$\n\n"
                      "Contact me through my secure Orv address\n$ORV$\n");
    body.replace(QLatin1String("https://www.orv.example/add/"),
                 QStringLiteral("https://") + MainWindow::webHost() + QStringLiteral("/add/"));
    // The user's own values go in last, so that a name holding a placeholder
    // stays as written.
    body.replace(QLatin1String("$ORV_URI$"), encodeAddress(address));
    body.replace(QLatin1String("$ORV$"), address);
    body.replace(QLatin1String("$USER_NAME"), name);
    QString subject = tr("Join $USER_NAME on Orv Messenger");
    subject.replace(QLatin1String("$USER_NAME"), name);
    QString text =
        QStringLiteral("mailto:?subject=") + encodeValue(subject) + QStringLiteral("&body=") + encodeValue(body);
    return QUrl(text, QUrl::TolerantMode);
}

QUrl InviteContactDialog::twitterUrl(const QString& address)
{
    QString text =
        QStringLiteral("https://") + setting("share.twitter.host", "twitter.com") +
        QStringLiteral("/intent/tweet?url=") + encodeValue(addLink(address)) + QStringLiteral("&text=") +
        encodeValue(tr("Hi, I'm using Orv secure messenger and file transfer. Get the free app and join me:\n"));
    return QUrl(text, QUrl::TolerantMode);
}

QUrl InviteContactDialog::facebookUrl(const QString& address)
{
    QString redirect = QStringLiteral("https://") + MainWindow::webHost();
    QString text = QStringLiteral("https://") + setting("share.facebook.host", "www.facebook.com") +
                   QStringLiteral("/dialog/send?app_id=") + encodeValue(setting("share.facebook.app_id", "0")) +
                   QStringLiteral("&link=") + encodeValue(addLink(address)) + QStringLiteral("&redirect_uri=") +
                   encodeValue(redirect);
    return QUrl(text, QUrl::TolerantMode);
}

void InviteContactDialog::ownIdentity(QString& address, QString& name) const
{
    if (!mpOwner)
        return;
    Profile& profile = mpOwner->client()->profile();
    std::string a = profile.getAddress();
    std::string n = profile.getContactData().getName().getText();
    address = QString::fromStdString(a);
    name = QString::fromStdString(n);
}

void InviteContactDialog::onAddContact()
{
    if (!mpOwner)
        return;
    if (mpOwner->app()->addContact(mpUi->enterContactOrv->text()))
        close();
}

void InviteContactDialog::onInviteByEmail()
{
    QString address, name;
    ownIdentity(address, name);
    openUrl(emailUrl(address, name));
}

void InviteContactDialog::onInviteByTwitter()
{
    QString address, name;
    ownIdentity(address, name);
    openUrl(twitterUrl(address));
}

void InviteContactDialog::onInviteByFacebook()
{
    QString address, name;
    ownIdentity(address, name);
    openUrl(facebookUrl(address));
}
