#include "sidebar/Sidebar.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "dialogs/ContactDetailsDialog.h"
#include "log/LogPrint.h"
#include "messages/MessageStoreDB.h"
#include "shell/PopupMenu.h"
#include "sidebar/ContactsModel.h"
#include "sidebar/DevicesModel.h"
#include "sidebar/DragDropListView.h"
#include "sidebar/GroupsModel.h"
#include "sidebar/ItemBase.h"
#include "sidebar/SidebarTabWidget.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/MainWindow.h"

#include "ui_Sidebar.h"

#include <QCursor>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {
MessageStoreDB* storeOf(MainWindow* owner)
{
    TivenClientX* client = owner ? owner->client() : nullptr;
    return client ? &client->messageStore() : nullptr;
}
// A conversation's count from a batch; without a store the row asks (and gets 0).
int countOf(const std::unordered_map<uint64_t, int>& counts, uint64_t id, MessageStoreDB* store)
{
    if (!store)
        return -1;
    auto found = counts.find(id);
    return found == counts.end() ? 0 : found->second;
}
// A conversation's latest message from a batch; null when it has none.
Message* latestOf(const std::unordered_map<uint64_t, Message*>& latest, uint64_t id)
{
    auto found = latest.find(id);
    return found == latest.end() ? nullptr : found->second;
}
} // namespace

// What a round updates, and what the writer's thread read for it, in the
// same order.
struct Sidebar::Round {
    std::vector<Contact*> contacts;
    std::vector<uint64_t> userIds;
    std::vector<Group*> groups;
    std::vector<uint64_t> groupIds;
    std::vector<Device*> devices;
    std::vector<uint64_t> clientIds;
    bool badges[3] = {false, false, false};

    std::vector<uint64_t> contactLatest;
    std::vector<int> contactUnread;
    std::vector<uint64_t> groupLatest;
    std::vector<int> groupUnread;
    std::vector<int> deviceUnread;
    int badgeCounts[3] = {0, 0, 0};

    void read(MessageStoreDB& store)
    {
        for (uint64_t id : userIds) {
            contactLatest.push_back(store.getLatestItemForUser(id, false));
            contactUnread.push_back(store.countUnreadForUser(id));
        }
        for (uint64_t id : groupIds) {
            groupLatest.push_back(store.getLatestItemForGroup(id, false));
            groupUnread.push_back(store.countUnreadForGroup(id));
        }
        for (uint64_t id : clientIds)
            deviceUnread.push_back(store.countUnreadForClient(id));
        if (badges[kTabContacts])
            badgeCounts[kTabContacts] = store.countUnreadContacts();
        if (badges[kTabGroups])
            badgeCounts[kTabGroups] = store.countUnreadGroups();
        if (badges[kTabDevices])
            badgeCounts[kTabDevices] = store.countUnreadClients();
    }
};

// Carries a round's answer from the writer's thread to the sidebar, as long
// as there is one.
struct Sidebar::Relay {
    std::mutex mutex;
    Sidebar* target = nullptr;
};

namespace {
template <typename T>
void addOnce(std::vector<T*>& list, T* record)
{
    if (std::find(list.begin(), list.end(), record) == list.end())
        list.push_back(record);
}
} // namespace

Sidebar::Sidebar(QWidget* parent) : QFrame(parent, Qt::WindowFlags()), mpUi(new Ui::Sidebar)
{
    mpUi->setupUi(this);
    mpUi->tabWidget->sidebarTab()->setExpanding(true);
    mGatherTimer.setSingleShot(true);
    connect(&mGatherTimer, &QTimer::timeout, this, &Sidebar::refresh);
}

Sidebar::~Sidebar()
{
    if (mpRelay) {
        std::lock_guard<std::mutex> lock(mpRelay->mutex);
        mpRelay->target = nullptr;
    }
    // The views go with the form; the models are ours.
    mpUi.reset();
    delete mpContactsModel;
    delete mpGroupsModel;
    delete mpDevicesModel;
}

SidebarTabWidget* Sidebar::tabWidget() const
{
    return mpUi->tabWidget;
}
DragDropListView* Sidebar::contactsList() const
{
    return mpUi->listContacts;
}
DragDropListView* Sidebar::groupsList() const
{
    return mpUi->listGroups;
}
DragDropListView* Sidebar::devicesList() const
{
    return mpUi->listDevices;
}

bool Sidebar::isListed(const Contact* pContact)
{
    return pContact && !pContact->isRemoved() && pContact->getTrustLevel() >= 0;
}

bool Sidebar::isListed(const Group* pGroup)
{
    return pGroup && !pGroup->isRemoved() && pGroup->getRole() != GroupRole::Left;
}

bool Sidebar::isListed(const Device* pDevice)
{
    return pDevice && !pDevice->isRemoved();
}

void Sidebar::init(MainWindow* pOwner, Listener* pListener)
{
    mpListener = pListener;
    mpOwner = pOwner;
    OrvApp* app = pOwner ? pOwner->app() : nullptr;

    connect(mpUi->tabWidget, &QTabWidget::currentChanged, this, &Sidebar::onTabSelected);
    connect(mpUi->addContact, &QPushButton::clicked, this, &Sidebar::addContact);
    DragDropListView* contacts = mpUi->listContacts;
    connect(contacts, &QAbstractItemView::clicked, this, &Sidebar::selectedContact);
    connect(contacts, &DragDropListView::doubleClickedList, this, &Sidebar::doubleClickedContacts);
    connect(contacts, &DragDropListView::clearedSelection, this, &Sidebar::clearedSelectionContacts);
    connect(contacts, &QWidget::customContextMenuRequested, this, &Sidebar::showContactsMenu);
    DragDropListView* devices = mpUi->listDevices;
    connect(devices, &QAbstractItemView::clicked, this, &Sidebar::selectedDevice);
    connect(devices, &QWidget::customContextMenuRequested, this, &Sidebar::showDevicesMenu);
    connect(devices, &DragDropListView::clearedSelection, this, &Sidebar::clearedSelectionDevices);
    DragDropListView* groups = mpUi->listGroups;
    connect(groups, &QAbstractItemView::clicked, this, &Sidebar::selectedGroup);
    connect(groups, &QWidget::customContextMenuRequested, this, &Sidebar::showGroupsMenu);
    connect(groups, &DragDropListView::doubleClickedList, this, &Sidebar::doubleClickedGroups);
    connect(groups, &DragDropListView::clearedSelection, this, &Sidebar::clearedSelectionGroups);
    connect(mpUi->addGroup, &QPushButton::clicked, this, &Sidebar::addGroup);

    mpContactsModel = new ContactsModel(app, nullptr);
    mpGroupsModel = new GroupsModel(app, nullptr);
    mpDevicesModel = new DevicesModel(app, nullptr);
    SidebarListModel* models[3] = {mpContactsModel, mpGroupsModel, mpDevicesModel};
    DragDropListView* lists[3] = {contacts, groups, devices};
    for (int i = 0; i < 3; ++i) {
        lists[i]->setContextMenuPolicy(Qt::CustomContextMenu);
        lists[i]->setModel(models[i]);
        mpDelegates[i].reset(new SidebarItemDelegate(models[i]));
        lists[i]->setItemDelegate(mpDelegates[i].get());
        // Contact and device rows all have the height of their picture, so the
        // views need not ask each of thousands of rows; group rows vary.
        lists[i]->setUniformItemSizes(i != 1);
        lists[i]->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    connect(mpContactsModel, &ContactsModel::droppedDataOnContact, this, &Sidebar::onDropOnContact);
    connect(mpGroupsModel, &GroupsModel::droppedDataOnGroup, this, &Sidebar::onDropOnGroup);
    connect(mpDevicesModel, &DevicesModel::droppedDataOnDevice, this, &Sidebar::onDropOnDevice);
}

// Selecting

void Sidebar::chooseContact(Contact* pContact)
{
    if (pContact != mpCurrentContact) {
        mpCurrentContact = pContact;
        updateContact(pContact);
    }
    if (mpListener)
        mpListener->onContactSelected(mpCurrentContact);
    restoreContactRow();
}

void Sidebar::chooseGroup(Group* pGroup)
{
    if (pGroup != mpCurrentGroup) {
        mpCurrentGroup = pGroup;
        updateGroup(pGroup);
    }
    if (mpListener)
        mpListener->onGroupSelected(mpCurrentGroup);
    restoreGroupRow();
}

void Sidebar::chooseDevice(Device* pDevice)
{
    mpCurrentDevice = pDevice;
    if (mpListener)
        mpListener->onDeviceSelected(pDevice);
    updateDevices();
}

// With nothing selected no row may look selected, not even the one just
// clicked (a request, a sent invitation, a group invitation).
void Sidebar::restoreContactRow()
{
    if (!mpContactsModel)
        return;
    QModelIndex index = mpContactsModel->indexOfContact(mpCurrentContact);
    if (mpCurrentContact && index.isValid())
        mpUi->listContacts->setCurrentIndex(index);
    else if (!mpCurrentContact)
        clearRow(mpUi->listContacts);
}

void Sidebar::restoreGroupRow()
{
    if (!mpGroupsModel)
        return;
    QModelIndex index = mpGroupsModel->indexOfGroup(mpCurrentGroup);
    if (mpCurrentGroup && index.isValid())
        mpUi->listGroups->setCurrentIndex(index);
    else if (!mpCurrentGroup)
        clearRow(mpUi->listGroups);
}

void Sidebar::clearRow(DragDropListView* list)
{
    list->clearSelection();
    if (list->selectionModel())
        list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
}

void Sidebar::restoreDeviceRow()
{
    if (!mpDevicesModel)
        return;
    QModelIndex index = mpDevicesModel->indexOfDevice(mpCurrentDevice);
    if (mpCurrentDevice && index.isValid())
        mpUi->listDevices->setCurrentIndex(index);
}

void Sidebar::selectContact(Contact* pContact, bool switchTab)
{
    if (switchTab)
        mpUi->tabWidget->setCurrentIndex(kTabContacts);
    chooseContact(pContact);
}

void Sidebar::selectGroup(Group* pGroup, bool switchTab)
{
    if (switchTab)
        mpUi->tabWidget->setCurrentIndex(kTabGroups);
    chooseGroup(pGroup);
}

void Sidebar::selectDevice(Device* pDevice, bool switchTab)
{
    mpCurrentDevice = pDevice;
    if (switchTab)
        mpUi->tabWidget->setCurrentIndex(kTabDevices);
    chooseDevice(pDevice);
}

Contact* Sidebar::contactOfClick(const QModelIndex& index)
{
    Contact* contact = mpContactsModel ? mpContactsModel->contactAt(index.row()) : nullptr;
    if (!contact)
        return nullptr;
    int trust = contact->getTrustLevel();
    if (trust >= 50)
        return contact;
    if (trust < 0) {
        // A removed contact has no business in the list; take its row out.
        updateContact(contact);
        return nullptr;
    }
    if (trust < 20) {
        if (mpOwner)
            mpOwner->showContactRequestDialog(contact);
        return nullptr;
    }
    QMenu menu;
    QAction* resend = menu.addAction(tr("&Resend Invitation"));
    QAction* remove = menu.addAction(tr("&Delete Invitation"));
    QAction* chosen = PopupMenu::exec(menu, QCursor::pos());
    TivenClientX* client = mpOwner ? mpOwner->client() : nullptr;
    if (chosen == remove && client) {
        client->removeContact(contact);
        selectContact(nullptr, false);
    } else if (chosen == resend && client) {
        client->addContact(contact->getAddress());
    }
    return nullptr;
}

Group* Sidebar::groupOfClick(const QModelIndex& index)
{
    Group* group = mpGroupsModel ? mpGroupsModel->groupAt(index.row()) : nullptr;
    if (group && group->getRole() < 50) {
        if (mpOwner)
            mpOwner->showJoinGroupDialog(group);
        return nullptr;
    }
    return group;
}

void Sidebar::selectedContact(QModelIndex index)
{
    chooseContact(contactOfClick(index));
}

void Sidebar::selectedGroup(QModelIndex index)
{
    chooseGroup(groupOfClick(index));
}

void Sidebar::selectedDevice(QModelIndex index)
{
    chooseDevice(mpDevicesModel ? mpDevicesModel->deviceAt(index.row()) : nullptr);
}

void Sidebar::clearedSelectionContacts()
{
    mpCurrentContact = nullptr;
    if (mpListener)
        mpListener->onContactSelected(nullptr);
}

void Sidebar::clearedSelectionGroups()
{
    mpCurrentGroup = nullptr;
    if (mpListener)
        mpListener->onGroupSelected(nullptr);
}

void Sidebar::clearedSelectionDevices()
{
    mpCurrentDevice = nullptr;
    if (mpListener)
        mpListener->onDeviceSelected(nullptr);
    updateDevices();
}

void Sidebar::showContactDetails(Contact* pContact)
{
    if (!pContact || !mpOwner)
        return;
    ContactDetailsDialog dialog(mpOwner);
    dialog.showContact(pContact);
}

void Sidebar::doubleClickedContacts()
{
    if (mpCurrentContact)
        showContactDetails(mpCurrentContact);
}

void Sidebar::doubleClickedGroups()
{
    if (mpCurrentGroup && mpOwner)
        mpOwner->showGroupDetails(mpCurrentGroup);
}

void Sidebar::onTabSelected(int index)
{
    mCurrentTab = index;
    if (index == kTabContacts) {
        if (mpListener)
            mpListener->onContactSelected(mpCurrentContact);
        restoreContactRow();
    } else if (index == kTabGroups) {
        if (mpListener)
            mpListener->onGroupSelected(mpCurrentGroup);
        restoreGroupRow();
    } else if (index == kTabDevices) {
        if (mpListener)
            mpListener->onDeviceSelected(mpCurrentDevice);
        updateDevices();
    }
}

void Sidebar::addContact()
{
    if (mpOwner)
        mpOwner->showInviteContactDialog();
}

void Sidebar::addGroup()
{
    if (mpOwner)
        mpOwner->showGroupCreateDialog();
}

// Menus

void Sidebar::showContactsMenu(const QPoint& pos)
{
    QModelIndex index = mpUi->listContacts->indexAt(pos);
    if (!index.isValid())
        return;
    Contact* clicked = mpContactsModel->contactAt(index.row());
    chooseContact(contactOfClick(index));
    if (!mpCurrentContact || mpCurrentContact != clicked)
        return;
    QMenu menu;
    QAction* show = menu.addAction(tr("&Show Contact"));
    QAction* forward = menu.addAction(tr("&Forward Contact"));
    QAction* remove = menu.addAction(tr("&Delete Contact"));
    QAction* chosen = PopupMenu::exec(menu, mpUi->listContacts->mapToGlobal(pos));
    Contact* contact = mpCurrentContact;
    if (!chosen || !mpOwner)
        return;
    if (chosen == show) {
        showContactDetails(contact);
    } else if (chosen == remove) {
        mpOwner->deleteContact(contact);
    } else if (chosen == forward) {
        std::vector<Contact*> contacts;
        std::vector<Group*> groups;
        std::vector<Device*> devices;
        if (!mpOwner->showForwardMenu(contacts, groups, devices))
            return;
        mpOwner->attachContact(contact);
        if (!contacts.empty()) {
            selectContact(contacts.front(), true);
        } else if (!groups.empty()) {
            selectGroup(groups.front(), true);
        } else if (!devices.empty()) {
            mpCurrentDevice = devices.front();
            mpUi->tabWidget->setCurrentIndex(kTabDevices);
            if (mpListener)
                mpListener->onDeviceSelected(mpCurrentDevice);
            updateDevices();
        }
    }
}

void Sidebar::showDevicesMenu(const QPoint& pos)
{
    QModelIndex index = mpUi->listDevices->indexAt(pos);
    if (!index.isValid())
        return;
    chooseDevice(mpDevicesModel->deviceAt(index.row()));
    QMenu menu;
    QAction* detach = menu.addAction(tr("&Detach Device"));
    QAction* chosen = PopupMenu::exec(menu, mpUi->listDevices->mapToGlobal(pos));
    if (chosen == detach) {
        LogPrint::log("Detach Device");
        if (mpOwner)
            mpOwner->detachDevice(mpCurrentDevice);
    }
}

void Sidebar::showGroupsMenu(const QPoint& pos)
{
    QModelIndex index = mpUi->listGroups->indexAt(pos);
    if (!index.isValid())
        return;
    chooseGroup(groupOfClick(index));
    QMenu menu;
    QAction* show = menu.addAction(tr("&Show Group"));
    QAction* leave = menu.addAction(tr("&Leave Group"));
    QAction* chosen = PopupMenu::exec(menu, mpUi->listGroups->mapToGlobal(pos));
    if (!chosen || !mpCurrentGroup || !mpOwner)
        return;
    if (chosen == leave)
        mpOwner->leaveGroup(mpCurrentGroup);
    else if (chosen == show)
        mpOwner->showGroupDetails(mpCurrentGroup);
}

// Drops

void Sidebar::onDropOnContact(Contact* pContact, const QMimeData* data)
{
    chooseContact(isListed(pContact) && pContact->getTrustLevel() >= 50 ? pContact : nullptr);
    if (mpCurrentContact && mpOwner)
        mpOwner->attachMimeData(data);
}

void Sidebar::onDropOnGroup(Group* pGroup, const QMimeData* data)
{
    chooseGroup(isListed(pGroup) && pGroup->getRole() >= 50 ? pGroup : nullptr);
    if (mpCurrentGroup && mpOwner)
        mpOwner->attachMimeData(data);
}

void Sidebar::onDropOnDevice(Device* pDevice, const QMimeData* data)
{
    chooseDevice(pDevice);
    if (mpCurrentDevice && mpOwner)
        mpOwner->attachMimeData(data);
}

// Row and list updates

Message* Sidebar::latestFor(Contact* pContact)
{
    MessageStoreDB* store = storeOf(mpOwner);
    uint64_t id = store ? store->getLatestItemForUser(pContact, false) : 0;
    return id ? store->find(id) : nullptr;
}

Message* Sidebar::latestFor(Group* pGroup)
{
    MessageStoreDB* store = storeOf(mpOwner);
    uint64_t id = store ? store->getLatestItemForGroup(pGroup, false) : 0;
    return id ? store->find(id) : nullptr;
}

Message* Sidebar::latestFor(Device* pDevice)
{
    MessageStoreDB* store = storeOf(mpOwner);
    uint64_t id = store ? store->getLatestItemForClient(pDevice) : 0;
    return id ? store->find(id) : nullptr;
}

void Sidebar::setBadges(int tab)
{
    MessageStoreDB* store = storeOf(mpOwner);
    if (!store)
        return;
    SidebarTab* bar = mpUi->tabWidget->sidebarTab();
    if (tab == kTabContacts)
        bar->setTabCount(kTabContacts, store->countUnreadContacts());
    else if (tab == kTabGroups)
        bar->setTabCount(kTabGroups, store->countUnreadGroups());
    else
        bar->setTabCount(kTabDevices, store->countUnreadClients());
}

void Sidebar::updateContact(Contact* pContact)
{
    if (!pContact || !mpContactsModel)
        return;
    if (!isListed(pContact)) {
        // Removed here or on another device: its row goes, and so does the
        // selection that showed it.
        mStaleContacts.erase(std::remove(mStaleContacts.begin(), mStaleContacts.end(), pContact), mStaleContacts.end());
        mpContactsModel->removeContact(pContact);
        if (mpCurrentContact == pContact) {
            mpCurrentContact = nullptr;
            if (mpListener)
                mpListener->onContactSelected(nullptr);
        }
    } else {
        addOnce(mStaleContacts, pContact);
    }
    mStaleBadges[kTabContacts] = true;
    refresh();
}

void Sidebar::updateGroup(Group* pGroup)
{
    if (!pGroup || !mpGroupsModel)
        return;
    if (!isListed(pGroup)) {
        mStaleGroups.erase(std::remove(mStaleGroups.begin(), mStaleGroups.end(), pGroup), mStaleGroups.end());
        mpGroupsModel->removeGroup(pGroup);
        if (mpCurrentGroup == pGroup) {
            mpCurrentGroup = nullptr;
            if (mpListener)
                mpListener->onGroupSelected(nullptr);
        }
    } else {
        addOnce(mStaleGroups, pGroup);
    }
    mStaleBadges[kTabGroups] = true;
    refresh();
}

void Sidebar::updateDevice(Device* pDevice)
{
    if (!pDevice || !mpDevicesModel)
        return;
    addOnce(mStaleDevices, pDevice);
    mStaleBadges[kTabDevices] = true;
    refresh();
}

void Sidebar::updateContactSoon(Contact* pContact)
{
    if (!pContact || !mpContactsModel)
        return;
    if (!isListed(pContact)) {
        updateContact(pContact);
        return;
    }
    addOnce(mStaleContacts, pContact);
    mStaleBadges[kTabContacts] = true;
    refreshSoon();
}

void Sidebar::updateGroupSoon(Group* pGroup)
{
    if (!pGroup || !mpGroupsModel)
        return;
    if (!isListed(pGroup)) {
        updateGroup(pGroup);
        return;
    }
    addOnce(mStaleGroups, pGroup);
    mStaleBadges[kTabGroups] = true;
    refreshSoon();
}

void Sidebar::updateDeviceSoon(Device* pDevice)
{
    if (!pDevice || !mpDevicesModel)
        return;
    addOnce(mStaleDevices, pDevice);
    mStaleBadges[kTabDevices] = true;
    refreshSoon();
}

void Sidebar::refreshSoon()
{
    if (mGatherTimer.isActive())
        return;
    qint64 since = mSinceRefresh.isValid() ? mSinceRefresh.elapsed() : qint64(kGatherMs);
    mGatherTimer.start(int(std::max<qint64>(0, kGatherMs - since)));
}

// A read now would wait for the writes on their way (during a burst of
// messages, for one commit per message): then the rows and badges are read on
// the writer's thread right after those writes, and whatever changes in the
// meantime joins the next round. At most one round is under way.
void Sidebar::refresh()
{
    if (mRoundAsked)
        return;
    mGatherTimer.stop();
    mSinceRefresh.start();
    ++mRefreshes;
    MessageStoreDB* store = storeOf(mpOwner);
    if (store && store->writesPending())
        askRound();
    else
        applyStale();
}

void Sidebar::applyStale()
{
    std::vector<Contact*> contacts;
    contacts.swap(mStaleContacts);
    std::vector<Group*> groups;
    groups.swap(mStaleGroups);
    std::vector<Device*> devices;
    devices.swap(mStaleDevices);
    for (Contact* c : contacts)
        refreshContact(c);
    for (Group* g : groups)
        refreshGroup(g);
    for (Device* d : devices)
        refreshDevice(d);
    for (int tab : {kTabContacts, kTabGroups, kTabDevices})
        if (mStaleBadges[tab]) {
            mStaleBadges[tab] = false;
            setBadges(tab);
        }
}

void Sidebar::refreshContact(Contact* pContact)
{
    if (!isListed(pContact) || !mpContactsModel)
        return;
    Message* latest = latestFor(pContact);
    if (!mpContactsModel->updateContact(pContact, latest))
        mpContactsModel->addContact(pContact, latest, true);
    restoreContactRow();
}

void Sidebar::refreshGroup(Group* pGroup)
{
    if (!isListed(pGroup) || !mpGroupsModel)
        return;
    Message* latest = latestFor(pGroup);
    if (!mpGroupsModel->updateGroup(pGroup, latest))
        mpGroupsModel->addGroup(pGroup, latest, true);
    restoreGroupRow();
}

void Sidebar::refreshDevice(Device* pDevice)
{
    if (mpDevicesModel)
        mpDevicesModel->updateDevice(pDevice);
}

void Sidebar::askRound()
{
    MessageStoreDB* store = storeOf(mpOwner);
    auto round = std::make_shared<Round>();
    round->contacts.swap(mStaleContacts);
    for (Contact* c : round->contacts)
        round->userIds.push_back(c->getUserId());
    round->groups.swap(mStaleGroups);
    for (Group* g : round->groups)
        round->groupIds.push_back(g->getGroupId());
    round->devices.swap(mStaleDevices);
    for (Device* d : round->devices)
        round->clientIds.push_back(d->getClientId());
    for (int tab : {kTabContacts, kTabGroups, kTabDevices}) {
        round->badges[tab] = mStaleBadges[tab];
        mStaleBadges[tab] = false;
    }
    if (!mpRelay) {
        mpRelay = std::make_shared<Relay>();
        mpRelay->target = this;
    }
    mRoundAsked = true;
    ++mDeferredRounds;
    std::shared_ptr<Relay> relay = mpRelay;
    store->afterWrites([store, round, relay] {
        round->read(*store);
        std::lock_guard<std::mutex> lock(relay->mutex);
        if (Sidebar* target = relay->target)
            QMetaObject::invokeMethod(
                target, [target, round] { target->takeRound(*round); }, Qt::QueuedConnection);
    });
}

void Sidebar::takeRound(const Round& round)
{
    mRoundAsked = false;
    MessageStoreDB* store = storeOf(mpOwner);
    if (store && mpContactsModel && mpGroupsModel && mpDevicesModel) {
        for (size_t i = 0; i < round.contacts.size(); ++i) {
            Contact* c = round.contacts[i];
            // Removed meanwhile: its row has gone already.
            if (!isListed(c))
                continue;
            Message* latest = round.contactLatest[i] ? store->find(round.contactLatest[i]) : nullptr;
            if (!mpContactsModel->updateContact(c, latest, round.contactUnread[i]))
                mpContactsModel->addContact(c, latest, true, round.contactUnread[i]);
        }
        if (!round.contacts.empty())
            restoreContactRow();
        for (size_t i = 0; i < round.groups.size(); ++i) {
            Group* g = round.groups[i];
            if (!isListed(g))
                continue;
            Message* latest = round.groupLatest[i] ? store->find(round.groupLatest[i]) : nullptr;
            if (!mpGroupsModel->updateGroup(g, latest, round.groupUnread[i]))
                mpGroupsModel->addGroup(g, latest, true, round.groupUnread[i]);
        }
        if (!round.groups.empty())
            restoreGroupRow();
        for (size_t i = 0; i < round.devices.size(); ++i)
            mpDevicesModel->updateDevice(round.devices[i], round.deviceUnread[i]);
        SidebarTab* bar = mpUi->tabWidget->sidebarTab();
        for (int tab : {kTabContacts, kTabGroups, kTabDevices})
            if (round.badges[tab])
                bar->setTabCount(tab, round.badgeCounts[tab]);
    }
    bool more = !mStaleContacts.empty() || !mStaleGroups.empty() || !mStaleDevices.empty() ||
                mStaleBadges[kTabContacts] || mStaleBadges[kTabGroups] || mStaleBadges[kTabDevices];
    if (more)
        refresh();
}

Sidebar::ContactsRead Sidebar::readContacts(MessageStoreDB* store, std::vector<uint64_t> userIds,
                                            SQLiteDB* connection)
{
    ContactsRead read;
    read.store = store;
    read.userIds = std::move(userIds);
    if (store) {
        // One query for the unread counts of all rows instead of one per row,
        // likewise one for the latest messages.
        read.unread = store->countUnreadByUser(connection);
        read.latest = store->loadLatestForUsers(read.userIds, connection);
    }
    return read;
}

void Sidebar::takeContactsRead(std::future<ContactsRead> read)
{
    mContactsRead = std::move(read);
}

void Sidebar::updateContacts()
{
    if (!mpContactsModel)
        return;
    std::vector<Contact*> all;
    listContacts(all);
    all.erase(std::remove_if(all.begin(), all.end(), [](Contact* c) { return !isListed(c); }), all.end());
    MessageStoreDB* store = storeOf(mpOwner);
    ContactsRead read;
    bool readAhead = false;
    if (mContactsRead.valid()) {
        read = mContactsRead.get();
        const std::unordered_set<uint64_t> covered(read.userIds.begin(), read.userIds.end());
        readAhead = store && read.store == store && std::all_of(all.begin(), all.end(), [&](Contact* c) {
                        return covered.count(c->getUserId()) != 0;
                    });
    }
    if (!readAhead) {
        std::vector<uint64_t> ids;
        ids.reserve(all.size());
        for (Contact* c : all)
            ids.push_back(c->getUserId());
        read = readContacts(store, std::move(ids));
    }
    const std::unordered_map<uint64_t, int>& unread = read.unread;
    const std::unordered_map<uint64_t, Message*>& latest = read.latest;
    mpContactsModel->beginFill();
    for (Contact* c : all)
        mpContactsModel->addContact(c, latestOf(latest, c->getUserId()), false, countOf(unread, c->getUserId(), store));
    mpContactsModel->sortItems();
    mpContactsModel->endFill();
    // A selection whose row is gone is not handed out again.
    if (mpCurrentContact && !mpContactsModel->indexOfContact(mpCurrentContact).isValid())
        mpCurrentContact = nullptr;
    if (mpListener)
        mpListener->onContactSelected(mpCurrentContact);
    restoreContactRow();
    setBadges(kTabContacts);
}

void Sidebar::updateGroups()
{
    if (!mpGroupsModel)
        return;
    std::vector<Group*> all;
    listGroups(all);
    MessageStoreDB* store = storeOf(mpOwner);
    all.erase(std::remove_if(all.begin(), all.end(), [](Group* g) { return !isListed(g); }), all.end());
    std::unordered_map<uint64_t, int> unread;
    std::unordered_map<uint64_t, Message*> latest;
    if (store) {
        unread = store->countUnreadByGroup();
        std::vector<uint64_t> ids;
        ids.reserve(all.size());
        for (Group* g : all)
            ids.push_back(g->getGroupId());
        latest = store->loadLatestForGroups(ids);
    }
    mpGroupsModel->beginFill();
    for (Group* g : all)
        mpGroupsModel->addGroup(g, latestOf(latest, g->getGroupId()), false, countOf(unread, g->getGroupId(), store));
    mpGroupsModel->sortItems();
    mpGroupsModel->endFill();
    if (mpCurrentGroup && !mpGroupsModel->indexOfGroup(mpCurrentGroup).isValid())
        mpCurrentGroup = nullptr;
    if (mpListener)
        mpListener->onGroupSelected(mpCurrentGroup);
    restoreGroupRow();
    setBadges(kTabGroups);
}

void Sidebar::updateDevices()
{
    if (!mpDevicesModel)
        return;
    mpDevicesModel->beginFill();
    std::vector<Device*> all;
    listDevices(all);
    MessageStoreDB* store = storeOf(mpOwner);
    std::unordered_map<uint64_t, int> unread;
    if (store) {
        std::vector<uint64_t> listed;
        for (Device* d : all)
            if (isListed(d))
                listed.push_back(d->getClientId());
        unread = store->countUnreadByClient(listed);
    }
    for (Device* d : all)
        if (isListed(d))
            mpDevicesModel->addDevice(d, latestFor(d), countOf(unread, d->getClientId(), store));
    mpDevicesModel->endFill();
    if (mpCurrentDevice && !mpDevicesModel->indexOfDevice(mpCurrentDevice).isValid()) {
        mpCurrentDevice = nullptr;
        if (mpListener)
            mpListener->onDeviceSelected(nullptr);
    }
    restoreDeviceRow();
    setBadges(kTabDevices);
}
