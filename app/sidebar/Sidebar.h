#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QModelIndex>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <future>
#include <memory>
#include <unordered_map>
#include <vector>

class MainWindow;
class Contact;
class Device;
class Group;
class Message;
class MessageStoreDB;
class SQLiteDB;
class QMimeData;
class ContactsModel;
class GroupsModel;
class DevicesModel;
class SidebarItemDelegate;
class SidebarTabWidget;
class DragDropListView;

namespace Ui {
class Sidebar;
}

// The contact, group and device lists beside the conversation, each ordered
// by recency with unread counts on its rows and its tab. The selection of
// each list is kept on its own; the current tab decides which one counts.
class Sidebar : public QFrame {
    Q_OBJECT
public:
    // Told when the user selects an entry (null clears the selection).
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onContactSelected(Contact* pContact) = 0;
        virtual void onGroupSelected(Group* pGroup) = 0;
        virtual void onDeviceSelected(Device* pDevice) = 0;
    };

    static constexpr int kTabContacts = 0;
    static constexpr int kTabGroups = 1;
    static constexpr int kTabDevices = 2;

    explicit Sidebar(QWidget* parent = nullptr);
    ~Sidebar() override;

    void init(MainWindow* pOwner, Listener* pListener);
    void selectContact(Contact* pContact, bool switchTab);
    void selectGroup(Group* pGroup, bool switchTab);
    void selectDevice(Device* pDevice, bool switchTab);
    void updateContact(Contact* pContact);
    void updateGroup(Group* pGroup);
    void updateDevice(Device* pDevice);
    void updateContacts();
    // What filling the contacts list reads from the message store. At start-up
    // it is read on another thread while the window is made.
    struct ContactsRead {
        MessageStoreDB* store = nullptr;
        // The conversations read.
        std::vector<uint64_t> userIds;
        std::unordered_map<uint64_t, int> unread;
        std::unordered_map<uint64_t, Message*> latest;
    };
    // The connection as for MessageStoreDB::countUnreadByUser.
    static ContactsRead readContacts(MessageStoreDB* store, std::vector<uint64_t> userIds,
                                     SQLiteDB* connection = nullptr);
    // The next updateContacts() takes this read when it covers every listed
    // contact of this sidebar's store.
    void takeContactsRead(std::future<ContactsRead> read);
    void updateGroups();
    void updateDevices();
    // The same for a message that arrived or changed: gathered, so that a
    // burst of messages refreshes a row and its badge at most once per
    // kGatherMs; after a quiet spell at the next turn of the event loop.
    static constexpr int kGatherMs = 50;
    void updateContactSoon(Contact* pContact);
    void updateGroupSoon(Group* pGroup);
    void updateDeviceSoon(Device* pDevice);

    int currentTab() const { return mCurrentTab; }
    Contact* currentContact() const { return mpCurrentContact; }
    Group* currentGroup() const { return mpCurrentGroup; }
    Device* currentDevice() const { return mpCurrentDevice; }

    // Parts of the form, for the main page and tests.
    SidebarTabWidget* tabWidget() const;
    DragDropListView* contactsList() const;
    DragDropListView* groupsList() const;
    DragDropListView* devicesList() const;
    ContactsModel* contactsModel() const { return mpContactsModel; }
    GroupsModel* groupsModel() const { return mpGroupsModel; }
    DevicesModel* devicesModel() const { return mpDevicesModel; }

    // A removed contact, or one whose trust was withdrawn, has no row.
    static bool isListed(const Contact* pContact);
    static bool isListed(const Group* pGroup);
    static bool isListed(const Device* pDevice);

    // Row and badge updates that arrive while the message store still writes
    // are gathered and done together once those writes are in the table, so
    // that the GUI thread never waits for the disk; this many rounds so far.
    int deferredRounds() const { return mDeferredRounds; }
    // Refreshes of gathered rows and badges so far, rounds included.
    int refreshes() const { return mRefreshes; }

public Q_SLOTS:
    void onTabSelected(int index);
    void addContact();
    void selectedContact(QModelIndex index);
    void showContactsMenu(const QPoint& pos);
    void doubleClickedContacts();
    void clearedSelectionContacts();
    void selectedDevice(QModelIndex index);
    void showDevicesMenu(const QPoint& pos);
    void clearedSelectionDevices();
    void addGroup();
    void selectedGroup(QModelIndex index);
    void showGroupsMenu(const QPoint& pos);
    void doubleClickedGroups();
    void clearedSelectionGroups();
    void onDropOnContact(Contact* pContact, const QMimeData* data);
    void onDropOnGroup(Group* pGroup, const QMimeData* data);
    void onDropOnDevice(Device* pDevice, const QMimeData* data);

private:
    void chooseContact(Contact* pContact);
    void chooseGroup(Group* pGroup);
    void chooseDevice(Device* pDevice);
    // What a click on a contact row leaves selected (requests and sent
    // invitations get their dialog or menu and leave none).
    Contact* contactOfClick(const QModelIndex& index);
    Group* groupOfClick(const QModelIndex& index);
    void showContactDetails(Contact* pContact);
    void restoreContactRow();
    void restoreGroupRow();
    static void clearRow(DragDropListView* list);
    void restoreDeviceRow();
    void setBadges(int tab);
    struct Round;
    struct Relay;
    // Marks what changed; done now when the store has no writes on the way,
    // else in the next round.
    void refresh();
    void refreshSoon();
    void applyStale();
    void askRound();
    void takeRound(const Round& round);
    void refreshContact(Contact* pContact);
    void refreshGroup(Group* pGroup);
    void refreshDevice(Device* pDevice);
    Message* latestFor(Contact* pContact);
    Message* latestFor(Group* pGroup);
    Message* latestFor(Device* pDevice);

    std::unique_ptr<Ui::Sidebar> mpUi;
    MainWindow* mpOwner = nullptr;
    Listener* mpListener = nullptr;
    Contact* mpCurrentContact = nullptr;
    ContactsModel* mpContactsModel = nullptr;
    Group* mpCurrentGroup = nullptr;
    GroupsModel* mpGroupsModel = nullptr;
    Device* mpCurrentDevice = nullptr;
    DevicesModel* mpDevicesModel = nullptr;
    int mCurrentTab = kTabContacts;
    std::unique_ptr<SidebarItemDelegate> mpDelegates[3];
    std::vector<Contact*> mStaleContacts;
    std::vector<Group*> mStaleGroups;
    std::vector<Device*> mStaleDevices;
    bool mStaleBadges[3] = {false, false, false};
    bool mRoundAsked = false;
    QTimer mGatherTimer;
    QElapsedTimer mSinceRefresh;
    int mDeferredRounds = 0;
    int mRefreshes = 0;
    std::shared_ptr<Relay> mpRelay;
    std::future<ContactsRead> mContactsRead;
};

Q_DECLARE_INTERFACE(Sidebar::Listener, "Sidebar::Listener")
