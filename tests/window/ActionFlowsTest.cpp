// Acting on people through the program's dialogs, on the real client against
// the test service with headless driver clients as the other people. Each
// case runs in a process of its own: the stores and the client are
// process-wide.
#include "WindowFlowSupport.h"

#include "shell/AppSettings.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarTabWidget.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/InvitationLookup.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kWaitMs = 30000;

class ActionFlows : public WindowFlowTest {
protected:
    void TearDown() override
    {
        if (window)
            setInvitationLookupForTest({});
        WindowFlowTest::TearDown();
    }
    void registerHere(const QString& name)
    {
        registerThroughThePage(name);
        ASSERT_TRUE(waitClientConnected());
        me = gApp->client().profile().getAddress();
    }
    // A driver that asks to be added to this account.
    void askToJoin(ClientDriver& device, const std::string& name)
    {
        size_t mark = device.mark();
        device.call("register_device " + me + " " + name);
        ASSERT_FALSE(device.waitEvent({"register_success"}, kWaitMs, mark).empty());
        device.call("start 1 0");
    }
    // The next dialog of that class gets the button with that text clicked.
    static void answer(const char* dialogClass, const char* button)
    {
        QString cls = QString::fromLatin1(dialogClass);
        QString text = QString::fromLatin1(button);
        Modal::pushAction([cls, text](QDialog& d) {
            EXPECT_EQ(QString::fromLatin1(d.metaObject()->className()), cls);
            EXPECT_TRUE(Modal::clickButton(d, text)) << text.toStdString();
        });
    }
    bool dialogShown(const char* dialogClass, size_t count = 1)
    {
        return QTest::qWaitFor(
            [&] {
                size_t n = 0;
                for (const Modal::Shown& s : Modal::shown())
                    n += s.className == QLatin1String(dialogClass);
                return n >= count;
            },
            kWaitMs);
    }
    Contact* waitContact(const std::string& address)
    {
        Contact* c = nullptr;
        (void)QTest::qWaitFor([&] { return (c = findContactByAddress(address)) != nullptr; }, kWaitMs);
        return c;
    }
    uint64_t createGroup(ClientDriver& owner, const std::string& name)
    {
        size_t mark = owner.mark();
        owner.call("create_group " + ClientDriver::hex(name));
        std::string created = owner.waitEvent({"group_created"}, kWaitMs, mark);
        return created.empty() ? 0 : ClientDriver::numField(created, "group");
    }
    // The owner's group lists the address as a member that joined (role 50 or
    // more); this window's event loop runs meanwhile.
    static int roleIn(const std::string& groupAnswer, const std::string& address)
    {
        std::string members = ClientDriver::field(groupAnswer, "members");
        size_t at = members.find(address + ":");
        return at == std::string::npos ? -1 : std::atoi(members.c_str() + at + address.size() + 1);
    }
    bool memberOf(ClientDriver& owner, uint64_t groupId, const std::string& address)
    {
        return QTest::qWaitFor([&] { return roleIn(owner.call("group " + std::to_string(groupId)), address) >= 50; },
                               kWaitMs);
    }

    std::string me;
};

} // namespace

TEST_F(ActionFlows, ContactRequestsAcceptedDeclinedAndPostponed)
{
    window->showWelcomePage();
    registerHere(QStringLiteral("mia"));
    Modal::clearShown();
    Account a = registerAccount(spawn("ann"), "ann");
    Account b = registerAccount(spawn("ben"), "ben");
    Account c = registerAccount(spawn("cid"), "cid");
    for (const Account* x : {&a, &b, &c})
        EXPECT_EQ(x->driver->call("add_contact " + me), "added=1");
    Contact* ca = waitContact(a.address);
    Contact* cb = waitContact(b.address);
    Contact* cc = waitContact(c.address);
    ASSERT_TRUE(ca && cb && cc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gApp->balloons.size() >= 3; }, kWaitMs));
    EXPECT_EQ(gApp->balloons[0].text, QStringLiteral("would like to add you as contact"));
    EXPECT_EQ(gApp->balloons[0].itemId, 0u);
    for (Contact* x : {ca, cb, cc})
        EXPECT_LT(x->getTrustLevel(), 20);

    size_t markA = a.driver->mark();
    answer("ContactRequestDialog", "Accept");
    window->showContactRequestDialog(ca);
    EXPECT_GE(ca->getTrustLevel(), 50);
    EXPECT_FALSE(a.driver->waitEvent({"contact_request_ack", "address=" + me}, kWaitMs, markA).empty());

    answer("ContactRequestDialog", "Decline");
    window->showContactRequestDialog(cb);
    EXPECT_EQ(cb->getTrustLevel(), -100);

    int before = cc->getTrustLevel();
    answer("ContactRequestDialog", "Cancel");
    window->showContactRequestDialog(cc);
    EXPECT_EQ(cc->getTrustLevel(), before);
    EXPECT_EQ(Modal::shown().size(), 3u);

    // A card forwarded by a peer gets the checks of a typed address.
    for (const std::string& address : {std::string("nostar"), std::string("bad\n*12345")}) {
        Contact card;
        card.setAddress(address);
        Message* m = gApp->client().sendContactForward(ca, "", &card);
        ASSERT_NE(m, nullptr);
        Modal::clearShown();
        window->mainPage()->onMessageAction(m);
        ASSERT_EQ(Modal::shown().size(), 1u);
        EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Add Contact Failed"));
        EXPECT_EQ(findContactByAddress(address), nullptr);
    }
}

// With the automatic acceptance settings on, requests and invitations are
// answered without a dialog and without a contact-request balloon.
TEST_F(ActionFlows, AutomaticAcceptanceAnswersWithoutAsking)
{
    ASSERT_TRUE(AppSettings::open());
    AppSettings::setBool(AppSettings::kAutoAcceptContact, true);
    AppSettings::setBool(AppSettings::kAutoAcceptTeam, true);
    window->showWelcomePage();
    registerHere(QStringLiteral("ada"));
    Modal::clearShown();
    Account a = registerAccount(spawn("ann"), "ann");
    size_t mark = a.driver->mark();
    EXPECT_EQ(a.driver->call("add_contact " + me), "added=1");
    Contact* ca = waitContact(a.address);
    ASSERT_NE(ca, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ca->getTrustLevel() >= 50; }, kWaitMs));
    EXPECT_FALSE(a.driver->waitEvent({"contact_request_ack", "address=" + me}, kWaitMs, mark).empty());
    QString console = window->mainPage()->console()->toPlainText();
    EXPECT_TRUE(
        console.contains(QStringLiteral("\nReceived Contact Request from ... ") + QString::fromStdString(a.address)));
    EXPECT_TRUE(console.contains(QStringLiteral("\nAccepting Contact")));
    EXPECT_TRUE(gApp->balloons.empty());

    uint64_t groupId = createGroup(*a.driver, "auto");
    ASSERT_NE(groupId, 0u);
    a.driver->call("invite " + std::to_string(groupId) + " " + me);
    EXPECT_TRUE(memberOf(*a.driver, groupId, me));
    // The invitation's balloon is shown all the same; no dialog asked.
    ASSERT_EQ(gApp->balloons.size(), 1u);
    EXPECT_TRUE(gApp->balloons[0].title.startsWith(QStringLiteral("ann")));
    EXPECT_TRUE(Modal::shown().empty());
    AppSettings::setBool(AppSettings::kAutoAcceptContact, false);
    AppSettings::setBool(AppSettings::kAutoAcceptTeam, false);
}

// A clicked balloon names a received message: its conversation is selected.
TEST_F(ActionFlows, BalloonClickOpensTheMessagesConversation)
{
    window->showWelcomePage();
    registerHere(QStringLiteral("oli"));
    Account a = registerAccount(spawn("ann"), "ann");
    EXPECT_EQ(a.driver->call("add_contact " + me), "added=1");
    Contact* ca = waitContact(a.address);
    ASSERT_NE(ca, nullptr);
    size_t markA = a.driver->mark();
    answer("ContactRequestDialog", "Accept");
    window->showContactRequestDialog(ca);
    ASSERT_FALSE(a.driver->waitEvent({"contact_request_ack"}, kWaitMs, markA).empty());
    ASSERT_TRUE(a.driver->waitUntil(
        "contact " + me, [](const std::string& s) { return ClientDriver::field(s, "trust") == "50"; }, kWaitMs));
    std::string sent = a.driver->call("send_text " + me + " " + ClientDriver::hex("hello"));
    uint64_t item = ClientDriver::numField(sent, "item");
    ASSERT_NE(item, 0u) << sent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return gApp->client().messageStore().find(item) != nullptr; }, kWaitMs));

    Sidebar* sidebar = window->mainPage()->sidebar();
    sidebar->selectContact(nullptr, false);
    sidebar->tabWidget()->setCurrentIndex(Sidebar::kTabDevices);
    window->openConversationById(0);
    window->openConversationById(item + 1000);
    EXPECT_EQ(sidebar->currentContact(), nullptr);
    // Called by name, as the tray does.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "openConversationById", Q_ARG(qulonglong, item)));
    EXPECT_EQ(sidebar->currentTab(), Sidebar::kTabContacts);
    EXPECT_EQ(sidebar->currentContact(), ca);

    // Deleting the conversation's messages asks first; Cancel keeps them.
    Modal::clearShown();
    Modal::pushAnswer(1);
    window->deleteContactMessages(ca);
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Delete All Messages"));
    EXPECT_TRUE(
        Modal::shown()[0].text.startsWith(QStringLiteral("Do you really want to delete all messages with <b>ann")));
    EXPECT_NE(gApp->client().messageStore().find(item), nullptr);
    Modal::pushAnswer(0);
    window->deleteContactMessages(ca);
    EXPECT_EQ(gApp->client().messageStore().find(item), nullptr);
    EXPECT_EQ(sidebar->currentContact(), ca);
}

TEST_F(ActionFlows, DeviceJoinApprovedAndDenied)
{
    window->showWelcomePage();
    registerHere(QStringLiteral("dee"));

    ClientDriver& denied = spawn("denied");
    answer("DeviceJoinRequestDialog", "Deny");
    askToJoin(denied, "spare");
    ASSERT_TRUE(dialogShown("DeviceJoinRequestDialog"));
    QTest::qWait(2000);
    EXPECT_TRUE(denied.waitEvent({"device_join_success"}, 500).empty());
    EXPECT_EQ(ClientDriver::numField(denied.call("profile"), "user"), 0u);

    ClientDriver& second = spawn("second");
    answer("DeviceJoinRequestDialog", "Approve");
    askToJoin(second, "laptop");
    ASSERT_TRUE(dialogShown("DeviceJoinRequestDialog", 2));
    ASSERT_FALSE(second.waitEvent({"device_join_success"}, kWaitMs).empty());
    EXPECT_EQ(ClientDriver::numField(second.call("profile"), "user"), gApp->client().profile().getUserId());

    // Detaching it again asks first; Cancel keeps it attached.
    uint64_t secondId = ClientDriver::numField(second.call("profile"), "client");
    Device* attached = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (attached = findDevice(secondId)) != nullptr; }, kWaitMs));
    size_t mark = second.mark();
    Modal::clearShown();
    Modal::pushAnswer(1);
    window->detachDevice(attached);
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Detach Device"));
    EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("the device <b>laptop</b>")));
    EXPECT_TRUE(second.waitEvent({"device_detach"}, 1000, mark).empty());
    Modal::pushAnswer(0);
    window->detachDevice(attached);
    EXPECT_FALSE(second.waitEvent({"device_detach"}, kWaitMs, mark).empty());
}

TEST_F(ActionFlows, GroupInvitationsJoinedDeclinedAndCancelled)
{
    window->showWelcomePage();
    registerHere(QStringLiteral("gus"));
    Account owner = registerAccount(spawn("owner"), "owner");
    uint64_t joined = createGroup(*owner.driver, "joined");
    uint64_t declined = createGroup(*owner.driver, "declined");
    uint64_t later = createGroup(*owner.driver, "later");
    ASSERT_TRUE(joined && declined && later);
    for (uint64_t id : {joined, declined, later})
        owner.driver->call("invite " + std::to_string(id) + " " + me);
    Group* gj = nullptr;
    Group* gd = nullptr;
    Group* gl = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (gj = findGroup(joined)) && (gd = findGroup(declined)) && (gl = findGroup(later)); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gApp->balloons.size() >= 3; }, kWaitMs));
    EXPECT_EQ(gApp->balloons[0].title, QString::fromStdString(owner.address));
    EXPECT_TRUE(gApp->balloons[0].text.startsWith(QStringLiteral("invited you to join the group '")));
    EXPECT_LT(gl->getRole(), 50);

    answer("JoinGroupDialog", "Join Group");
    window->showJoinGroupDialog(gj);
    EXPECT_TRUE(memberOf(*owner.driver, joined, me));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gj->getRole() >= 50; }, kWaitMs));

    answer("JoinGroupDialog", "Decline");
    window->showJoinGroupDialog(gd);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gd->getRole() == -100; }, kWaitMs));

    // The invitation mail of a joined group: composed once the token is there.
    std::vector<QUrl> mails;
    MainWindow::setUrlOpenerForTest([&mails](const QUrl& u) { mails.push_back(u); });
    EXPECT_TRUE(window->sendGroupInvitationEmail(gj));
    bool mailed = QTest::qWaitFor([&] { return !mails.empty(); }, kWaitMs);
    MainWindow::setUrlOpenerForTest({});
    ASSERT_TRUE(mailed);
    EXPECT_EQ(mails[0].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(QUrlQuery(mails[0])
                    .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .contains(QStringLiteral("/join/")));

    // Leaving asks, then tells the service, which takes this account out.
    Modal::pushAnswer(0);
    EXPECT_TRUE(window->leaveGroup(gj));
    EXPECT_TRUE(owner.driver->waitUntil(
        "group " + std::to_string(joined),
        [&](const std::string& s) { return ClientDriver::field(s, "members").find(me + ":") == std::string::npos; },
        kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gj->getRole() == -100; }, kWaitMs));

    int before = gl->getRole();
    answer("JoinGroupDialog", "Cancel");
    window->showJoinGroupDialog(gl);
    QTest::qWait(1000);
    EXPECT_EQ(gl->getRole(), before);
    EXPECT_EQ(findGroup(later), gl);
}

// A join link: the service answers the id with the group, and only the
// user's "Join Group" makes this account a member.
TEST_F(ActionFlows, JoinLinkAfterRegistrationJoinsThroughTheDialog)
{
    window->showWelcomePage();
    registerHere(QStringLiteral("lia"));
    Account owner = registerAccount(spawn("owner"), "owner");
    uint64_t groupId = createGroup(*owner.driver, "linked");
    ASSERT_NE(groupId, 0u);
    size_t mark = owner.driver->mark();
    owner.driver->call("invitation_token " + std::to_string(groupId));
    std::string issued = owner.driver->waitEvent({"group_invitation_created"}, kWaitMs, mark);
    ASSERT_FALSE(issued.empty());
    std::string token = ClientDriver::field(issued, "token");

    // Cancelled first: nothing joins, nothing stays.
    answer("JoinGroupDialog", "Cancel");
    gApp->setPendingCmdUrl("orv:?join=" + token);
    Q_EMIT gApp->signalCmdUrl();
    ASSERT_TRUE(dialogShown("JoinGroupDialog"));
    EXPECT_TRUE(gApp->pendingCmdUrl().empty());
    QTest::qWait(1000);
    EXPECT_FALSE(
        ClientDriver::field(owner.driver->call("group " + std::to_string(groupId)), "members").find(me + ":") !=
        std::string::npos);

    answer("JoinGroupDialog", "Join Group");
    gApp->setPendingCmdUrl("orv:?join=" + token);
    Q_EMIT gApp->signalCmdUrl();
    ASSERT_TRUE(dialogShown("JoinGroupDialog", 2));
    EXPECT_TRUE(memberOf(*owner.driver, groupId, me));

    // An id the service does not know: the box says so.
    size_t boxes = Modal::shown().size();
    gApp->setPendingCmdUrl("orv:?join=00ff00ff00");
    Q_EMIT gApp->signalCmdUrl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Modal::shown().size() > boxes; }, kWaitMs));
    EXPECT_EQ(Modal::shown().back().title, QStringLiteral("Invalid Invitation"));
}

// Links that arrive before registration show the invitation on the welcome
// page and are acted on once the main page is there: the second link
// replaces the first.
TEST_F(ActionFlows, LinksBeforeRegistrationAreActedOnAfterIt)
{
    Account owner = registerAccount(spawn("owner"), "owner");
    uint64_t groupId = createGroup(*owner.driver, "early");
    ASSERT_NE(groupId, 0u);
    size_t mark = owner.driver->mark();
    owner.driver->call("invitation_token " + std::to_string(groupId));
    std::string issued = owner.driver->waitEvent({"group_invitation_created"}, kWaitMs, mark);
    std::string token = ClientDriver::field(issued, "token");
    ASSERT_GT(token.size(), 8u);
    setInvitationLookupForTest([](const QString&) { return QStringLiteral("early"); });

    // Arriving with "-url" before the first page: taken when the page shows.
    gApp->setPendingCmdUrl("orv:?orv=" + owner.address);
    window->showWelcomePage();
    EXPECT_EQ(window->welcomePage()->shownPage(), PageWelcome::Shown::Register);
    // Then a join link over the channel replaces it.
    gApp->setPendingCmdUrl("orv:?join=" + token);
    Q_EMIT gApp->signalCmdUrl();
    QCoreApplication::processEvents();
    EXPECT_EQ(gApp->pendingCmdUrl(), "orv:?join=" + token);
    saveScreenshot(window.get(), QStringLiteral("welcome-join-link"));

    Modal::pushAnswer(QDialog::Accepted); // the greeting of the new address
    answer("JoinGroupDialog", "Join Group");
    registerHere(QStringLiteral("newcomer"));
    ASSERT_TRUE(dialogShown("JoinGroupDialog"));
    EXPECT_TRUE(memberOf(*owner.driver, groupId, me));
    for (const Modal::Shown& s : Modal::shown())
        EXPECT_NE(s.className, QStringLiteral("AddContactDialog"));
}

TEST_F(ActionFlows, ContactLinkBeforeRegistrationSendsTheRequestOnlyWhenConfirmed)
{
    Account owner = registerAccount(spawn("owner"), "owner");
    gApp->setPendingCmdUrl("orv:?orv=" + owner.address);
    window->showWelcomePage();
    EXPECT_EQ(window->welcomePage()->shownPage(), PageWelcome::Shown::Register);
    size_t mark = owner.driver->mark();
    answer("AddContactDialog", "Add Contact");
    registerHere(QStringLiteral("newcomer"));
    ASSERT_TRUE(dialogShown("AddContactDialog"));
    EXPECT_TRUE(gApp->pendingCmdUrl().empty());
    EXPECT_FALSE(owner.driver->waitEvent({"contact_request", "address=" + me}, kWaitMs, mark).empty());
    Contact* added = findContactByAddress(owner.address);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getTrustLevel(), 20);
    saveScreenshot(window.get(), QStringLiteral("main-after-contact-link"));
}

int main(int argc, char** argv)
{
    return runWindowFlowTests(argc, argv, [] { PageWelcome::registerRetryMs = 60000; });
}
