// The dialogs about people, the links they hand to the desktop, and the
// command URLs, as far as they work without a service.
#include "WindowTestSupport.h"

#include "TempDir.h"

#include "config/BuildSettings.h"
#include "dialogs/AddContactDialog.h"
#include "dialogs/ContactRequestDialog.h"
#include "dialogs/DeviceJoinRequestDialog.h"
#include "dialogs/InviteContactDialog.h"
#include "dialogs/JoinGroupDialog.h"
#include "media/ElidedLabel.h"
#include "shell/InstanceChannel.h"
#include "shell/Modal.h"
#include "shell/Translators.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/CommandUrl.h"
#include "window/InvitationLookup.h"
#include "window/MainWindow.h"
#include "window/PageWelcome.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

WindowTestApp* gApp = nullptr;

QString queryValue(const QUrl& url, const char* key)
{
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Shows the dialog as the user sees it and keeps its picture.
void picture(QDialog& dialog, const QString& name)
{
    dialog.show();
    QCoreApplication::processEvents();
    saveScreenshot(&dialog, name);
    dialog.hide();
}

QStringList buttonTexts(QDialog& dialog)
{
    QStringList texts;
    if (auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
    texts.sort();
    return texts;
}

} // namespace

struct UrlCase {
    const char* name;
    QString url;
    CommandUrl::Kind kind;
    QString value;
};

TEST(CommandUrlTest, LinksFromMailWebPagesAndShareLinks)
{
    using K = CommandUrl::Kind;
    const QString longAddress = QString(1100, QLatin1Char('a')) + QStringLiteral("*1");
    const QString longId = QString(600, QLatin1Char('f'));
    const UrlCase cases[] = {
        // What the program's own links and the web pages hand over.
        {"address link", QStringLiteral("orv:?orv=abc*12"), K::Address, QStringLiteral("abc*12")},
        {"address with host and path", QStringLiteral("orv://add/x?orv=bob%2A123"), K::Address,
         QStringLiteral("bob*123")},
        {"scheme in capitals", QStringLiteral("ORV:?orv=abc*12"), K::Address, QStringLiteral("abc*12")},
        {"address with tracking item", QStringLiteral("orv:?orv=bob*12345&utm_source=mail"), K::Address,
         QStringLiteral("bob*12345")},
        {"web page link", QStringLiteral("https://orv.example/add?orv=bob*12345"), K::Address,
         QStringLiteral("bob*12345")},
        {"query alone", QStringLiteral("?orv=bob*12345"), K::Address, QStringLiteral("bob*12345")},
        {"fragment after the query", QStringLiteral("https://orv.example/add?orv=bob*12345#top"), K::Address,
         QStringLiteral("bob*12345")},
        {"encoded non-ASCII address", QStringLiteral("orv:?orv=j%C3%B6rg*12345"), K::Address,
         QString::fromUtf8("j\xc3\xb6rg*12345")},
        {"markup in the address", QStringLiteral("orv:?orv=%3Cb%3Ebob%3C%2Fb%3E*1"), K::Address,
         QStringLiteral("<b>bob</b>*1")},
        {"first of two addresses", QStringLiteral("orv:?orv=abc*12&orv=def*34"), K::Address, QStringLiteral("abc*12")},
        {"five characters", QStringLiteral("orv:?orv=ab*12"), K::None, QString()},
        {"no star", QStringLiteral("orv:?orv=abcdefghijklmnopqrst"), K::None, QString()},
        {"empty address", QStringLiteral("orv:?orv"), K::None, QString()},
        {"join link", QStringLiteral("orv:?join=abcdef123"), K::Join, QStringLiteral("abcdef123")},
        {"join of eight", QStringLiteral("orv:?join=abcdef12"), K::Join, QStringLiteral("abcdef12")},
        {"base64 join, encoded", QStringLiteral("orv:?join=AbC%2BdEf%2F123%3D"), K::Join,
         QStringLiteral("AbC+dEf/123=")},
        {"join from a web page", QStringLiteral("https://orv.example/join?join=abcdef123&ref=mail"), K::Join,
         QStringLiteral("abcdef123")},
        {"join with blank", QStringLiteral("orv:?join=abc%20def12"), K::Join, QStringLiteral("abc def12")},
        {"long join", QStringLiteral("orv:?join=") + longId, K::Join, longId},
        {"address wins over join", QStringLiteral("orv:?orv=abc*12&join=abcdef123"), K::Address,
         QStringLiteral("abc*12")},
        {"invalid address with join", QStringLiteral("orv:?orv=ab*&join=abcdef123"), K::None, QString()},
        // The invitation dialog's and the group e-mail's links lead to the web
        // host, which hands out the command link; by themselves they are none.
        {"add share link", QStringLiteral("https://orv.example/add/bob*12345"), K::None, QString()},
        {"group mail link", QStringLiteral("https://orv.example/join/AbC+dEf/123="), K::None, QString()},
        {"tweet share link",
         QStringLiteral("https://twitter.com/intent/tweet?url=https://orv.example/add/bob*12345&text=Hi"), K::None,
         QString()},
        {"no query", QStringLiteral("orv:"), K::None, QString()},
        {"empty", QString(), K::None, QString()},
        // The address is put to the user: bounded, and nothing that disguises it.
        {"over-long address", QStringLiteral("orv:?orv=") + longAddress, K::Refused, QString()},
        {"line feed in address", QStringLiteral("orv:?orv=abc%0A*123"), K::Refused, QString()},
        {"bidi control in address", QStringLiteral("orv:?orv=abc%E2%80%AE*123"), K::Refused, QString()},
        {"over-long URL", QStringLiteral("orv:?orv=abc*12&x=") + QString(5000, QLatin1Char('x')), K::None, QString()},
    };
    for (const UrlCase& c : cases) {
        CommandUrl got = CommandUrl::parse(c.url);
        EXPECT_EQ(int(got.kind), int(c.kind)) << c.name;
        EXPECT_EQ(got.value, c.value) << c.name;
        if (c.kind == K::Refused) {
            EXPECT_FALSE(got.reason.isEmpty()) << c.name;
        }
    }
}

TEST(InviteLinksTest, EveryValueIsEncodedAndDecodesToTheText)
{
    BuildSettings::set("web.host", "www.orv.example");
    const QString address = QStringLiteral("orv*12345");
    EXPECT_EQ(InviteContactDialog::encodeAddress(address), address);
    EXPECT_EQ(InviteContactDialog::addLink(address), QStringLiteral("https://www.orv.example/add/orv*12345"));
    EXPECT_EQ(InviteContactDialog::encodeAddress(QStringLiteral("a b\u00e9*1")), QStringLiteral("a%20b%C3%A9*1"));

    // A name with the separators of a URL and a placeholder of its own.
    const QString name = QStringLiteral("Ann & Bob?x=1 $ORV$ #2");
    QUrl mail = InviteContactDialog::emailUrl(address, name);
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(mail.path().isEmpty());
    QUrlQuery mailQuery(mail);
    EXPECT_EQ(mailQuery.queryItems().size(), 2);
    EXPECT_EQ(queryValue(mail, "subject"), QStringLiteral("Join ") + name + QStringLiteral(" on Orv Messenger"));
    const QString body = queryValue(mail, "body");
    EXPECT_TRUE(body.startsWith(QStringLiteral("Hi,\n\n") + name + QStringLiteral(" uses 'Orv'")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\n\nhttps://www.orv.example/add/orv*12345\n\n")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("secure Orv address\norv*12345\n")));
    // Encoded once more inside the mail link: its "*", ":" and "/" too.
    EXPECT_TRUE(mail.toString(QUrl::FullyEncoded)
                    .contains(QStringLiteral("https%3A%2F%2Fwww.orv.example%2Fadd%2Forv%2A12345")));

    QUrl tweet = InviteContactDialog::twitterUrl(address);
    EXPECT_EQ(tweet.scheme(), QStringLiteral("https"));
    EXPECT_EQ(tweet.host(), QStringLiteral("twitter.com"));
    EXPECT_EQ(tweet.path(), QStringLiteral("/intent/tweet"));
    EXPECT_EQ(QUrlQuery(tweet).queryItems().size(), 2);
    EXPECT_EQ(queryValue(tweet, "url"), QStringLiteral("https://www.orv.example/add/orv*12345"));
    EXPECT_EQ(queryValue(tweet, "text"),
              QStringLiteral("Hi, I'm using Orv secure messenger and file transfer. Get the free app and join me:\n"));

    QUrl fb = InviteContactDialog::facebookUrl(QStringLiteral("a&b*1"));
    EXPECT_EQ(fb.scheme(), QStringLiteral("https"));
    EXPECT_EQ(fb.path(), QStringLiteral("/dialog/send"));
    EXPECT_EQ(QUrlQuery(fb).queryItems().size(), 3);
    EXPECT_EQ(queryValue(fb, "link"), QStringLiteral("https://www.orv.example/add/a%26b*1"));
    EXPECT_EQ(queryValue(fb, "redirect_uri"), QStringLiteral("https://www.orv.example"));
}

// A translator sees the mail's body as one text, link included, and may put
// the link anywhere; a configured web host replaces the built-in one.
TEST(InviteLinksTest, TheMailBodyIsOneTemplateWhoseLinkATranslationMayMove)
{
    class LinkFirst : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (qstrcmp(context, "InviteContactDialog") == 0 && QByteArray(source).contains("$ORV_URI$"))
                return QStringLiteral("https://www.orv.example/add/$ORV_URI$\n$USER_NAME: $ORV$");
            return QString();
        }
    };
    BuildSettings::set("web.host", "web.test:8443");
    const QString address = QStringLiteral("a b*1");
    EXPECT_TRUE(queryValue(InviteContactDialog::emailUrl(address, QStringLiteral("Ann")), "body")
                    .contains(QStringLiteral("\n\nhttps://web.test:8443/add/a%20b*1\n\nContact me")));
    {
        LinkFirst translator;
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(queryValue(InviteContactDialog::emailUrl(address, QStringLiteral("Ann")), "body"),
                  QStringLiteral("https://web.test:8443/add/a%20b*1\nAnn: a b*1"));
        QCoreApplication::removeTranslator(&translator);
    }
    // The program's own translations keep the link in their one text.
    for (const char* locale : {"de_DE", "fr_FR"}) {
        Translators translators(QString::fromLatin1(locale));
        ASSERT_TRUE(translators.programLoaded()) << locale;
        QString body = queryValue(InviteContactDialog::emailUrl(address, QStringLiteral("Ann")), "body");
        EXPECT_TRUE(body.contains(QStringLiteral(":\n\nhttps://web.test:8443/add/a%20b*1\n\n"))) << locale;
        EXPECT_TRUE(body.endsWith(QStringLiteral("\na b*1\n"))) << locale;
        EXPECT_FALSE(body.contains(QStringLiteral("Download the free app"))) << locale;
    }
    BuildSettings::set("web.host", "www.orv.example");
}

TEST(InviteLinksTest, GroupMailKeepsNameAndTokenIntact)
{
    BuildSettings::set("web.host", "www.orv.example");
    const QString group = QStringLiteral("R&D\nteam $ORV$");
    QUrl mail = MainWindow::groupInvitationMailUrl(group, QStringLiteral("ann*77"), QStringLiteral("00ff00ff11"));
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(QUrlQuery(mail).queryItems().size(), 2);
    EXPECT_EQ(queryValue(mail, "subject"),
              QStringLiteral("Invitation to '") + group + QStringLiteral("' on Orv Secure Messenger"));
    const QString body = queryValue(mail, "body");
    EXPECT_TRUE(body.startsWith(QStringLiteral("Hi,\n\nplease join our group '") + group + QStringLiteral("' on")));
    EXPECT_TRUE(body.contains(QStringLiteral("\n\nhttps://www.orv.example/join/00ff00ff11\n\n")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("my secure Orv address is:\n\nann*77\n")));
}

class ActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildSettings::set("web.host", "www.orv.example");
        Modal::clearShown();
        Modal::clearAnswers();
        gApp->setPendingCmdUrl(std::string());
        ASSERT_TRUE(gApp->client().openDatabase(mDir.file("orv.db")));
        window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
        window->resize(754, 600);
        window->show();
    }
    void TearDown() override
    {
        setInvitationLookupForTest({});
        gApp->window = nullptr;
        window.reset();
        gApp->client().close();
        Modal::clearAnswers();
    }
    const Modal::Shown* lastShown() { return Modal::shown().empty() ? nullptr : &Modal::shown().back(); }

    TempDir mDir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ActionsTest, AddContactDialogFormAndPicture)
{
    AddContactDialog dialog(window.get());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Contact"));
    EXPECT_EQ(dialog.minimumSize(), QSize(300, 170));
    EXPECT_EQ(dialog.maximumSize(), QSize(300, 170));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(buttonTexts(dialog), (QStringList{QStringLiteral("Add Contact"), QStringLiteral("Cancel")}));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("labelContactOrv"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    auto* image = dialog.findChild<QLabel*>(QStringLiteral("labelContactImage"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->pixmap(Qt::ReturnByValue).isNull());
    edit->setText(QStringLiteral("<b>bob</b>*12345"));
    picture(dialog, QStringLiteral("dialog-add-contact"));
}

TEST_F(ActionsTest, ContactRequestDialogShowsNamesAsWritten)
{
    Contact* eve = getOrCreateContact("eve*4242");
    ASSERT_NE(eve, nullptr);
    ContactData card = eve->getContactData();
    card.getName().setText("<b>Eve</b> & <i>co</i>");
    eve->setContactData(card);
    eve->setTrustLevel(10);
    Modal::pushAction([](QDialog& d) {
        auto* name = d.findChild<QLabel*>(QStringLiteral("labelContactName"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        // Too long for the label: cut with an ellipsis, whole in the tool tip.
        EXPECT_TRUE(name->text().startsWith(QStringLiteral("<b>Eve</b> &"))) << name->text().toStdString();
        EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
        EXPECT_EQ(name->toolTip(), QStringLiteral("<b>Eve</b> & <i>co</i>"));
        EXPECT_TRUE(name->property("readOnly").toBool());
        auto* orv = d.findChild<ElidedLabel*>(QStringLiteral("labelContactOrv"));
        ASSERT_NE(orv, nullptr);
        EXPECT_EQ(orv->text(), QStringLiteral("eve*4242"));
        EXPECT_EQ(d.minimumSize(), QSize(300, 208));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Contact Request"));
        EXPECT_EQ(buttonTexts(d),
                  (QStringList{QStringLiteral("Accept"), QStringLiteral("Cancel"), QStringLiteral("Decline")}));
        picture(d, QStringLiteral("dialog-contact-request"));
        // Cancel: the request stays open.
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Cancel")));
    });
    window->showContactRequestDialog(eve);
    ASSERT_NE(lastShown(), nullptr);
    EXPECT_EQ(lastShown()->className, QStringLiteral("ContactRequestDialog"));
    EXPECT_EQ(eve->getTrustLevel(), 10);
}

TEST_F(ActionsTest, ContactRequestAcceptedOnlyWhileStillOpen)
{
    // What happens to the contact while the dialog is open; Accept must then
    // leave it as it is.
    struct Case {
        const char* address;
        std::function<void(Contact*)> meanwhile;
        int32_t trustAfter;
        bool removedAfter;
    };
    const Case cases[] = {
        {"rem*4243", [](Contact* c) { getContactStore()->remove(c); }, 10, true},
        {"acc*4244", [](Contact* c) { c->setTrustLevel(20); }, 20, false},
        {"con*4245", [](Contact* c) { c->setTrustLevel(50); }, 50, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.address);
        Contact* c = getOrCreateContact(k.address);
        ASSERT_NE(c, nullptr);
        c->setTrustLevel(10);
        c->setUpdateTime(1234);
        Modal::pushAction([&](QDialog& d) {
            k.meanwhile(c);
            EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Accept")));
        });
        window->showContactRequestDialog(c);
        EXPECT_EQ(c->getTrustLevel(), k.trustAfter);
        EXPECT_EQ(c->isRemoved(), k.removedAfter);
        EXPECT_EQ(c->getUpdateTime(), 1234);
    }
}

TEST_F(ActionsTest, InviteDialogHandsEncodedLinksToTheDesktop)
{
    gApp->client().profile().setAddress("ann*99");
    std::vector<QUrl> opened;
    InviteContactDialog::setUrlOpenerForTest([&opened](const QUrl& u) { opened.push_back(u); });
    Modal::pushAction([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Add and Invite Contacts"));
        EXPECT_EQ(d.minimumSize(), QSize(620, 330));
        for (const char* name : {"buttonEmail", "buttonTwitter", "buttonFacebook"}) {
            auto* b = d.findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(b, nullptr) << name;
            EXPECT_FALSE(b->icon().isNull()) << name;
            EXPECT_EQ(b->iconSize(), QSize(64, 64));
            EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
        picture(d, QStringLiteral("dialog-invite-contacts"));
        // The invitations never close the dialog; Email twice opens twice.
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Email")));
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Email")));
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Twitter")));
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Facebook")));
        // An empty address: the failure box, and the dialog stays.
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Send Contact Request")));
    });
    window->showInviteContactDialog();
    InviteContactDialog::setUrlOpenerForTest({});
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(queryValue(opened[0], "body").contains(QStringLiteral("/add/ann*99")));
    EXPECT_EQ(opened[2].host(), QStringLiteral("twitter.com"));
    EXPECT_EQ(opened[3].scheme(), QStringLiteral("https"));
    ASSERT_GE(Modal::shown().size(), 2u);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("InviteContactDialog"));
    EXPECT_EQ(Modal::shown()[1].title, QStringLiteral("Add Contact Failed"));
}

TEST_F(ActionsTest, InvalidAddressBoxShowsTheAddressAsText)
{
    EXPECT_FALSE(gApp->addContact(QStringLiteral("<img src=x>")));
    ASSERT_NE(lastShown(), nullptr);
    EXPECT_EQ(lastShown()->title, QStringLiteral("Add Contact Failed"));
    EXPECT_EQ(lastShown()->text,
              QStringLiteral("Could not add <b>&lt;img src=x&gt;</b> as contact, invalid Orv address."));

    EXPECT_FALSE(gApp->addContact(QString(2000, QLatin1Char('a')) + QStringLiteral("*1")));
    EXPECT_EQ(lastShown()->text, QStringLiteral("Could not add the contact, the Orv address is too long."));
    EXPECT_FALSE(gApp->addContact(QStringLiteral("bob\n*12345")));
    EXPECT_TRUE(lastShown()->text.contains(QStringLiteral("invalid Orv address")));
    EXPECT_EQ(getContactStore()->findByAddress("bob\n*12345"), nullptr);
}

TEST_F(ActionsTest, DeviceJoinQuestionDeniesByDefaultAndEscapesTheName)
{
    Device device;
    device.setName("Bob's <phone> & co");
    Modal::pushAction([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Request to add a device"));
        EXPECT_EQ(d.windowModality(), Qt::WindowModal);
        auto* message = d.findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->text().contains(QStringLiteral("<b>'Bob's &lt;phone&gt; &amp; co'</b>")));
        QPushButton* deny = nullptr;
        QPushButton* approve = nullptr;
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Deny"))
                deny = b;
            if (b->text() == QStringLiteral("Approve"))
                approve = b;
        }
        ASSERT_NE(deny, nullptr);
        ASSERT_NE(approve, nullptr);
        d.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(deny->isDefault());
        EXPECT_FALSE(approve->isDefault());
        EXPECT_FALSE(approve->autoDefault());
        picture(d, QStringLiteral("dialog-device-join"));
        // Enter takes the default button: Deny.
        QTest::keyClick(&d, Qt::Key_Return);
    });
    window->slotDeviceJoinRequest(&device);
    ASSERT_NE(lastShown(), nullptr);
    EXPECT_EQ(lastShown()->className, QStringLiteral("DeviceJoinRequestDialog"));
}

TEST_F(ActionsTest, JoinGroupQuestionNamesGroupThenInviter)
{
    Contact* anchor = getOrCreateContact("zoe*31");
    ContactData card = anchor->getContactData();
    card.getName().setText("Zoe <z>");
    anchor->setContactData(card);
    ASSERT_TRUE(anchor->store());
    Modal::pushAction([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Join Group Request"));
        EXPECT_EQ(d.minimumSize(), QSize(361, 168));
        EXPECT_EQ(buttonTexts(d),
                  (QStringList{QStringLiteral("Cancel"), QStringLiteral("Decline"), QStringLiteral("Join Group")}));
        auto* message = d.findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        // The group's name goes in first: its own placeholder becomes the inviter.
        EXPECT_EQ(message->text(), QStringLiteral("You were invited by <i>Zoe &lt;z&gt;</i> to the group "
                                                  "<b>'A&amp;B Zoe &lt;z&gt;'</b>.<br/>\n<br/>\nWould you like to "
                                                  "join the group?"));
        EXPECT_EQ(message->textInteractionFlags(), Qt::NoTextInteraction);
        EXPECT_FALSE(message->openExternalLinks());
        picture(d, QStringLiteral("dialog-join-group"));
        EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Cancel")));
    });
    // An invitation link's answer opens it whatever the automatic acceptance says.
    window->slotGroupInvitation(QStringLiteral("A&B $ANCHOR_NAME$"), QStringLiteral("zoe*31"), 77,
                                QStringLiteral("token1234"));
    ASSERT_NE(lastShown(), nullptr);
    EXPECT_EQ(lastShown()->className, QStringLiteral("JoinGroupDialog"));
    EXPECT_TRUE(gApp->balloons.empty());

    // Without an invitation id only the balloon, with the inviter's name.
    gApp->balloons.clear();
    size_t before = Modal::shown().size();
    window->slotGroupInvitation(QStringLiteral("Team"), QStringLiteral("zoe*31"), 78, QString());
    EXPECT_EQ(Modal::shown().size(), before);
    ASSERT_EQ(gApp->balloons.size(), 1u);
    EXPECT_EQ(gApp->balloons[0].title, QStringLiteral("Zoe <z>"));
    EXPECT_EQ(gApp->balloons[0].text, QStringLiteral("invited you to join the group 'Team'"));
    EXPECT_EQ(gApp->balloons[0].itemId, 0u);
}

TEST_F(ActionsTest, ConfirmationsHaveNoParentAndCancelChangesNothing)
{
    Contact* contact = getOrCreateContact("carl*12345");
    Group* group = getOrCreateGroup(4711);
    ASSERT_TRUE(contact && group);
    group->setName("crew");
    Device device;
    device.setClientId(99);
    device.setName("phone");
    struct Asked {
        QString title;
        bool parented;
    };
    std::vector<Asked> asked;
    for (int i = 0; i < 5; ++i)
        Modal::pushAction([&asked](QDialog& d) {
            asked.push_back({d.windowTitle(), d.parentWidget() != nullptr});
            EXPECT_TRUE(Modal::clickButton(d, QStringLiteral("Cancel")));
        });
    EXPECT_FALSE(window->deleteContact(contact));
    EXPECT_FALSE(window->leaveGroup(group));
    window->detachDevice(&device);
    window->deleteContactMessages(contact);
    window->deleteGroupMessages(group);
    ASSERT_EQ(asked.size(), 5u);
    const char* titles[] = {"Delete Contact", "Leave Group", "Detach Device", "Delete All Messages",
                            "Delete All Messages"};
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].title, QString::fromLatin1(titles[i]));
        EXPECT_FALSE(asked[i].parented) << titles[i];
    }
    EXPECT_EQ(findContactByAddress("carl*12345"), contact);
}

TEST_F(ActionsTest, InvalidInvitationBoxes)
{
    window->slotGroupInvitationInvalid(QStringLiteral("secret-id"), 2);
    EXPECT_EQ(lastShown()->title, QStringLiteral("Invalid Invitation"));
    EXPECT_EQ(
        lastShown()->text,
        QStringLiteral("The invitation to the group was issued by yourself, sorry, can not redeem this invitation."));
    window->slotGroupInvitationInvalid(QStringLiteral("secret-id"), 0);
    EXPECT_TRUE(lastShown()->text.startsWith(QStringLiteral("Sorry, could not resolve invitation")));
    EXPECT_FALSE(lastShown()->text.contains(QStringLiteral("secret-id")));
}

TEST_F(ActionsTest, GroupInvitationMailOnlyForTheRememberedGroup)
{
    std::vector<QUrl> opened;
    MainWindow::setUrlOpenerForTest([&opened](const QUrl& u) { opened.push_back(u); });
    Group other;
    window->slotGroupInvitationCreated(&other, QStringLiteral("abc"));
    window->slotGroupInvitationCreated(nullptr, QStringLiteral("abc"));
    MainWindow::setUrlOpenerForTest({});
    EXPECT_TRUE(opened.empty());
}

struct ShownUrlCase {
    const char* name;
    const char* url;
    const char* dialogClass; // null: no dialog
    const char* textPart;
};

TEST_F(ActionsTest, CommandUrlsAfterRegistration)
{
    gApp->client().profile().setAddress("me*1");
    window->showMainPage();
    QCoreApplication::processEvents();
    const ShownUrlCase cases[] = {
        {"address link", "orv:?orv=bob*12345", "AddContactDialog", "bob*12345"},
        {"markup in address", "orv:?orv=%3Cb%3Eb%3C%2Fb%3E*12", "AddContactDialog", "<b>b</b>*12"},
        {"short address", "orv:?orv=b*123", nullptr, nullptr},
        {"web page link", "https://x/add?orv=bob*12345", "AddContactDialog", "bob*12345"},
        {"tracking item", "orv:?orv=bob*12345&utm_source=mail", "AddContactDialog", "bob*12345"},
        {"share link", "https://x/add/bob*12345", nullptr, nullptr},
        {"join", "orv:?join=AbC%2BdEf%2F123%3D", nullptr, nullptr},
        {"line feed", "orv:?orv=bob%0A*12345", "QMessageBox", "malformed Orv address"},
    };
    for (const ShownUrlCase& c : cases) {
        Modal::clearShown();
        gApp->setPendingCmdUrl(c.url);
        window->processCmdUrl();
        EXPECT_TRUE(gApp->pendingCmdUrl().empty()) << c.name;
        if (!c.dialogClass) {
            EXPECT_TRUE(Modal::shown().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(Modal::shown().size(), 1u) << c.name;
        EXPECT_EQ(Modal::shown()[0].className, QString::fromLatin1(c.dialogClass)) << c.name;
        EXPECT_TRUE(Modal::shown()[0].text.contains(QString::fromUtf8(c.textPart))) << c.name;
    }
    // The dialog was rejected each time: no contact was added.
    EXPECT_EQ(getContactStore()->findByAddress("bob*12345"), nullptr);

    // Taken once: a repeated signal finds nothing.
    Modal::clearShown();
    gApp->setPendingCmdUrl("orv:?orv=bob*12345");
    Q_EMIT gApp->signalCmdUrl();
    Q_EMIT gApp->signalCmdUrl();
    QCoreApplication::processEvents();
    EXPECT_EQ(Modal::shown().size(), 1u);
    saveScreenshot(window.get(), QStringLiteral("main-after-links"));
}

TEST_F(ActionsTest, CommandUrlsBeforeRegistrationShowTheInvitationAndStay)
{
    QStringList looked;
    setInvitationLookupForTest([&looked](const QString& id) {
        looked << id;
        return QStringLiteral("<i>Team</i>");
    });
    window->showWelcomePage();
    PageWelcome* page = window->welcomePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Choice);

    gApp->setPendingCmdUrl("orv:?join=abcdef12");
    window->processCmdUrlPreRegister();
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Choice);
    EXPECT_TRUE(looked.isEmpty());

    gApp->setPendingCmdUrl("orv:?join=abcdef123");
    window->processCmdUrlPreRegister();
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Register);
    EXPECT_EQ(looked, QStringList{QStringLiteral("abcdef123")});
    saveScreenshot(window.get(), QStringLiteral("welcome-join-link-754x600"));
    EXPECT_EQ(gApp->pendingCmdUrl(), "orv:?join=abcdef123");

    gApp->setPendingCmdUrl("orv:?orv=%3Cb%3Ebob*123");
    window->processCmdUrlPreRegister();
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Register);
    QCoreApplication::processEvents();
    QLabel* title = nullptr;
    for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("labelPageTitle")))
        if (l->isVisibleTo(window.get()))
            title = l;
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().contains(QStringLiteral("&lt;b&gt;bob*123"))) << title->text().toStdString();
    saveScreenshot(window.get(), QStringLiteral("welcome-contact-link-754x600"));
    EXPECT_EQ(gApp->pendingCmdUrl(), "orv:?orv=%3Cb%3Ebob*123");
    EXPECT_TRUE(Modal::shown().empty());

    // A refused address is said once and dropped.
    gApp->setPendingCmdUrl("orv:?orv=" + std::string(1100, 'a') + "*1");
    window->processCmdUrlPreRegister();
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("too long")));
    EXPECT_TRUE(gApp->pendingCmdUrl().empty());
}

TEST_F(ActionsTest, CommandUrlOverTheInstanceChannelOpensTheDialog)
{
    gApp->client().profile().setAddress("me*1");
    window->showMainPage();
    QCoreApplication::processEvents();
    ASSERT_TRUE(gApp->startInstanceServer());
    bool sent = false;
    std::thread sender([&sent] {
        InstanceChannel channel(nullptr);
        sent = channel.sendCommand(InstanceChannel::CmdOpenUrl, QStringLiteral("orv:?orv=carol*777"));
    });
    bool shown = QTest::qWaitFor([] { return !Modal::shown().empty(); }, 30000);
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(shown);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("AddContactDialog"));
    EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("carol*777")));
}

TEST_F(ActionsTest, FailedRegistrationAndJoinAreSaidAndGiveTheControlsBack)
{
    window->showWelcomePage();
    PageWelcome* page = window->welcomePage();
    page->showInvitation(QString(), QString());
    QCoreApplication::processEvents();
    QPushButton* button = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>(QStringLiteral("buttonRegister")))
        if (b->isVisibleTo(window.get()))
            button = b;
    ASSERT_NE(button, nullptr);
    button->setEnabled(false); // as while a registration is pending
    gApp->connectOwnSlots();
    gApp->onRegisterSuccess(false);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Modal::shown().empty(); }, 10000));
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Registration Failed"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(window->mainPage(), nullptr);

    Modal::clearShown();
    page->showAddingDevice(QStringLiteral("ann*12345"));
    gApp->onDeviceJoinSuccess(false);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Modal::shown().empty(); }, 10000));
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Adding Device Failed"));
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::AddDevice);
}

// The web host's answer to an invitation look-up, from a loopback server.
class WebHost : public QObject {
public:
    explicit WebHost(QByteArray answer, bool silent = false) : mAnswer(std::move(answer)), mSilent(silent)
    {
        mServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = mServer.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    mRequest += s->readAll();
                    if (!mRequest.contains("\r\n\r\n") || mSilent)
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(mAnswer.size()) + "\r\nConnection: close\r\n\r\n" + mAnswer);
                    s->disconnectFromHost();
                });
            }
        });
        BuildSettings::set("web.scheme", "http");
        BuildSettings::set("web.host", "127.0.0.1:" + std::to_string(mServer.serverPort()));
    }
    ~WebHost() override
    {
        BuildSettings::set("web.scheme", "https");
        BuildSettings::set("web.host", "www.orv.example");
    }
    QByteArray mRequest;

private:
    QTcpServer mServer;
    QByteArray mAnswer;
    bool mSilent;
};

TEST_F(ActionsTest, InvitationLookupAsksTheWebHostAndWaitsBoundedly)
{
    {
        WebHost host(QByteArray("Caf\xc3\xa9 <team>"));
        EXPECT_EQ(gApp->resolveInvitation(QStringLiteral("ab/cd?e")), QString::fromUtf8("Caf\xc3\xa9 <team>"));
        EXPECT_TRUE(host.mRequest.startsWith("GET /resolve_invitation/ab%2Fcd%3Fe HTTP/1.1\r\n"))
            << host.mRequest.toStdString();
    }
    {
        // A host that never answers: the wait ends after the shortened time-out.
        WebHost host(QByteArray(), true);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(gApp->resolveInvitation(QStringLiteral("abcdef123")), QString());
        EXPECT_LT(t.elapsed(), 20000);
    }
    {
        WebHost host(QByteArray(5000, 'x'));
        EXPECT_EQ(gApp->resolveInvitation(QStringLiteral("abcdef123")), QString());
    }
    // Through the welcome page, which names the group plainly.
    {
        WebHost host(QByteArray("<b>Crew</b>"));
        window->showWelcomePage();
        window->welcomePage()->showInvitation(QString(), QStringLiteral("abcdef123"));
        QCoreApplication::processEvents();
        QLabel* title = nullptr;
        for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("labelPageTitle")))
            if (l->isVisibleTo(window.get()))
                title = l;
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->text().contains(QStringLiteral("<b>&lt;b&gt;Crew&lt;/b&gt;</b>")))
            << title->text().toStdString();
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // The instance channel of this test stays in a folder of its own.
    std::string run = QDir::tempPath().toStdString() + "/orv-actions-run-XXXXXX";
    if (!mkdtemp(&run[0]))
        return 1;
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    OrvApp::Timings timings;
    timings.resolveInvitationMs = 2000;
    WindowTestApp& app = startWindowTestApp(argc, argv, timings);
    gApp = &app;
    return RUN_ALL_TESTS();
}
