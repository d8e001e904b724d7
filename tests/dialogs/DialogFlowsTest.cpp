// The QML dialogs acting through the real client against the test service,
// with headless peers. Each case runs in a process of its own: the stores and
// the client are process-wide.
#include "DialogsTestSupport.h"
#include "WindowFlowSupport.h"

#include "dialogs/ContactDetailsDialog.h"
#include "dialogs/GroupDetailsDialog.h"
#include "dialogs/MyProfileDialog.h"
#include "shell/Modal.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Group.h"
#include "stores/Profile.h"
#include "window/MainWindow.h"
#include "window/PageWelcome.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace DialogsTest;

namespace {

constexpr int kWaitMs = 30000;

class DialogFlows : public WindowFlowTest {
protected:
    void SetUp() override
    {
        WindowFlowTest::SetUp();
        if (!window)
            return;
        window->showWelcomePage();
        startCapture();
    }

    std::string ownAddress() { return gApp->client().profile().getAddress(); }

    void online()
    {
        ASSERT_TRUE(waitMainPage());
        ASSERT_TRUE(waitClientConnected());
    }
    void registerGui(const QString& name)
    {
        gApp->registerUser(name);
        online();
    }
    // The window's user asks, the peer accepts.
    void befriend(const Account& peer)
    {
        size_t mark = peer.driver->mark();
        ASSERT_TRUE(gApp->client().addContact(peer.address));
        ASSERT_FALSE(peer.driver->waitEvent({"contact_request address=" + ownAddress()}, kWaitMs, mark).empty());
        peer.driver->call("accept_contact " + ownAddress());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                Contact* c = findContactByAddress(peer.address);
                return c && c->getTrustLevel() >= 50;
            },
            kWaitMs));
    }
    static bool hasMember(Group* g, const std::string& address, int minRole)
    {
        Group::MemberPtr m = g->findMemberByAddress(address);
        return m && m->getRole() >= minRole;
    }
    void button(DialogWindow& dialog, int i)
    {
        QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, i));
    }
    int rowOf(GroupDetailsDialog& dialog, const std::string& address)
    {
        GroupMembersModel& m = dialog.membersModel();
        for (int row = 0; row < m.rowCount(); ++row)
            if (m.get(row)["address"].toString() == QString::fromStdString(address))
                return row;
        return -1;
    }
};

TEST_F(DialogFlows, AGroupCreatedInTheDialogReachesThePeersAndIsManagedFromIt)
{
    registerGui(QStringLiteral("gui"));
    Account b = registerAccount(spawn("bob"), "bob");
    Account c = registerAccount(spawn("carol"), "carol");
    befriend(b);
    befriend(c);

    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareCreate());
    dialog.show();
    QQuickItem* create = dialog.pages().first();
    create->setProperty("groupName", QStringLiteral("Team"));
    create->setProperty("groupType", 1);
    button(dialog, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.pages().size() == 2; }, kWaitMs));
    Group* g = dialog.group();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getName(), "Team");
    EXPECT_EQ(g->getGroupType(), 1);
    EXPECT_EQ(dialog.state(), 1);
    EXPECT_TRUE(dialog.detailsPage()->property("havePermission").toBool());
    waitStackIdle(dialog);
    const std::string groupId = std::to_string(g->getGroupId());

    // Members from the contacts: both are offered, both are ticked.
    QMetaObject::invokeMethod(dialog.detailsPage(), "signalAddToGroupFromContacts");
    ASSERT_EQ(dialog.state(), 2);
    for (const Account* peer : {&b, &c}) {
        int row = rowOf(dialog, peer->address);
        ASSERT_GE(row, 0) << peer->address;
        QMetaObject::invokeMethod(dialog.detailsPage(), "signalMemberList", Q_ARG(int, row), Q_ARG(bool, true));
    }
    render(dialog, QStringLiteral("flow-group-adding"));
    size_t markB = b.driver->mark(), markC = c.driver->mark();
    button(dialog, 0);
    EXPECT_EQ(dialog.state(), 1);
    for (const Account* peer : {&b, &c}) {
        ASSERT_FALSE(
            peer->driver->waitEvent({"group_invitation", "group=" + groupId}, kWaitMs, peer == &b ? markB : markC)
                .empty());
        EXPECT_EQ(peer->driver->call("accept_group " + groupId), "accepted=1");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasMember(g, b.address, 50) && hasMember(g, c.address, 50); }, kWaitMs));
    // The shown list follows the group's updates.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.membersModel().rowCount() == 3; }, kWaitMs));
    render(dialog, QStringLiteral("flow-group-members"));
    button(dialog, 1);
    EXPECT_FALSE(dialog.isVisible());

    // Renaming from the details of the group.
    {
        GroupDetailsDialog details(window.get());
        ASSERT_TRUE(details.prepareGroup(g));
        details.show();
        details.detailsPage()->setProperty("name", QStringLiteral("Team Two"));
        button(details, 0);
        EXPECT_FALSE(details.isVisible());
    }
    EXPECT_EQ(g->getName(), "Team Two");
    auto renamed = [](const std::string& s) {
        return ClientDriver::unhex(ClientDriver::field(s, "name")) == "Team Two";
    };
    EXPECT_TRUE(b.driver->waitUntil("group " + groupId, renamed, kWaitMs));
    EXPECT_TRUE(c.driver->waitUntil("group " + groupId, renamed, kWaitMs));

    // Managing members: Carol is unticked and goes.
    {
        GroupDetailsDialog manage(window.get());
        ASSERT_TRUE(manage.prepareGroup(g));
        manage.show();
        QMetaObject::invokeMethod(manage.detailsPage(), "signalAdminMembers");
        ASSERT_EQ(manage.state(), 3);
        int row = rowOf(manage, c.address);
        ASSERT_GE(row, 0);
        QMetaObject::invokeMethod(manage.detailsPage(), "signalMemberList", Q_ARG(int, row), Q_ARG(bool, false));
        takeAll();
        button(manage, 0);
        EXPECT_EQ(manage.state(), 1);
        EXPECT_TRUE(takeAll().contains(QString::fromStdString("Remove: " + c.address)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !g->findMemberByAddress(c.address); }, kWaitMs));
        EXPECT_TRUE(hasMember(g, b.address, 50));
        ASSERT_TRUE(QTest::qWaitFor([&] { return manage.membersModel().rowCount() == 2; }, kWaitMs));
    }
    auto without = [](const std::string& address) {
        return [address](const std::string& s) {
            return ClientDriver::field(s, "members").find(address) == std::string::npos;
        };
    };
    EXPECT_TRUE(b.driver->waitUntil("group " + groupId, without(c.address), kWaitMs));

    // Leaving, confirmed: the dialog closes and Bob sees the user gone.
    {
        GroupDetailsDialog leave(window.get());
        ASSERT_TRUE(leave.prepareGroup(g));
        leave.show();
        Modal::pushAnswer(0);
        QMetaObject::invokeMethod(leave.detailsPage(), "signalLeaveGroup");
        EXPECT_FALSE(leave.isVisible());
    }
    EXPECT_TRUE(b.driver->waitUntil("group " + groupId, without(ownAddress()), kWaitMs));
}

// An invitee accepts while the administrator manages members: the refilled
// list keeps Bob ticked, and only the unticked Carol is removed.
TEST_F(DialogFlows, AnAcceptanceWhileManagingMembersRemovesOnlyTheUnticked)
{
    registerGui(QStringLiteral("gui"));
    Account b = registerAccount(spawn("bob"), "bob");
    Account c = registerAccount(spawn("carol"), "carol");
    befriend(b);
    befriend(c);
    Group* g = nullptr;
    QObject guard;
    QObject::connect(window.get(), &MainWindow::signalGroupCreated, &guard, [&](Group* created) { g = created; });
    ASSERT_TRUE(gApp->client().createGroup("Crew", 1, nullptr));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g != nullptr; }, kWaitMs));
    const std::string groupId = std::to_string(g->getGroupId());
    size_t markB = b.driver->mark(), markC = c.driver->mark();
    ASSERT_TRUE(gApp->client().inviteToGroup(g, {b.address, c.address}));
    ASSERT_FALSE(b.driver->waitEvent({"group_invitation", "group=" + groupId}, kWaitMs, markB).empty());
    ASSERT_FALSE(c.driver->waitEvent({"group_invitation", "group=" + groupId}, kWaitMs, markC).empty());
    EXPECT_EQ(b.driver->call("accept_group " + groupId), "accepted=1");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hasMember(g, b.address, 50) && g->findMemberByAddress(c.address); }, kWaitMs));

    GroupDetailsDialog manage(window.get());
    ASSERT_TRUE(manage.prepareGroup(g));
    manage.show();
    QMetaObject::invokeMethod(manage.detailsPage(), "signalAdminMembers");
    ASSERT_EQ(manage.state(), 3);
    EXPECT_EQ(c.driver->call("accept_group " + groupId), "accepted=1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int row = rowOf(manage, c.address);
            return hasMember(g, c.address, 50) && row >= 0 &&
                   manage.membersModel().get(row)["subTitle"].toString().isEmpty();
        },
        kWaitMs));
    EXPECT_EQ(manage.state(), 3);
    QMetaObject::invokeMethod(manage.detailsPage(), "signalMemberList", Q_ARG(int, rowOf(manage, c.address)),
                              Q_ARG(bool, false));
    takeAll();
    button(manage, 0);
    QStringList removed = takeAll().filter(QStringLiteral("Remove: "));
    EXPECT_EQ(removed.join(QLatin1Char('|')).toStdString(), "Remove: " + c.address);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g->findMemberByAddress(c.address); }, kWaitMs));
    EXPECT_TRUE(hasMember(g, b.address, 50));
    EXPECT_TRUE(b.driver->waitUntil(
        "group " + groupId,
        [&](const std::string& s) {
            std::string members = ClientDriver::field(s, "members");
            return members.find(c.address) == std::string::npos && members.find(b.address) != std::string::npos;
        },
        kWaitMs));
}

TEST_F(DialogFlows, AProfileChangeReachesTheOwnDeviceAndTheContacts)
{
    ClientDriver& own = spawn("own");
    Account account = registerAccount(own, "alice");
    size_t mark = own.mark();
    gApp->registerDeviceToOrv(QString::fromStdString(account.address));
    // The join goes on from the application's queued registration report:
    // the event loop keeps running while the request is awaited.
    std::string request;
    (void)QTest::qWaitFor(
        [&] {
            request = own.waitEvent({"device_join_request"}, 20, mark);
            return !request.empty();
        },
        kWaitMs);
    ASSERT_FALSE(request.empty());
    own.call("approve_device " + std::to_string(ClientDriver::numField(request, "client")));
    online();
    Account b = registerAccount(spawn("bob"), "bob");
    befriend(b);

    {
        MyProfileDialog dialog(window.get());
        ASSERT_TRUE(dialog.prepare(&gApp->client()));
        dialog.show();
        QQuickItem* page = dialog.pages().first();
        EXPECT_EQ(page->property("address").toString(), QString::fromStdString(account.address));
        page->setProperty("name", QStringLiteral("Alice Cooper"));
        render(dialog, QStringLiteral("flow-profile"));
        button(dialog, 0);
        EXPECT_FALSE(dialog.isVisible());
    }
    auto named = [](const std::string& name) {
        return [name](const std::string& s) { return ClientDriver::unhex(ClientDriver::field(s, "name")) == name; };
    };
    EXPECT_TRUE(own.waitUntil("profile", named("Alice Cooper"), kWaitMs));
    EXPECT_TRUE(b.driver->waitUntil("contact " + account.address, named("Alice Cooper"), kWaitMs));

    // Unticked: the own device still learns it, the contacts do not.
    {
        MyProfileDialog dialog(window.get());
        ASSERT_TRUE(dialog.prepare(&gApp->client()));
        dialog.pages().first()->setProperty("name", QStringLiteral("Alice Two"));
        dialog.pages().first()->setProperty("sendUpdate", false);
        button(dialog, 0);
    }
    EXPECT_TRUE(own.waitUntil("profile", named("Alice Two"), kWaitMs));
    QTest::qWait(2000);
    EXPECT_TRUE(named("Alice Cooper")(b.driver->call("contact " + account.address)));
}

TEST_F(DialogFlows, ContactDetailsShowTheFingerprintThePeerSees)
{
    registerGui(QStringLiteral("gui"));
    Account b = registerAccount(spawn("bob"), "bob");
    befriend(b);
    Contact* contact = findContactByAddress(b.address);
    ASSERT_NE(contact, nullptr);
    ContactDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(contact));
    dialog.show();
    QString shown = dialog.pages().first()->property("keyFingerprint").toString();
    ASSERT_EQ(shown.count(QLatin1Char('\n')), 1);
    std::string peer = ClientDriver::field(b.driver->call("fingerprint " + ownAddress()), "fingerprint");
    EXPECT_EQ(peer.size(), 47u);
    EXPECT_EQ(shown.replace(QLatin1Char('\n'), QLatin1Char(':')).toStdString(), peer);
    EXPECT_EQ(dialog.pages().first()->property("address").toString(), QString::fromStdString(b.address));
    render(dialog, QStringLiteral("flow-contact-details"));
}

} // namespace

int main(int argc, char** argv)
{
    return runWindowFlowTests(argc, argv, [] { PageWelcome::registerRetryMs = 60000; });
}
