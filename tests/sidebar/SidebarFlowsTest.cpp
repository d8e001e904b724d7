// The sidebar in the real window, on the real client against the test service,
// with headless driver clients as the other people. One client per process.
#include "WindowFlowSupport.h"

#include "composer/ComposeMessage.h"
#include "shell/Modal.h"
#include "sidebar/ContactsModel.h"
#include "sidebar/DragDropListView.h"
#include "sidebar/GroupsModel.h"
#include "sidebar/ItemBase.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarTabWidget.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;

class SidebarFlows : public WindowFlowTest {
protected:
    void SetUp() override
    {
        WindowFlowTest::SetUp();
        if (window)
            window->showWelcomePage();
    }
    QString rowText(SidebarListModel* model, int row, const char* label)
    {
        ItemBase* item = model->itemAt(row);
        QLabel* l = item ? item->findChild<QLabel*>(QString::fromLatin1(label)) : nullptr;
        return l && l->isVisibleTo(item) ? l->text() : QString();
    }
};

} // namespace

TEST_F(SidebarFlows, PeopleAppearMessagesMoveTheirRowsAndASelectionOpensTheConversation)
{
    registerThroughThePage(QStringLiteral("alice"));
    const std::string alice = gApp->client().profile().getAddress();
    Account bob = registerAccount(spawn("bob"), "bob");
    Account carol = registerAccount(spawn("carol"), "carol");
    Sidebar* sidebar = window->mainPage()->sidebar();
    ContactsModel* contacts = sidebar->contactsModel();

    // Their requests arrive as rows that ask for an answer.
    ASSERT_EQ(bob.driver->call("add_contact " + alice), "added=1");
    ASSERT_EQ(carol.driver->call("add_contact " + alice), "added=1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return contacts->rowCount() == 2; }, kWaitMs));
    EXPECT_EQ(rowText(contacts, 0, "status"), QStringLiteral("Contact Request"));
    EXPECT_EQ(rowText(contacts, 1, "status"), QStringLiteral("Contact Request"));

    // Accepted as the request dialog would.
    for (const Account* a : {&bob, &carol}) {
        Contact* c = findContactByAddress(a->address);
        ASSERT_NE(c, nullptr);
        gApp->client().acceptContactRequest(c);
        auto trusted = [](const std::string& answer) { return ClientDriver::field(answer, "trust") == "50"; };
        ASSERT_TRUE(a->driver->waitUntil("contact " + alice, trusted, kWaitMs));
    }

    // A message moves its row to the top and shows its unread count; the next
    // one from the other contact does the same.
    for (const Account* a : {&carol, &bob}) {
        a->driver->call("send_text " + alice + " " + ClientDriver::hex("hello from " + a->address));
        const QString expected = QString::fromStdString("hello from " + a->address);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                Contact* top = contacts->contactAt(0);
                return top && top->getAddress() == a->address && rowText(contacts, 0, "status") == expected;
            },
            kWaitMs))
            << a->address;
        EXPECT_EQ(rowText(contacts, 0, "unread"), QStringLiteral("1"));
    }
    EXPECT_EQ(sidebar->tabWidget()->sidebarTab()->tabText(0), QStringLiteral("2"));

    // A group invitation shows on the groups tab.
    size_t mark = bob.driver->mark();
    bob.driver->call("create_group " + ClientDriver::hex("Weekend"));
    std::string created = bob.driver->waitEvent({"group_created"}, kWaitMs, mark);
    ASSERT_FALSE(created.empty());
    bob.driver->call("invite " + std::to_string(ClientDriver::numField(created, "group")) + " " + alice);
    GroupsModel* groups = sidebar->groupsModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return groups->rowCount() == 1; }, kWaitMs));
    EXPECT_EQ(rowText(groups, 0, "name"), QStringLiteral("Weekend"));
    EXPECT_TRUE(rowText(groups, 0, "status").startsWith(QStringLiteral("Invited to join")));

    // Selecting bob opens his conversation and enables sending.
    EXPECT_FALSE(window->mainPage()->composer()->isSendEnabled());
    DragDropListView* list = sidebar->contactsList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(sidebar->currentContact(), findContactByAddress(bob.address));
    EXPECT_TRUE(window->mainPage()->composer()->isSendEnabled());
    EXPECT_EQ(window->mainPage()->center()->currentIndex(), PageMain::kCenterStream);
    saveScreenshot(window.get(), QStringLiteral("sidebar-flows-main-page"));
}

int main(int argc, char** argv)
{
    return runWindowFlowTests(argc, argv);
}
