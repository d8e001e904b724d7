#include "SidebarTestSupport.h"
#include "TempDir.h"

#include <QFile>

#include "composer/ComposeMessage.h"
#include "db/SQLiteDB.h"
#include "media/AvatarCache.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTypes.h"
#include "shell/Modal.h"
#include "shell/PopupMenu.h"
#include "sidebar/ContactsModel.h"
#include "sidebar/DevicesModel.h"
#include "sidebar/DragDropListView.h"
#include "sidebar/GroupsModel.h"
#include "sidebar/ItemBase.h"
#include "sidebar/ItemContact.h"
#include "sidebar/ItemDevice.h"
#include "sidebar/ItemGroup.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarTabWidget.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace SidebarFixture;

namespace {
WindowTestApp* gApp = nullptr;

std::vector<uint8_t> jpegBytes(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A valid small JPEG whose frame header claims 65000 x 65000 pixels.
std::vector<uint8_t> hugeClaimJpeg()
{
    std::vector<uint8_t> b = jpegBytes(16, 16, Qt::red);
    for (size_t i = 0; i + 8 < b.size(); ++i)
        if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2)) {
            b[i + 5] = 0xfd;
            b[i + 6] = 0xe8;
            b[i + 7] = 0xfd;
            b[i + 8] = 0xe8;
            break;
        }
    return b;
}

QImage pixmapImage(QLabel* label)
{
    QPixmap p = label->pixmap(Qt::ReturnByValue);
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceImage(const char* path)
{
    return QPixmap(QString::fromLatin1(path)).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset(*gApp);
        Modal::clearShown();
        Modal::clearAnswers();
        PopupMenu::clear();
        window = std::make_unique<MainWindow>(gApp);
        sidebar = std::make_unique<Sidebar>();
        sidebar->init(window.get(), &listener);
    }
    void TearDown() override
    {
        sidebar.reset();
        window.reset();
        PopupMenu::clear();
    }
    void rebuild()
    {
        sidebar->updateContacts();
        sidebar->updateGroups();
        sidebar->updateDevices();
        listener.take();
        takeLog();
    }
    void showSidebar(QSize size = QSize(288, 520))
    {
        sidebar->resize(size);
        sidebar->show();
        QCoreApplication::processEvents();
    }
    QStringList contactOrder()
    {
        QStringList out;
        ContactsModel* m = sidebar->contactsModel();
        for (int i = 0; i < m->rowCount(); ++i)
            out << QString::fromStdString(m->itemAt(i)->getContact()->getAddress());
        return out;
    }
    QStringList groupOrder()
    {
        QStringList out;
        GroupsModel* m = sidebar->groupsModel();
        for (int i = 0; i < m->rowCount(); ++i)
            out << QString::fromStdString(m->itemAt(i)->getGroup()->getName());
        return out;
    }
    template <typename T = QLabel>
    T* rowLabel(SidebarListModel* model, int row, const char* name)
    {
        return model->itemAt(row)->findChild<T*>(QString::fromLatin1(name));
    }
    QString tabText(int tab) { return sidebar->tabWidget()->sidebarTab()->tabText(tab); }
    QRect rowRect(DragDropListView* list, int row) { return list->visualRect(list->model()->index(row, 0)); }
    void clickRow(DragDropListView* list, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(list->viewport(), button, Qt::NoModifier, rowRect(list, row).center());
        QCoreApplication::processEvents();
    }
    void rightClickRow(DragDropListView* list, int row)
    {
        QPoint pos = rowRect(list, row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(list->viewport(), &event);
        QCoreApplication::processEvents();
    }

    RecordingListener listener;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Sidebar> sidebar;
};

// Ordering

TEST_F(SidebarTest, ContactsOrderedByRecencyTiesKeepStoreOrder)
{
    struct Case {
        const char* address;
        int64_t updateTime;
        uint64_t messageTime; // 0: no message
    };
    // Keys: a 5, b 9, c 5 (tie with a, stays after it), d 1000 from its
    // message although its update time is older, e 0.
    const Case cases[] = {{"a*1", 5, 0}, {"b*1", 9, 0}, {"c*1", 5, 0}, {"d*1", 1, 1000}, {"e*1", 0, 0}};
    for (const Case& c : cases) {
        Contact* contact = SidebarFixture::contact(c.address, 50, c.updateTime);
        if (c.messageTime)
            message(*gApp, MessageRange::CONTACT, contact->getUserId(), MessageState::READ, c.messageTime, "hi");
    }
    rebuild();
    EXPECT_EQ(contactOrder(), QStringList({"d*1", "b*1", "a*1", "c*1", "e*1"}));
    for (int row = 0; row < sidebar->contactsModel()->rowCount(); ++row) {
        QModelIndex index = sidebar->contactsModel()->index(row);
        EXPECT_EQ(index.data(ItemTypeRole).toInt(), 1);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), contactOrder()[row]);
    }
}

TEST_F(SidebarTest, NewMessageMovesItsRowUpAndAnEqualKeyKeepsTheOrder)
{
    Contact* a = contact("a*1", 50, 30);
    Contact* b = contact("b*1", 50, 20);
    Contact* c = contact("c*1", 50, 10);
    rebuild();
    ASSERT_EQ(contactOrder(), QStringList({"a*1", "b*1", "c*1"}));

    // c's key becomes equal to b's: re-sorted, the two keep their order.
    message(*gApp, MessageRange::CONTACT, c->getUserId(), MessageState::READ, 20, "tie");
    sidebar->updateContact(c);
    EXPECT_EQ(contactOrder(), QStringList({"a*1", "b*1", "c*1"}));
    EXPECT_TRUE(takeLog().contains("NEED TO UPDATE SORT ORDER"));

    // A newer message moves c to the top.
    message(*gApp, MessageRange::CONTACT, c->getUserId(), MessageState::RECEIVED, 100, "new");
    sidebar->updateContact(c);
    EXPECT_EQ(contactOrder(), QStringList({"c*1", "a*1", "b*1"}));

    // The first row never re-sorts; a row whose key drops stays in place.
    message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::READ, 5, "older");
    sidebar->updateContact(b);
    EXPECT_EQ(contactOrder(), QStringList({"c*1", "a*1", "b*1"}));
}

TEST_F(SidebarTest, GroupsAndDevicesByRecency)
{
    Group* g1 = group(11, "First", 100);
    Group* g2 = group(12, "Second", 100);
    Group* g3 = group(13, "Third", 100);
    message(*gApp, MessageRange::GROUP, g1->getGroupId(), MessageState::READ, 3000000000000ull, "latest");
    message(*gApp, MessageRange::GROUP, g3->getGroupId(), MessageState::READ, 2900000000000ull, "older");
    (void)g2;
    Device* d1 = device(21, "Phone", 0, 0);
    Device* d2 = device(22, "Desk", 3, 0);
    message(*gApp, MessageRange::OWN_DEVICE, d1->getClientId(), MessageState::RECEIVED, 3000000000000ull, "from phone");
    rebuild();
    EXPECT_EQ(groupOrder(), QStringList({"First", "Third", "Second"}));
    DevicesModel* dm = sidebar->devicesModel();
    ASSERT_EQ(dm->rowCount(), 2);
    EXPECT_EQ(dm->itemAt(0)->getDevice(), d1);
    EXPECT_EQ(dm->itemAt(1)->getDevice(), d2);
    EXPECT_EQ(dm->index(0).data(ItemTypeRole).toInt(), 3);
    EXPECT_EQ(sidebar->groupsModel()->index(0).data(ItemTypeRole).toInt(), 2);
    EXPECT_EQ(sidebar->groupsModel()->index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("First"));
}

TEST_F(SidebarTest, ModelAnnouncementsAndDevicePlaces)
{
    ContactsModel model(gApp, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.sortItems();
    EXPECT_EQ(changed.count(), 0); // an empty list announces nothing

    Contact* a = contact("a*1", 50, 30);
    Contact* b = contact("b*1", 50, 20);
    Contact* c = contact("c*1", 50, 10);
    for (Contact* x : {a, b, c})
        model.addContact(x, nullptr, false);
    model.sortItems();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);

    // b drops below c: it stays, and only its row is announced.
    changed.clear();
    b->setUpdateTime(1);
    EXPECT_TRUE(model.updateContact(b, nullptr));
    EXPECT_EQ(model.contactAt(1), b);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    // Unknown contacts have no row.
    Contact* d = contact("d*1", 50, 99);
    EXPECT_FALSE(model.updateContact(d, nullptr));
    EXPECT_FALSE(model.indexOfContact(d).isValid());
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.indexOfContact(a).isValid());

    // Devices go to their place by key, above rows of an equal key; a refresh
    // keeps place and status line.
    DevicesModel devices(gApp, nullptr);
    Device* phone = device(501, "Phone", 0, 0);
    Device* desk = device(502, "Desk", 3, 0);
    Message* m1 = message(*gApp, MessageRange::OWN_DEVICE, 501, MessageState::RECEIVED, 100, "first");
    Message* m2 = message(*gApp, MessageRange::OWN_DEVICE, 502, MessageState::RECEIVED, 100, "same time");
    devices.addDevice(phone, m1);
    devices.addDevice(desk, m2);
    EXPECT_EQ(devices.deviceAt(0), desk);
    EXPECT_EQ(devices.deviceAt(1), phone);
    QLabel* status = rowLabel(&devices, 1, "status");
    ASSERT_EQ(status->text(), QStringLiteral("first"));
    phone->setName("Renamed");
    devices.updateDevice(phone);
    EXPECT_EQ(devices.deviceAt(1), phone);
    EXPECT_EQ(rowLabel(&devices, 1, "name")->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(status->text(), QStringLiteral("first"));
}

// Unread counts

TEST_F(SidebarTest, UnreadCountsOnRowsAndTabBadges)
{
    struct Case {
        int contactUnread;
        int groupUnread;
        int deviceUnread;
    };
    const Case cases[] = {{0, 0, 0}, {3, 0, 0}, {0, 7, 1}, {250, 2, 0}};
    for (const Case& c : cases) {
        reset(*gApp);
        sidebar = std::make_unique<Sidebar>();
        sidebar->init(window.get(), &listener);
        Contact* x = contact("x*1", 50, 10);
        contact("y*1", 50, 5);
        Group* g = group(31, "G", 100);
        Device* d = device(41, "D", 2, 0);
        std::vector<Message*> unread;
        for (int i = 0; i < c.contactUnread; ++i)
            unread.push_back(
                message(*gApp, MessageRange::CONTACT, x->getUserId(), MessageState::RECEIVED, 100 + i, "m"));
        for (int i = 0; i < c.groupUnread; ++i)
            message(*gApp, MessageRange::GROUP, g->getGroupId(), MessageState::RECEIVED, 100 + i, "g", 77);
        for (int i = 0; i < c.deviceUnread; ++i)
            message(*gApp, MessageRange::OWN_DEVICE, d->getClientId(), MessageState::RECEIVED, 100 + i, "d");
        // A read message counts for nothing.
        message(*gApp, MessageRange::CONTACT, x->getUserId(), MessageState::READ, 50, "read");
        rebuild();
        auto badge = [](int n) { return n ? QString::number(n) : QString(); };
        EXPECT_EQ(tabText(0), badge(c.contactUnread)) << c.contactUnread;
        EXPECT_EQ(tabText(1), badge(c.groupUnread));
        EXPECT_EQ(tabText(2), badge(c.deviceUnread));
        QLabel* rowBadge = rowLabel(sidebar->contactsModel(), 0, "unread");
        EXPECT_EQ(rowBadge->isVisibleTo(sidebar->contactsModel()->itemAt(0)), c.contactUnread > 0);
        if (c.contactUnread) {
            EXPECT_EQ(rowBadge->text(), QString::number(c.contactUnread));
        }
        EXPECT_FALSE(rowLabel(sidebar->contactsModel(), 1, "unread")->isVisibleTo(sidebar->contactsModel()->itemAt(1)));
        // What assistive tools (and the test widget map) read of the row: its
        // visible texts, the count last.
        const QString spoken = sidebar->contactsModel()->index(0).data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(spoken.startsWith(rowLabel(sidebar->contactsModel(), 0, "name")->text() + " | "))
            << spoken.toStdString();
        EXPECT_EQ(spoken.endsWith(" | " + QString::number(c.contactUnread)), c.contactUnread > 0)
            << spoken.toStdString();
        QLabel* groupBadge = rowLabel(sidebar->groupsModel(), 0, "unread");
        EXPECT_EQ(groupBadge->isVisibleTo(sidebar->groupsModel()->itemAt(0)), c.groupUnread > 0);

        // All read: after the row update the badges go.
        gApp->client().messageStore().markMessagesRead(unread, false);
        sidebar->updateContact(x);
        EXPECT_EQ(tabText(0), QString());
        EXPECT_FALSE(rowLabel(sidebar->contactsModel(), 0, "unread")->isVisibleTo(sidebar->contactsModel()->itemAt(0)));
    }
}

// Arrivals while the store still writes (here: its writer held up by the
// connection's write lock) are answered in rounds after the writes, never by
// waiting for them; the rows and badges end right.
TEST_F(SidebarTest, ArrivalsWhileTheStoreWritesNeverWaitAndEndRight)
{
    MessageStoreDB& store = gApp->client().messageStore();
    SQLiteDB* db = store.database();
    ASSERT_NE(db, nullptr);
    Contact* x = contact("x*1", 50, 10);
    contact("y*1", 50, 5);
    const int kArrivals = 40;
    for (int i = 0; i < kArrivals; ++i)
        message(*gApp, MessageRange::CONTACT, x->getUserId(), MessageState::RECEIVED, 100 + i, "m");
    rebuild();
    ASSERT_EQ(tabText(0), QString::number(kArrivals));

    std::atomic<int> badgeCounts{0};
    db->setPrepareObserver([&](const std::string& sql) {
        if (sql.find("where message_state = ? AND range = ?") != std::string::npos)
            ++badgeCounts;
    });
    std::mutex gate;
    std::condition_variable opened;
    bool open = false, held = false;
    // Holds the write lock until told, or for long enough that a sidebar that
    // waits gets on at last (and fails below instead of hanging).
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> writes(db->writeMutex());
        std::unique_lock<std::mutex> lock(gate);
        held = true;
        opened.notify_all();
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    });
    {
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return held; });
    }
    std::atomic<bool> written{false};
    std::thread arrival([&] {
        message(*gApp, MessageRange::CONTACT, x->getUserId(), MessageState::RECEIVED, 500, "last");
        written = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!store.writesPending() && waited.elapsed() < 10000)
        std::this_thread::yield();
    ASSERT_TRUE(store.writesPending());

    for (int i = 0; i < kArrivals; ++i)
        sidebar->updateContact(x);
    // Nothing was read for them yet: the store could not have answered.
    EXPECT_FALSE(written.load());
    EXPECT_EQ(badgeCounts.load(), 0);
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    holder.join();
    arrival.join();

    const QString all = QString::number(kArrivals + 1);
    QElapsedTimer settle;
    settle.start();
    while ((tabText(0) != all || store.writesPending()) && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    db->setPrepareObserver(nullptr);
    EXPECT_EQ(tabText(0), all);
    EXPECT_EQ(rowLabel(sidebar->contactsModel(), 0, "unread")->text(), all);
    EXPECT_EQ(rowLabel(sidebar->contactsModel(), 0, "status")->text(), QStringLiteral("last"));
    // One round for the first arrival, one for all that came while it was out.
    EXPECT_LE(sidebar->deferredRounds(), 2);
    EXPECT_LE(badgeCounts.load(), 2);
}

TEST_F(SidebarTest, BatchedUnreadCountsEqualTheConversationCounts)
{
    MessageStoreDB& store = gApp->client().messageStore();
    struct Case {
        uint32_t range;
        uint64_t peer;
        uint32_t state;
        uint32_t type;
    };
    const Case cases[] = {
        {MessageRange::CONTACT, 1, MessageState::RECEIVED, MessageType::TEXT},
        {MessageRange::CONTACT, 1, MessageState::RECEIVED, MessageType::CONTACT_FORWARD},
        {MessageRange::CONTACT, 1, MessageState::READ, MessageType::TEXT},
        {MessageRange::CONTACT, 2, MessageState::RECEIVED, MessageType::USER_UPDATE_CONTACT}, // not a conversation type
        {MessageRange::CONTACT, 3, MessageState::RECEIVED, MessageType::FILE},
        {MessageRange::GROUP, 7, MessageState::RECEIVED, MessageType::TEXT},
        {MessageRange::GROUP, 7, MessageState::DELIVERED, MessageType::TEXT},
        {MessageRange::GROUP, 8, MessageState::RECEIVED, MessageType::IMAGE},
        {MessageRange::OWN_DEVICE, 9, MessageState::RECEIVED, MessageType::TEXT},
        {MessageRange::OWN_DEVICE, 9, MessageState::RECEIVED, MessageType::TEXT},
    };
    for (const Case& c : cases) {
        Message* m = message(*gApp, c.range, c.peer, c.state, 10, "x");
        m->setType(c.type);
        ASSERT_TRUE(store.store(m, true));
    }
    auto users = store.countUnreadByUser();
    auto groups = store.countUnreadByGroup();
    // Asked for one device, the counts come from its conversation; with the
    // client id of every message with people (0) they come from the unread ones.
    auto clients = store.countUnreadByClient({9});
    auto viaUnread = store.countUnreadByClient({9, 0, 5});
    EXPECT_EQ(viaUnread[9], store.countUnreadForClient(9));
    EXPECT_EQ(viaUnread[0], store.countUnreadForClient(uint64_t(0)));
    EXPECT_EQ(viaUnread.count(5), 0u);
    EXPECT_EQ(clients.size(), 1u);
    for (uint64_t id : {1, 2, 3, 4})
        EXPECT_EQ(users.count(id) ? users[id] : 0, store.countUnreadForUser(id)) << id;
    for (uint64_t id : {7, 8})
        EXPECT_EQ(groups.count(id) ? groups[id] : 0, store.countUnreadForGroup(id)) << id;
    EXPECT_EQ(clients[9], store.countUnreadForClient(9));
    EXPECT_EQ(users[1], 2);
    EXPECT_EQ(users.count(2), 0u);
}

// A rebuild reads the latest messages of all conversations at once; each row
// must show what the update of that one row shows, ties and deletions included.
TEST_F(SidebarTest, RebuildShowsTheLatestMessagesThatRowUpdatesShow)
{
    MessageStoreDB& store = gApp->client().messageStore();
    auto retype = [&](Message* m, uint32_t type) {
        m->setType(type);
        ASSERT_TRUE(store.store(m, true));
    };
    const uint32_t unread = MessageState::RECEIVED, read = MessageState::READ;
    Contact* a = contact("a*1", 50, 1);
    retype(message(*gApp, MessageRange::CONTACT, a->getUserId(), unread, 50, "forward"), MessageType::CONTACT_FORWARD);
    message(*gApp, MessageRange::CONTACT, a->getUserId(), unread, 50, "text");
    message(*gApp, MessageRange::CONTACT, a->getUserId(), read, 60, "read later");
    Contact* b = contact("b*1", 50, 2);
    message(*gApp, MessageRange::CONTACT, b->getUserId(), read, 40, "one");
    message(*gApp, MessageRange::CONTACT, b->getUserId(), MessageState::DELIVERED, 40, "two");
    Contact* c = contact("c*1", 50, 3);
    message(*gApp, MessageRange::CONTACT, c->getUserId(), read, 30, "kept");
    store.remove(message(*gApp, MessageRange::CONTACT, c->getUserId(), unread, 35, "deleted"));
    Contact* d = contact("d*1", 50, 4);
    retype(message(*gApp, MessageRange::CONTACT, d->getUserId(), unread, 70, "no conversation message"),
           MessageType::USER_UPDATE_CONTACT);
    Contact* e = contact("e*1", 50, 5);
    message(*gApp, MessageRange::CONTACT, e->getUserId(), read, 20, "gone");
    ASSERT_GT(store.deleteMessagesForUser(e->getUserId()), 0);
    Group* g = group(101, "G", 50);
    message(*gApp, MessageRange::GROUP, g->getGroupId(), unread, 10, "first", a->getUserId());
    message(*gApp, MessageRange::GROUP, g->getGroupId(), unread, 10, "second", b->getUserId());
    Group* h = group(102, "H", 50);
    message(*gApp, MessageRange::GROUP, h->getGroupId(), read, 15, "older");
    message(*gApp, MessageRange::GROUP, h->getGroupId(), read, 25, "newest");

    struct Shown {
        uint64_t key;
        QString status;
        bool operator==(const Shown& o) const { return key == o.key && status == o.status; }
    };
    auto shown = [&](SidebarListModel* m, int row) {
        QLabel* status = rowLabel(m, row, "status");
        return Shown{m->itemAt(row)->getSortKey(), status->isHidden() ? QString() : status->text()};
    };
    rebuild();
    ContactsModel* cm = sidebar->contactsModel();
    GroupsModel* gm = sidebar->groupsModel();
    ASSERT_EQ(contactOrder(), QStringList({"a*1", "b*1", "c*1", "e*1", "d*1"}));
    ASSERT_EQ(groupOrder(), QStringList({"H", "G"}));
    const std::vector<std::pair<Contact*, Shown>> contacts = {
        {a, {50, "forward"}}, {b, {40, "two"}}, {c, {30, "kept"}}, {e, {5, QString()}}, {d, {4, QString()}}};
    for (size_t i = 0; i < contacts.size(); ++i) {
        SCOPED_TRACE(contacts[i].first->getAddress());
        EXPECT_TRUE(shown(cm, int(i)) == contacts[i].second) << shown(cm, int(i)).status.toStdString();
        // The update of that one row reads its latest message on its own.
        sidebar->updateContact(contacts[i].first);
        EXPECT_TRUE(shown(cm, int(i)) == contacts[i].second) << shown(cm, int(i)).status.toStdString();
    }
    EXPECT_EQ(rowLabel(gm, 1, "status")->text(), QStringLiteral("second"));
    EXPECT_EQ(rowLabel(gm, 1, "sender")->text(), QStringLiteral("b*1"));
    EXPECT_EQ(rowLabel(gm, 0, "status")->text(), QStringLiteral("newest"));
    for (Group* group : {g, h}) {
        int row = gm->indexOfGroup(group).row();
        Shown before = shown(gm, row);
        sidebar->updateGroup(group);
        EXPECT_TRUE(shown(gm, row) == before) << group->getName();
    }
}

TEST_F(SidebarTest, AReadAheadIsTakenOnlyWhenItCoversEveryListedContact)
{
    MessageStoreDB& store = gApp->client().messageStore();
    Contact* a = contact("a*1", 50, 1);
    Contact* b = contact("b*1", 50, 2);
    message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::READ, 40, "one");
    message(*gApp, MessageRange::CONTACT, b->getUserId(), MessageState::READ, 30, "two");
    auto readAhead = [&](std::vector<uint64_t> ids) {
        std::promise<Sidebar::ContactsRead> read;
        read.set_value(Sidebar::readContacts(&store, std::move(ids)));
        sidebar->takeContactsRead(read.get_future());
    };
    auto status = [&](int row) { return rowLabel(sidebar->contactsModel(), row, "status")->text(); };

    // The fill shows what the read found (at start-up nothing writes between
    // the read and the fill; here a later message shows which was used).
    readAhead({a->getUserId(), b->getUserId()});
    message(*gApp, MessageRange::CONTACT, b->getUserId(), MessageState::READ, 50, "three");
    rebuild();
    ASSERT_EQ(contactOrder(), QStringList({"a*1", "b*1"}));
    EXPECT_EQ(status(1), QStringLiteral("two"));

    // A read that misses a listed contact is dropped and the rows read afresh.
    readAhead({a->getUserId()});
    rebuild();
    ASSERT_EQ(contactOrder(), QStringList({"b*1", "a*1"}));
    EXPECT_EQ(status(0), QStringLiteral("three"));
    // A read is taken once.
    message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::READ, 60, "four");
    rebuild();
    EXPECT_EQ(contactOrder(), QStringList({"a*1", "b*1"}));
}

// Selection

TEST_F(SidebarTest, SelectionKeptAcrossAResort)
{
    Contact* a = contact("a*1", 50, 30);
    Contact* b = contact("b*1", 50, 20);
    contact("c*1", 50, 10);
    rebuild();
    showSidebar();
    clickRow(sidebar->contactsList(), 1);
    EXPECT_EQ(sidebar->currentContact(), b);
    EXPECT_EQ(listener.take(), QStringList({"contact b*1"}));
    ASSERT_EQ(sidebar->contactsList()->currentIndex().row(), 1);

    message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::RECEIVED, 10, "x");
    Contact* c = findContactByAddress("c*1");
    message(*gApp, MessageRange::CONTACT, c->getUserId(), MessageState::RECEIVED, 1000, "news");
    sidebar->updateContact(c);
    ASSERT_EQ(contactOrder(), QStringList({"c*1", "a*1", "b*1"}));
    EXPECT_EQ(sidebar->currentContact(), b);
    EXPECT_EQ(sidebar->contactsList()->currentIndex().row(), 2);

    // The rebuild reads a's message too (key 10): b moves up, its row stays current.
    sidebar->updateContacts();
    ASSERT_EQ(contactOrder(), QStringList({"c*1", "b*1", "a*1"}));
    EXPECT_EQ(listener.take(), QStringList({"contact b*1"}));
    EXPECT_EQ(sidebar->contactsList()->currentIndex().row(), 1);
}

TEST_F(SidebarTest, TabsKeepTheirOwnSelections)
{
    Contact* a = contact("a*1", 50, 30);
    Group* g = group(51, "Team", 100);
    Device* d = device(61, "Laptop", 2, 2);
    rebuild();
    showSidebar();
    clickRow(sidebar->contactsList(), 0);
    sidebar->selectGroup(g, true);
    EXPECT_EQ(sidebar->currentTab(), 1);
    EXPECT_EQ(listener.take(), QStringList({"contact a*1", "group null", "group Team"}));
    sidebar->tabWidget()->setCurrentIndex(2);
    EXPECT_EQ(listener.take(), QStringList({"device null"}));
    sidebar->selectDevice(d, true);
    EXPECT_EQ(listener.take(), QStringList({"device Laptop"}));
    sidebar->tabWidget()->setCurrentIndex(0);
    EXPECT_EQ(listener.take(), QStringList({"contact a*1"}));
    EXPECT_EQ(sidebar->currentContact(), a);
    EXPECT_EQ(sidebar->currentGroup(), g);
    EXPECT_EQ(sidebar->currentDevice(), d);

    // A press below the rows clears that list only.
    QTest::mouseClick(sidebar->contactsList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(20, sidebar->contactsList()->viewport()->height() - 5));
    EXPECT_EQ(listener.take(), QStringList({"contact null"}));
    EXPECT_EQ(sidebar->currentContact(), nullptr);
    EXPECT_EQ(sidebar->currentGroup(), g);
}

TEST_F(SidebarTest, RowRemovedWhileSelected)
{
    struct Case {
        const char* name;
        bool rebuild; // a full rebuild after the store dropped it, or the row update
    };
    for (const Case& c : {Case{"row update", false}, Case{"rebuild", true}}) {
        reset(*gApp);
        Contact* a = contact("a*1", 50, 30);
        contact("b*1", 50, 20);
        Group* g = group(71, "Leaving", 100);
        rebuild();
        showSidebar();
        clickRow(sidebar->contactsList(), 0);
        sidebar->selectGroup(g, false);
        listener.take();

        // Removed on another device, and a group left.
        a->setTrustLevel(-100);
        a->store();
        getContactStore()->remove(a);
        getGroupStore()->remove(g);
        if (c.rebuild) {
            sidebar->updateContacts();
            sidebar->updateGroups();
        } else {
            sidebar->updateContact(a);
            sidebar->updateGroup(g);
        }
        EXPECT_EQ(contactOrder(), QStringList({"b*1"})) << c.name;
        EXPECT_EQ(groupOrder(), QStringList()) << c.name;
        EXPECT_EQ(sidebar->currentContact(), nullptr) << c.name;
        EXPECT_EQ(sidebar->currentGroup(), nullptr) << c.name;
        EXPECT_EQ(listener.take(), QStringList({"contact null", "group null"})) << c.name;
        // Painting the list after the removal reads no stale row.
        sidebar->repaint();
    }
}

TEST_F(SidebarTest, RemovedContactsAreNotListed)
{
    Contact* gone = contact("gone*1", -100, 40);
    contact("kept*1", 50, 30);
    contact("asked*1", 10, 20);
    rebuild();
    EXPECT_EQ(contactOrder(), QStringList({"kept*1", "asked*1"}));
    // A report about the removed contact adds no row for it either.
    sidebar->updateContact(gone);
    EXPECT_EQ(contactOrder(), QStringList({"kept*1", "asked*1"}));
    sidebar->selectContact(gone, true);
    EXPECT_EQ(contactOrder(), QStringList({"kept*1", "asked*1"}));
}

// Drops

TEST_F(SidebarTest, FilesDroppedOnARowSelectItAndAttach)
{
    contact("a*1", 50, 30);
    Group* g = group(81, "Drop Here", 100);
    group(82, "Other", 100);
    message(*gApp, MessageRange::GROUP, g->getGroupId(), MessageState::READ, 5000000000000ull, "top");
    window->showMainPage();
    rebuild();
    sidebar->tabWidget()->setCurrentIndex(1);
    showSidebar();
    listener.take();
    takeLog();

    DragDropListView* list = sidebar->groupsList();
    // Dropped files are attached only when they can be read.
    TempDir files;
    const std::string one = files.file("one.txt"), two = files.file("two.png");
    for (const std::string& path : {one, two}) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(one)), QUrl::fromLocalFile(QString::fromStdString(two))});
    QPoint pos = rowRect(list, 0).center();
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);

    EXPECT_EQ(sidebar->currentGroup(), g);
    EXPECT_EQ(sidebar->currentTab(), 1);
    EXPECT_EQ(listener.take(), QStringList({"group Drop Here"}));
    QStringList log = takeLog();
    EXPECT_TRUE(log.contains(QString::fromStdString("Attach File: " + one))) << log.join('|').toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString("Attach File: " + two)));

    // Below the rows nothing can be dropped.
    QPoint empty(20, list->viewport()->height() - 3);
    QDragMoveEvent below(empty, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &below);
    EXPECT_FALSE(below.isAccepted());

    // The model refuses a drop aimed at no row and tells nobody.
    QSignalSpy spy(sidebar->groupsModel(), &GroupsModel::droppedDataOnGroup);
    EXPECT_FALSE(sidebar->groupsModel()->dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(sidebar->groupsModel()->flags(sidebar->groupsModel()->index(0)) & Qt::ItemIsDropEnabled);
    EXPECT_FALSE(sidebar->groupsModel()->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
}

// Clicks and context menus by trust level and role

TEST_F(SidebarTest, ContactClicksAndMenusByTrustLevel)
{
    struct Case {
        int trust;
        bool rightClick;
        QStringList menus; // the entries of each menu shown, joined by "|"
        const char* dialog; // the class of the dialog the click opened ("" for none)
        bool selected;
    };
    const QString invitation = "&Resend Invitation|&Delete Invitation";
    const QString trusted = "&Show Contact|&Forward Contact|&Delete Contact";
    const Case cases[] = {
        {50, false, {}, "", true},
        {50, true, {trusted}, "", true},
        {10, false, {}, "ContactRequestDialog", false},
        {10, true, {}, "ContactRequestDialog", false},
        {20, false, {invitation}, "", false},
        {49, true, {invitation}, "", false},
    };
    for (const Case& c : cases) {
        reset(*gApp);
        contact("p*1", c.trust, 10);
        rebuild();
        showSidebar();
        PopupMenu::clear();
        PopupMenu::setTestMode(true);
        Modal::clearShown();
        if (c.rightClick)
            rightClickRow(sidebar->contactsList(), 0);
        else
            clickRow(sidebar->contactsList(), 0);
        QStringList menus;
        for (const PopupMenu::Shown& s : PopupMenu::shown())
            menus << s.entries.join('|');
        EXPECT_EQ(menus, c.menus) << c.trust << " " << c.rightClick;
        takeLog();
        QStringList dialogs;
        for (const Modal::Shown& shown : Modal::shown())
            dialogs << shown.className;
        EXPECT_EQ(dialogs, *c.dialog ? QStringList{QString::fromLatin1(c.dialog)} : QStringList()) << c.trust;
        EXPECT_EQ(sidebar->currentContact() != nullptr, c.selected) << c.trust;
        // The row is painted as selected only when it is.
        DragDropListView* list = sidebar->contactsList();
        EXPECT_EQ(list->selectionModel()->isSelected(list->model()->index(0, 0)), c.selected) << c.trust;
        EXPECT_EQ(list->currentIndex().isValid(), c.selected) << c.trust;
        EXPECT_EQ(listener.take().value(0),
                  c.selected ? QStringLiteral("contact p*1") : QStringLiteral("contact null"));
    }
}

TEST_F(SidebarTest, AClickOnARequestOrInvitationRowLeavesNoRowPainted)
{
    // Row 0 the newer request, row 1 a contact that was selected before.
    contact("req*1", 10, 20);
    Contact* friendly = contact("friend*1", 50, 10);
    group(92, "Invited", 10);
    Group* crew = group(93, "Crew", 100);
    rebuild();
    showSidebar();
    ASSERT_EQ(contactOrder(), QStringList({"req*1", "friend*1"}));
    auto paintedRows = [](DragDropListView* list) {
        QList<int> rows;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->selectionModel()->isSelected(list->model()->index(i, 0)))
                rows << i;
        return rows;
    };
    sidebar->selectContact(friendly, false);
    ASSERT_EQ(paintedRows(sidebar->contactsList()).size(), 1);
    clickRow(sidebar->contactsList(), 0);
    EXPECT_EQ(sidebar->currentContact(), nullptr);
    EXPECT_TRUE(paintedRows(sidebar->contactsList()).isEmpty());
    EXPECT_FALSE(sidebar->contactsList()->currentIndex().isValid());

    sidebar->tabWidget()->setCurrentIndex(1);
    sidebar->selectGroup(crew, false);
    ASSERT_EQ(paintedRows(sidebar->groupsList()).size(), 1);
    const int invited = groupOrder().indexOf(QStringLiteral("Invited"));
    ASSERT_GE(invited, 0);
    clickRow(sidebar->groupsList(), invited);
    EXPECT_EQ(sidebar->currentGroup(), nullptr);
    EXPECT_TRUE(paintedRows(sidebar->groupsList()).isEmpty());
}

TEST_F(SidebarTest, DeleteInvitationRemovesTheRow)
{
    Contact* p = contact("p*1", 20, 10);
    contact("q*1", 50, 5);
    rebuild();
    showSidebar();
    PopupMenu::setTestMode(true);
    PopupMenu::pushAnswer(1);
    clickRow(sidebar->contactsList(), 0);
    EXPECT_EQ(p->getTrustLevel(), -100);
    sidebar->updateContact(p);
    EXPECT_EQ(contactOrder(), QStringList({"q*1"}));
    EXPECT_EQ(sidebar->currentContact(), nullptr);
}

TEST_F(SidebarTest, GroupAndDeviceMenusByRole)
{
    struct Case {
        int role;
        bool selected;
        bool joinDialog;
    };
    for (const Case& c : {Case{100, true, false}, Case{50, true, false}, Case{10, false, true}}) {
        reset(*gApp);
        group(91, "Crew", c.role);
        rebuild();
        sidebar->tabWidget()->setCurrentIndex(1);
        showSidebar();
        PopupMenu::clear();
        PopupMenu::setTestMode(true);
        PopupMenu::pushAnswer(1); // "&Leave Group": asks only for a selected group
        Modal::clearShown();
        rightClickRow(sidebar->groupsList(), 0);
        ASSERT_EQ(PopupMenu::shown().size(), 1u) << c.role;
        EXPECT_EQ(PopupMenu::shown()[0].entries, QStringList({"&Show Group", "&Leave Group"}));
        EXPECT_EQ(sidebar->currentGroup() != nullptr, c.selected) << c.role;
        DragDropListView* list = sidebar->groupsList();
        EXPECT_EQ(list->selectionModel()->isSelected(list->model()->index(0, 0)), c.selected) << c.role;
        takeLog();
        EXPECT_EQ(Modal::shown().size(), (c.selected ? 1u : 0u) + (c.joinDialog ? 1u : 0u)) << c.role;
        if (c.joinDialog) {
            ASSERT_FALSE(Modal::shown().empty());
            EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("JoinGroupDialog"));
        }
        if (c.selected) {
            ASSERT_FALSE(Modal::shown().empty());
            EXPECT_EQ(Modal::shown().back().title, QStringLiteral("Leave Group"));
        }
    }

    device(95, "Tablet <b>x</b>", 1, 1);
    rebuild();
    sidebar->tabWidget()->setCurrentIndex(2);
    showSidebar();
    PopupMenu::clear();
    PopupMenu::pushAnswer(0);
    Modal::clearShown();
    rightClickRow(sidebar->devicesList(), 0);
    ASSERT_EQ(PopupMenu::shown().size(), 1u);
    EXPECT_EQ(PopupMenu::shown()[0].entries, QStringList({"&Detach Device"}));
    DragDropListView* devices = sidebar->devicesList();
    EXPECT_EQ(PopupMenu::shown()[0].pos, devices->mapToGlobal(rowRect(devices, 0).center()));
    EXPECT_TRUE(takeLog().contains("Detach Device"));
    ASSERT_EQ(Modal::shown().size(), 1u);
    // The name goes into the question escaped.
    EXPECT_TRUE(Modal::shown()[0].text.contains("&lt;b&gt;x&lt;/b&gt;")) << Modal::shown()[0].text.toStdString();
}

// Rows

TEST_F(SidebarTest, RowTextsArePlainAndStatusLines)
{
    Contact* k = contact("k*1", 50, 10, "<b>Bold</b><img src=\"/etc/passwd\">");
    message(*gApp, MessageRange::CONTACT, k->getUserId(), MessageState::READ, 20, "two\nlines <i>x</i>");
    contact("r*1", 10, 5, "Requester");
    contact("w*1", 21, 4, "Waiting");
    Group* g = group(101, "<u>Group</u>", 10);
    message(*gApp, MessageRange::GROUP, g->getGroupId(), MessageState::READ, 20, "in group", 0);
    device(111, "Mine", 3, 1);
    rebuild();

    ContactsModel* cm = sidebar->contactsModel();
    const std::initializer_list<SidebarListModel*> models = {cm, sidebar->groupsModel(), sidebar->devicesModel()};
    for (SidebarListModel* m : models)
        for (int row = 0; row < m->rowCount(); ++row)
            for (QLabel* label : m->itemAt(row)->findChildren<QLabel*>())
                if (label->objectName() != "image") {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
                }
    EXPECT_EQ(rowLabel(cm, 0, "name")->text(), QStringLiteral("<b>Bold</b><img src=\"/etc/passwd\">"));
    EXPECT_TRUE(rowLabel(cm, 0, "name")->isEnabled());
    EXPECT_EQ(rowLabel(cm, 0, "status")->text(), QStringLiteral("two lines <i>x</i>"));
    EXPECT_EQ(rowLabel(cm, 1, "status")->text(), QStringLiteral("Contact Request"));
    EXPECT_FALSE(rowLabel(cm, 1, "name")->isEnabled());
    EXPECT_EQ(rowLabel(cm, 2, "status")->text(), QStringLiteral("Pending Confirmation"));

    QLabel* groupStatus = rowLabel(sidebar->groupsModel(), 0, "status");
    EXPECT_EQ(groupStatus->text(), QStringLiteral("Invited to join\n"));
    EXPECT_FALSE(rowLabel(sidebar->groupsModel(), 0, "name")->isEnabled());
    EXPECT_EQ(pixmapImage(rowLabel(sidebar->devicesModel(), 0, "image")),
              resourceImage(":/images/device_icon_desktop.png"));

    // Colours come from the address.
    QString tag = rowLabel<QFrame>(cm, 0, "tagColor")->styleSheet();
    EXPECT_TRUE(tag.startsWith("color: #")) << tag.toStdString();
    EXPECT_EQ(tag.size(), QString("color: #000000;").size());
}

TEST_F(SidebarTest, RowsOutliveTheirLatestMessagesInTheCache)
{
    Contact* k = contact("k*1", 50, 10, "Kay");
    message(*gApp, MessageRange::CONTACT, k->getUserId(), MessageState::READ, 20, "to kay");
    Group* g = group(101, "Group", 50);
    message(*gApp, MessageRange::GROUP, g->getGroupId(), MessageState::READ, 30, "in group", k->getUserId());
    Device* d = device(111, "Mine", 3, 1);
    message(*gApp, MessageRange::OWN_DEVICE, d->getClientId(), MessageState::READ, 40, "to mine");
    rebuild();
    // No conversation is shown: the latest messages leave the cache and are
    // freed, while the rows and their widgets, made only now, stay.
    for (int i = 0; i < 3; ++i)
        gApp->client().messageStore().trimCache();
    EXPECT_EQ(rowLabel(sidebar->contactsModel(), 0, "status")->text(), QStringLiteral("to kay"));
    EXPECT_EQ(rowLabel(sidebar->groupsModel(), 0, "status")->text(), QStringLiteral("in group"));
    EXPECT_EQ(rowLabel(sidebar->groupsModel(), 0, "sender")->text(), QStringLiteral("Kay"));
    EXPECT_EQ(rowLabel(sidebar->devicesModel(), 0, "status")->text(), QStringLiteral("to mine"));
    sidebar->updateDevice(d);
    EXPECT_EQ(sidebar->devicesModel()->sortKeyAt(0), 40u);
    EXPECT_EQ(sidebar->contactsModel()->itemAt(0)->getSortKey(), 20u);
    EXPECT_EQ(sidebar->groupsModel()->itemAt(0)->getSortKey(), 30u);
}

TEST_F(SidebarTest, DeviceIconsByTypeAndSystem)
{
    struct Case {
        int type;
        int os;
        const char* icon;
    };
    const Case cases[] = {{0, 1, ":/images/device_icon_iphone.png"},
                          {0, 0, ":/images/device_icon_smartphone.png"},
                          {1, 1, ":/images/device_icon_ipad.png"},
                          {1, 2, ":/images/device_icon_tablet.png"},
                          {2, 2, ":/images/device_icon_mac_book.png"},
                          {2, 1, ":/images/device_icon_notebook.png"},
                          {3, 2, ":/images/device_icon_mac.png"},
                          {3, 1, ":/images/device_icon_desktop.png"},
                          {5, 0, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(ItemDevice::iconFor(c.type, c.os), QString::fromLatin1(c.icon));
        if (*c.icon) {
            EXPECT_FALSE(QPixmap(QString::fromLatin1(c.icon)).isNull()) << c.icon;
        }
    }
}

TEST_F(SidebarTest, BadOrHugePicturesShowTheDefaultAvatar)
{
    const QImage silhouette = resourceImage(":/images/avatar_contact_overlay.png");
    struct Case {
        const char* name;
        std::vector<uint8_t> picture;
        bool decodes;
    };
    const std::vector<uint8_t> garbage = {0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {{"good", jpegBytes(80, 40, Qt::blue), true},
                          {"garbage", garbage, false},
                          {"huge claim", hugeClaimJpeg(), false}};
    AvatarCache::clear();
    for (const Case& c : cases) {
        reset(*gApp);
        // First with a good picture, then the case: a bad one must not leave the old picture either.
        Contact* p = contact("pic*1", 50, 10, "Pic", jpegBytes(40, 40, Qt::green));
        rebuild();
        ContactData card = p->getContactData();
        card.setPicture(c.picture);
        p->setContactData(card);
        QElapsedTimer timer;
        timer.start();
        sidebar->updateContact(p);
        EXPECT_LT(timer.elapsed(), 5000) << c.name;
        QImage shown = pixmapImage(rowLabel(sidebar->contactsModel(), 0, "image"));
        if (c.decodes) {
            EXPECT_NE(shown, silhouette) << c.name;
            EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).blue() > 200, true) << c.name;
        } else {
            EXPECT_EQ(shown, silhouette) << c.name;
        }
    }
}

TEST_F(SidebarTest, AvatarsAreDecodedOncePerPicture)
{
    AvatarCache::clear();
    std::vector<uint8_t> shared = jpegBytes(64, 64, Qt::yellow);
    for (int i = 0; i < 50; ++i)
        contact("many" + std::to_string(i) + "*1", 50, i, "Same", shared);
    rebuild();
    sidebar->updateContacts();
    ContactsModel* m = sidebar->contactsModel();
    for (int row = 0; row < m->rowCount(); ++row)
        ASSERT_NE(m->itemAt(row), nullptr);
    EXPECT_EQ(AvatarCache::size(), 1);
}

TEST_F(SidebarTest, AFillMakesWidgetsOnlyForRowsOnScreen)
{
    for (int i = 0; i < 200; ++i)
        contact("row" + std::to_string(i) + "*1", 50, i);
    rebuild();
    showSidebar(QSize(288, 400));
    sidebar->repaint();
    ContactsModel* m = sidebar->contactsModel();
    EXPECT_EQ(m->rowCount(), 200);
    EXPECT_GT(m->madeItems(), 0);
    EXPECT_LT(m->madeItems(), 30);
    // What a row shows does not depend on when its widget was made.
    QLabel* name = rowLabel(m, 150, "name");
    EXPECT_EQ(name->text(), QStringLiteral("row49*1"));
    EXPECT_EQ(m->itemAt(150)->getSortKey(), m->sortKeyAt(150));
    // Every row has the height of the first one, so uniform sizes show the same.
    int height = m->itemAt(0)->sizeHint().height();
    Contact* request = contact("req*1", 10, 1000, "Request");
    message(*gApp, MessageRange::CONTACT, request->getUserId(), MessageState::RECEIVED, 2000, "a\nb");
    sidebar->updateContact(request);
    EXPECT_EQ(m->itemAt(0)->getContact(), request);
    EXPECT_EQ(m->itemAt(0)->sizeHint().height(), height);
}

TEST_F(SidebarTest, ButtonsCallTheWindow)
{
    Modal::clearShown();
    sidebar->findChild<QPushButton*>("addContact")->click();
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("InviteContactDialog"));
    Modal::clearShown();
    sidebar->findChild<QPushButton*>("addGroup")->click();
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("GroupDetailsDialog"));
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Create a Group"));
    EXPECT_EQ(sidebar->findChild<QPushButton*>("addContact")->text(), QStringLiteral("Add Contact"));
    EXPECT_EQ(sidebar->tabWidget()->tabToolTip(0), QStringLiteral("Contacts"));
    EXPECT_EQ(sidebar->tabWidget()->tabToolTip(1), QStringLiteral("Groups"));
    EXPECT_EQ(sidebar->tabWidget()->tabToolTip(2), QStringLiteral("Devices"));
}

TEST_F(SidebarTest, TabCountsAreUnbounded)
{
    SidebarTab* bar = sidebar->tabWidget()->sidebarTab();
    bar->setTabCount(1, 250);
    EXPECT_EQ(bar->tabText(1), QStringLiteral("250"));
    bar->setTabCount(1, 0);
    EXPECT_EQ(bar->tabText(1), QString());
    EXPECT_EQ(bar->badgeRect(0).size(), QSize(20, 20));
}

// Every digit of a count shows, inside its own tab, at the sidebar's
// narrowest and at its widest.
TEST_F(SidebarTest, TabBadgeHoldsEveryDigit)
{
    SidebarTab* bar = sidebar->tabWidget()->sidebarTab();
    for (int width : {288, 400}) {
        showSidebar(QSize(width, 400));
        for (int count : {7, 99, 250, 2000, 10000, 1234567}) {
            for (int tab = 0; tab < 3; ++tab) {
                bar->setTabCount(tab, count);
                const QString text = QString::number(count);
                ASSERT_EQ(bar->tabText(tab), text);
                const QRect badge = bar->badgeRect(tab);
                // The text is drawn centred into the badge with the bar's font.
                EXPECT_GE(badge.width(), bar->fontMetrics().horizontalAdvance(text) + 2) << count << " " << width;
                EXPECT_GE(badge.width(), 20);
                EXPECT_EQ(badge.height(), 20);
                EXPECT_TRUE(bar->tabRect(tab).contains(badge)) << count << " tab " << tab << " width " << width;
            }
        }
    }
    bar->setTabCount(0, 10000);
    saveScreenshot(sidebar.get(), "sidebar_badge_10000");
}

TEST_F(SidebarTest, DoubleClickIsTheListsOwnSignal)
{
    contact("a*1", 50, 10);
    rebuild();
    showSidebar();
    DragDropListView* list = sidebar->contactsList();
    QSignalSpy own(list, &DragDropListView::doubleClickedList);
    QSignalSpy base(list, &QAbstractItemView::doubleClicked);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(list, 0).center());
    EXPECT_EQ(own.count(), 1);
    EXPECT_EQ(base.count(), 0);
}

// A double click on a contact opens its details.
TEST_F(SidebarTest, DoubleClickOpensTheDetailsDialogs)
{
    contact("a*1", 50, 10, "Alice");
    rebuild();
    showSidebar();
    DragDropListView* list = sidebar->contactsList();
    Modal::clearShown();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(list, 0).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(list, 0).center());
    ASSERT_FALSE(Modal::shown().empty());
    EXPECT_EQ(Modal::shown().back().className, QStringLiteral("ContactDetailsDialog"));
    EXPECT_EQ(Modal::shown().back().title, QStringLiteral("Contact Details: Alice"));
}

// The main page with the real sidebar: a selection opens the conversation.

TEST_F(SidebarTest, MainPageOpensTheSelectedConversation)
{
    sidebar.reset();
    Contact* a = contact("alice*1", 50, 10, "Alice");
    message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::RECEIVED, 20, "Hello");
    window->showMainPage();
    window->resize(754, 600);
    window->show();
    QCoreApplication::processEvents();
    Sidebar* s = window->mainPage()->sidebar();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->contactsModel()->rowCount(), 1);
    EXPECT_FALSE(window->mainPage()->composer()->isSendEnabled());
    DragDropListView* list = s->contactsList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(s->currentContact(), a);
    EXPECT_TRUE(window->mainPage()->composer()->isSendEnabled());
    EXPECT_EQ(window->mainPage()->center()->currentIndex(), PageMain::kCenterStream);
    saveScreenshot(window.get(), "main_window_with_sidebar");
}

// A message with a person or an own device has no group to look up: the main
// page asks the database nothing about groups for it.
TEST_F(SidebarTest, MessagesWithoutAGroupAskNoGroup)
{
    sidebar.reset();
    Contact* a = contact("alice*1", 50, 10, "Alice");
    Device* d = device(41, "D", 2, 0);
    window->showMainPage();
    QCoreApplication::processEvents();
    Sidebar* s = window->mainPage()->sidebar();
    ASSERT_NE(s, nullptr);
    SQLiteDB* db = gApp->client().messageStore().database();
    int groupQueries = 0;
    db->setPrepareObserver([&](const std::string& sql) {
        if (sql.find("FROM groups") != std::string::npos)
            ++groupQueries;
    });
    Message* fromAlice = message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::RECEIVED, 20, "Hello");
    Message* fromDevice = message(*gApp, MessageRange::OWN_DEVICE, d->getClientId(), MessageState::RECEIVED, 21, "x");
    for (Message* m : {fromAlice, fromDevice}) {
        window->mainPage()->addMessage(m);
        window->mainPage()->updateMessage(m);
    }
    // The rows follow at the next turn of the event loop, both in one go.
    const int before = s->refreshes();
    SidebarTab* tabs = s->tabWidget()->sidebarTab();
    QElapsedTimer waited;
    waited.start();
    while ((tabs->tabText(0) != "1" || tabs->tabText(2) != "1") && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    db->setPrepareObserver(nullptr);
    EXPECT_EQ(groupQueries, 0);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("1"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("1"));
    EXPECT_EQ(s->refreshes(), before + 1);
}

TEST_F(SidebarTest, DeletingTheNewestMessageShowsTheNewestLeftOnTheRow)
{
    sidebar.reset();
    Contact* a = contact("alice*1", 50, 10, "Alice");
    // Item ids, not records: the cache may free records of conversations not shown.
    const uint64_t older =
        message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::READ, 20, "older")->getItemId();
    const uint64_t newest =
        message(*gApp, MessageRange::CONTACT, a->getUserId(), MessageState::READ, 30, "newest")->getItemId();
    Group* g = group(120, "Crew", 100);
    const uint64_t only =
        message(*gApp, MessageRange::GROUP, g->getGroupId(), MessageState::READ, 40, "only one", 0)->getItemId();
    Device* d = device(130, "Mine", 3, 1);
    message(*gApp, MessageRange::OWN_DEVICE, d->getClientId(), MessageState::READ, 15, "first to mine");
    const uint64_t toMine =
        message(*gApp, MessageRange::OWN_DEVICE, d->getClientId(), MessageState::READ, 50, "second to mine")
            ->getItemId();
    window->showMainPage();
    window->resize(754, 600);
    window->show();
    QCoreApplication::processEvents();
    PageMain* page = window->mainPage();
    Sidebar* s = page->sidebar();
    // What the row's status line shows: nothing while it is hidden.
    auto status = [this](SidebarListModel* model) {
        QLabel* label = rowLabel(model, 0, "status");
        return label->isVisibleTo(model->itemAt(0)) ? label->text() : QString();
    };
    ASSERT_EQ(status(s->contactsModel()), QStringLiteral("newest"));
    ASSERT_EQ(status(s->groupsModel()), QStringLiteral("only one"));
    ASSERT_EQ(status(s->devicesModel()), QStringLiteral("second to mine"));

    auto remove = [page](uint64_t itemId) {
        Message* m = gApp->client().messageStore().find(itemId);
        ASSERT_NE(m, nullptr);
        page->onMessageDelete(m);
    };
    // Shown or not, the row follows.
    s->selectContact(a, true);
    remove(newest);
    EXPECT_EQ(status(s->contactsModel()), QStringLiteral("older"));
    remove(older);
    EXPECT_EQ(status(s->contactsModel()), QString());
    remove(only);
    EXPECT_EQ(status(s->groupsModel()), QString());
    remove(toMine);
    EXPECT_EQ(status(s->devicesModel()), QStringLiteral("first to mine"));
}

TEST_F(SidebarTest, DeleteContactFromTheMenuOnTheMainPage)
{
    sidebar.reset();
    Contact* a = contact("alice*1", 50, 20, "Alice");
    contact("bob*1", 50, 10, "Bob");
    window->showMainPage();
    window->resize(754, 600);
    window->show();
    QCoreApplication::processEvents();
    Sidebar* s = window->mainPage()->sidebar();
    DragDropListView* list = s->contactsList();
    PopupMenu::setTestMode(true);
    PopupMenu::pushAnswer(2); // "&Delete Contact"
    Modal::pushAnswer(0); // "Delete Contact"
    QPoint pos = list->visualRect(list->model()->index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(list->viewport(), &event);
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Delete Contact"));
    EXPECT_EQ(a->getTrustLevel(), -100);
    EXPECT_EQ(s->currentContact(), nullptr);
    EXPECT_FALSE(window->mainPage()->composer()->isSendEnabled());
    // The client's report of the change reaches the list through the window.
    window->slotContactUpdate(a);
    ASSERT_EQ(s->contactsModel()->rowCount(), 1);
    EXPECT_EQ(s->contactsModel()->contactAt(0)->getAddress(), "bob*1");
}

// Pictures of the three lists for a person to look at.
TEST_F(SidebarTest, Screenshots)
{
    const char* names[] = {"Alice Anderson", "Bob", "Carol with a very long name that must be cut", "Dave"};
    for (int i = 0; i < 4; ++i) {
        std::string address = std::string("user") + std::to_string(i) + "*abcdef";
        Contact* c = contact(address, i == 3 ? 10 : 50, 100 - i, names[i],
                             i == 0 ? jpegBytes(60, 60, QColor(200, 120, 60)) : std::vector<uint8_t>());
        if (i < 3)
            for (int k = 0; k <= i; ++k)
                message(*gApp, MessageRange::CONTACT, c->getUserId(),
                        k == 0 ? MessageState::READ : MessageState::RECEIVED, 200 - i * 10 + k,
                        "A message that is longer than the row is wide, number " + std::to_string(k));
    }
    contact("pending*abcdef", 20, 1, "");
    Group* g1 = group(201, "Project Team", 100);
    message(*gApp, MessageRange::GROUP, g1->getGroupId(), MessageState::RECEIVED, 300, "See you at ten", 0);
    group(202, "Invited Group", 10);
    device(301, "Work Laptop", 2, 0);
    device(302, "Phone", 0, 1);
    message(*gApp, MessageRange::OWN_DEVICE, 302, MessageState::RECEIVED, 400, "note to self");
    rebuild();
    showSidebar(QSize(288, 420));
    clickRow(sidebar->contactsList(), 1);
    saveScreenshot(sidebar.get(), "sidebar_contacts");
    sidebar->tabWidget()->setCurrentIndex(1);
    saveScreenshot(sidebar.get(), "sidebar_groups");
    sidebar->tabWidget()->setCurrentIndex(2);
    saveScreenshot(sidebar.get(), "sidebar_devices");
    showSidebar(QSize(400, 300));
    sidebar->tabWidget()->setCurrentIndex(0);
    saveScreenshot(sidebar.get(), "sidebar_contacts_wide");
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    installLogCapture();
    WindowTestApp& app = startWindowTestApp(argc, argv);
    gApp = &app;
    openDatabase(app);
    return RUN_ALL_TESTS();
}
