#include "window/PageMain.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "composer/ComposeMessage.h"
#include "conversation/StreamTab.h"
#include "conversation/StreamViewFrame.h"
#include "log/LogPrint.h"
#include "media/FileIcon.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "shell/Modal.h"
#include "shell/TextFit.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "util/StringUtils.h"
#include "window/MainWindow.h"

#include "ui_PageMain.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

namespace {
} // namespace

PageMain::PageMain(QWidget* parent) : QFrame(parent), mpUi(new Ui::PageMain), mReadMarker(this), mDebugShortcut(this)
{
    mpUi->setupUi(this);
    auto* layout = new QVBoxLayout(parent);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    mpUi->tabSelector->tabBar()->hide();
    // Centred in their column the panels get no height for their width from
    // the layout; their texts keep it themselves.
    for (QLabel* label : {mpUi->labelAddContact, mpUi->labelCreateGroup, mpUi->labelSyncDevices})
        TextFit::holdHeight(label);
    // The panels' rich-text labels would keep the release of a click on their
    // text, so the panel never saw the click; the whole panel is the target.
    for (ClickableFrame* panel : {mpUi->frameAddContact, mpUi->frameCreateGroup, mpUi->frameSyncDevices})
        for (QLabel* label : panel->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    mpUi->console->setMaximumBlockCount(kConsoleMaxBlocks);
    mpComposer = new ComposeMessage(this);
    mpUi->streamTab->layout()->addWidget(mpComposer);
    QObject::connect(mpComposer, &ComposeMessage::signalTouched, this, &PageMain::markMessagesRead);
    mDebugShortcut.setKey(QKeySequence(Qt::CTRL + Qt::Key_D));
    QObject::connect(&mDebugShortcut, &QShortcut::activated, this, &PageMain::slotToggleDebug);
}

PageMain::~PageMain() = default;

StreamViewFrame* PageMain::streamView() const
{
    return mpUi->streamFrame;
}
QStackedWidget* PageMain::center() const
{
    return mpUi->center;
}
QTabWidget* PageMain::tabSelector() const
{
    return mpUi->tabSelector;
}
QTableView* PageMain::transferTable() const
{
    return mpUi->transferTable;
}
QPlainTextEdit* PageMain::console() const
{
    return mpUi->console;
}

void PageMain::setup(MainWindow* pMainWindow)
{
    mpMainWindow = pMainWindow;
    mpComposer->setMainWindow(pMainWindow);

    mpSidebar = new Sidebar();
    mpSidebar->init(pMainWindow, this);
    mpUi->splitter->insertWidget(0, mpSidebar);
    mpUi->splitter->setSizes({260, 400});

    mpUi->streamTab->setContext(pMainWindow, this);
    mReadMarker.setSingleShot(true);

    mpTransferModel = new QStandardItemModel(0, 5, this);
    mpTransferModel->setHorizontalHeaderLabels({QString(), QString(), tr("File"), tr("Status"), tr("Size")});
    QTableView* table = mpUi->transferTable;
    table->setModel(mpTransferModel);
    table->setIconSize(QSize(32, 32));
    table->verticalHeader()->setDefaultSectionSize(36);
    const int widths[] = {40, 40, 180, 100, 60};
    for (int i = 0; i < 5; ++i)
        table->setColumnWidth(i, widths[i]);

    QObject::connect(&mReadMarker, &QTimer::timeout, this, &PageMain::markMessagesRead);
    QObject::connect(table, &QTableView::doubleClicked, this, &PageMain::openTransferItem);
    StreamViewFrame* view = mpUi->streamFrame;
    QObject::connect(view, &StreamViewFrame::itemDoubleClicked, this, &PageMain::onTransferItemDoubleClicked);
    QObject::connect(view, &StreamViewFrame::itemClicked, this, &PageMain::onTransferItemClicked);
    QObject::connect(view, &StreamViewFrame::itemShow, this, &PageMain::onTransferItemShow);
    QObject::connect(view, &StreamViewFrame::itemStartDownload, this, &PageMain::onTransferItemStartDownload);
    QObject::connect(view, &StreamViewFrame::itemPauseDownload, this, &PageMain::onTransferItemPauseDownload);
    QObject::connect(view, &StreamViewFrame::messageDelete, this, &PageMain::onMessageDelete);
    QObject::connect(view, &StreamViewFrame::messageEdit, this, &PageMain::onMessageEdit);
    QObject::connect(view, &StreamViewFrame::messageForward, this, &PageMain::onMessageForward);
    QObject::connect(view, &StreamViewFrame::messageAction, this, &PageMain::onMessageAction);
    QObject::connect(mpUi->frameAddContact, &ClickableFrame::clicked, this, &PageMain::onAboutAddContact);
    QObject::connect(mpUi->frameCreateGroup, &ClickableFrame::clicked, this, &PageMain::onAboutCreateGroup);
    QObject::connect(mpUi->frameSyncDevices, &ClickableFrame::clicked, this, &PageMain::onAboutSyncDevices);
    QObject::connect(mpUi->tabSelector, &QTabWidget::currentChanged, this, &PageMain::onTabChanged);
    mSetUp = true;
}

void PageMain::selected(Group* pGroup, Contact* pContact, Device* pDevice)
{
    bool any = pGroup || pContact || pDevice;
    mpComposer->setSendEnabled(any);
    mpUi->center->setCurrentIndex(any ? kCenterStream : kCenterAbout);
    mpUi->streamFrame->openConversation(getMessageStore(), pGroup, pContact, pDevice, false);
    int tab = mpUi->tabSelector->currentIndex();
    if (tab == kTabTransfer)
        upateTransfers(pGroup, pContact, pDevice);
    else if (tab == kTabDebug)
        mpUi->tabSelector->setCurrentIndex(kTabStream);
    mReadMarker.start(kReadMarkerMs);
}

void PageMain::onContactSelected(Contact* pContact)
{
    selected(nullptr, pContact, nullptr);
}

void PageMain::onGroupSelected(Group* pGroup)
{
    selected(pGroup, nullptr, nullptr);
}

void PageMain::onDeviceSelected(Device* pDevice)
{
    selected(nullptr, nullptr, pDevice);
}

void PageMain::markMessagesRead()
{
    if (!mpSidebar || !mpMainWindow)
        return;
    TivenClientX* client = mpMainWindow->client();
    int tab = mpSidebar->currentTab();
    if (tab == Sidebar::kTabGroups && mpSidebar->currentGroup())
        client->markGroupMessagesRead(mpSidebar->currentGroup());
    else if (tab == Sidebar::kTabContacts && mpSidebar->currentContact())
        client->markContactMessagesRead(mpSidebar->currentContact());
    else if (tab == Sidebar::kTabDevices && mpSidebar->currentDevice())
        client->markDeviceMessagesRead(mpSidebar->currentDevice());
}

void PageMain::showConversation(Group* pGroup, Contact* pContact, Device* pDevice, bool reload)
{
    bool any = pGroup || pContact || pDevice;
    mpComposer->setSendEnabled(any);
    mpUi->center->setCurrentIndex(any ? kCenterStream : kCenterAbout);
    mpUi->streamFrame->openConversation(getMessageStore(), pGroup, pContact, pDevice, reload);
}

void PageMain::updateContact(Contact* pContact)
{
    if (mpSidebar)
        mpSidebar->updateContact(pContact);
}

void PageMain::updateContacts()
{
    if (mpSidebar)
        mpSidebar->updateContacts();
}

void PageMain::updateGroup(Group* pGroup)
{
    if (mpSidebar)
        mpSidebar->updateGroup(pGroup);
}

void PageMain::updateGroups()
{
    if (mpSidebar)
        mpSidebar->updateGroups();
}

void PageMain::updateDevices()
{
    if (mpSidebar)
        mpSidebar->updateDevices();
}

void PageMain::attachFile(const QString& path)
{
    mpComposer->attachFile(path);
}

// Appended at the end rather than re-set as a whole, so that a long run of
// transfer progress lines stays cheap; the block limit drops the oldest lines.
void PageMain::appendConsole(const QString& text)
{
    QPlainTextEdit* edit = mpUi->console;
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    edit->moveCursor(QTextCursor::End);
    edit->ensureCursorVisible();
}

bool PageMain::isSelectedOwner(Group* pGroup, Contact* pContact, Device* pDevice) const
{
    if (!mpSidebar)
        return false;
    switch (mpSidebar->currentTab()) {
    case Sidebar::kTabGroups:
        return pGroup && mpSidebar->currentGroup() == pGroup;
    case Sidebar::kTabContacts:
        return pContact && mpSidebar->currentContact() == pContact;
    case Sidebar::kTabDevices:
        return pDevice && mpSidebar->currentDevice() == pDevice;
    default:
        return false;
    }
}

namespace {
// No group has the id 0 (none is ever made with it): a message with people or
// own devices needs no look-up, which would ask the database each time.
Group* groupOf(const Message* m)
{
    return m->getGroupId() ? findGroup(m->getGroupId()) : nullptr;
}
} // namespace

void PageMain::addMessage(Message* m)
{
    if (!m || !mpSidebar)
        return;
    if (Group* g = groupOf(m)) {
        if (isSelectedOwner(g, nullptr, nullptr))
            mpUi->streamFrame->addMessage(m);
        mpSidebar->updateGroupSoon(g);
    } else if (Contact* c = findContactByUserId(m->getUserId())) {
        if (isSelectedOwner(nullptr, c, nullptr))
            mpUi->streamFrame->addMessage(m);
        mpSidebar->updateContactSoon(c);
    } else if (Device* d = findDevice(m->getClientId())) {
        if (isSelectedOwner(nullptr, nullptr, d))
            mpUi->streamFrame->addMessage(m);
        mpSidebar->updateDeviceSoon(d);
    }
}

void PageMain::updateMessage(Message* m)
{
    if (!m || !mpSidebar)
        return;
    bool inbound = m->isInbound();
    if (Group* g = groupOf(m)) {
        if (isSelectedOwner(g, nullptr, nullptr))
            mpUi->streamFrame->updateItem(m);
        if (inbound)
            mpSidebar->updateGroupSoon(g);
    } else if (Contact* c = findContactByUserId(m->getUserId())) {
        if (isSelectedOwner(nullptr, c, nullptr))
            mpUi->streamFrame->updateItem(m);
        if (inbound)
            mpSidebar->updateContactSoon(c);
    } else if (Device* d = findDevice(m->getClientId())) {
        if (isSelectedOwner(nullptr, nullptr, d))
            mpUi->streamFrame->updateItem(m);
        if (inbound)
            mpSidebar->updateDeviceSoon(d);
    }
}

bool PageMain::belongsToShown(TransferItem* t) const
{
    if (!t || !mpSidebar)
        return false;
    switch (t->getRange()) {
    case MessageRange::CONTACT:
        return mpSidebar->currentContact() && t->getContact() == mpSidebar->currentContact();
    case MessageRange::GROUP:
        return mpSidebar->currentGroup() && t->getGroup() == mpSidebar->currentGroup();
    case MessageRange::OWN_ACCOUNT:
        return mpSidebar->currentTab() == Sidebar::kTabDevices && mpSidebar->currentDevice();
    default:
        return false;
    }
}

void PageMain::rebuildTransfersForSelection()
{
    if (!mpSidebar)
        return;
    int tab = mpSidebar->currentTab();
    upateTransfers(tab == Sidebar::kTabGroups ? mpSidebar->currentGroup() : nullptr,
                   tab == Sidebar::kTabContacts ? mpSidebar->currentContact() : nullptr,
                   tab == Sidebar::kTabDevices ? mpSidebar->currentDevice() : nullptr);
}

void PageMain::transferItemChanged(TransferItem* t)
{
    if (!belongsToShown(t))
        return;
    if (Message* m = t->getMessage())
        mpUi->streamFrame->updateItem(m);
    // The list is rebuilt when its tab comes up; a hidden one need not follow
    // until the page is shown again.
    if (isVisible() && mpUi->center->currentIndex() == kCenterStream &&
        mpUi->tabSelector->currentIndex() == kTabTransfer)
        rebuildTransfersForSelection();
    else
        mTransfersStale = true;
}

void PageMain::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (mTransfersStale && mpUi->center->currentIndex() == kCenterStream &&
        mpUi->tabSelector->currentIndex() == kTabTransfer)
        rebuildTransfersForSelection();
}

void PageMain::transferItemProgress(TransferItem* t, float fProgress, int iBytesPerSecond)
{
    if (belongsToShown(t))
        mpUi->streamFrame->updateProgress(t, fProgress, iBytesPerSecond);
}

QString PageMain::transferStateName(int state)
{
    switch (state) {
    case TransferState::SEND_WAITING:
        return QStringLiteral("SEND_WAITING");
    case TransferState::SEND_CONNECTING:
        return QStringLiteral("SEND_CONNECTING");
    case TransferState::SEND_ACTIVE:
        return QStringLiteral("SEND_ACTIVE");
    case TransferState::SEND_SUCCESS:
        return QStringLiteral("SEND_SUCCESS");
    case TransferState::SEND_PAUSED:
        return QStringLiteral("SEND_PAUSED");
    case TransferState::SEND_ERROR:
        return QStringLiteral("SEND_ERROR");
    case TransferState::RECV_WAITING:
        return QStringLiteral("RECV_WAITING");
    case TransferState::RECV_CONNECTING:
        return QStringLiteral("RECV_CONNECTING");
    case TransferState::RECV_ACTIVE:
        return QStringLiteral("RECV_ACTIVE");
    case TransferState::RECV_SUCCESS:
        return QStringLiteral("RECV_SUCCESS");
    case TransferState::RECV_PAUSED:
        return QStringLiteral("RECV_PAUSED");
    case TransferState::RECV_ERROR:
        return QStringLiteral("RECV_ERROR");
    default:
        return QStringLiteral("<unknown>");
    }
}

void PageMain::upateTransfers(Group*, Contact* pContact, Device*)
{
    if (!mpTransferModel)
        return;
    mTransfersStale = false;
    mpTransferModel->removeRows(0, mpTransferModel->rowCount());
    if (!pContact || !mpMainWindow)
        return;
    std::vector<TransferItem*> items;
    mpMainWindow->client()->transferItemStore().loadForPeer(pContact, items);
    for (TransferItem* t : items) {
        if (!t->getContact()) {
            LogPrint::log("upateTransfers: TransferItem with missing Contact");
            continue;
        }
        QList<QStandardItem*> row;
        row << new QStandardItem(t->isInbound() ? QStringLiteral("IN") : QStringLiteral("OUT"));
        row << new QStandardItem(fileIconForExtension(QString::fromStdString(t->getFileLocation(false))), QString());
        auto* name = new QStandardItem(QString::fromStdString(t->getFileName()));
        name->setData(QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(t)), kTransferItemRole);
        row << name;
        row << new QStandardItem(transferStateName(t->getState()));
        row << new QStandardItem(QString::fromStdString(formatByteSize(int64_t(t->getFileSize(false)))));
        for (QStandardItem* cell : row)
            cell->setEditable(false);
        mpTransferModel->appendRow(row);
    }
}

void PageMain::openTransferItem(QModelIndex index)
{
    if (!mpTransferModel || !index.isValid() || !mpMainWindow)
        return;
    QModelIndex cell = mpTransferModel->index(index.row(), 2);
    auto* t = reinterpret_cast<TransferItem*>(cell.data(kTransferItemRole).value<quintptr>());
    if (!t)
        return;
    LogPrint::log("Open Transfer Item: %s", t->getFileLocation(true));
    mpMainWindow->app()->openFile(t);
}

void PageMain::onTransferItemClicked(TransferItem* t)
{
    if (!t || !mpMainWindow || t->isFileAvailable(false))
        return;
    if (!t->isInbound() || t->getState() == TransferState::RECV_SUCCESS) {
        QMessageBox box(mpMainWindow);
        box.setWindowTitle(tr("Open Missing File"));
        box.setText(tr("File is missing.\n\nShould it be redownloaded from another peer?"));
        QPushButton* yes = box.addButton(tr("Yes"), QMessageBox::AcceptRole);
        box.addButton(tr("No"), QMessageBox::RejectRole);
        Modal::exec(box);
        if (box.clickedButton() == yes)
            t->setState(TransferState::RECV_WAITING, true);
    }
    mpMainWindow->client()->transferQueue().resumeItem(t);
}

void PageMain::onTransferItemDoubleClicked(TransferItem* t)
{
    if (t && mpMainWindow)
        mpMainWindow->app()->openFile(t);
}

void PageMain::onTransferItemShow(TransferItem* t)
{
    if (t && mpMainWindow)
        mpMainWindow->app()->showFileInExplorer(QString::fromStdString(t->getFileLocation(true)));
}

void PageMain::onTransferItemStartDownload(TransferItem* t)
{
    if (t && mpMainWindow)
        mpMainWindow->client()->transferQueue().resumeItem(t);
}

void PageMain::onTransferItemPauseDownload(TransferItem* t)
{
    if (t && mpMainWindow)
        mpMainWindow->client()->transferQueue().pauseItem(t);
}

void PageMain::onMessageDelete(Message* m)
{
    if (!m || !mpMainWindow)
        return;
    Contact* c = findContactByUserId(m->getUserId());
    Device* d = findDevice(m->getClientId());
    Group* g = groupOf(m);
    bool shown = isSelectedOwner(g, c, d);
    if (shown)
        mpUi->streamFrame->removeMessage(m);
    mpMainWindow->client()->deleteMessage(m, true);
    if (shown)
        upateTransfers(g, c, d);
    // The conversation's row may have shown this message as its newest.
    if (g)
        updateGroup(g);
    else if (c)
        updateContact(c);
    else if (d)
        updateDevices();
}

void PageMain::onMessageEdit(Message* m)
{
    if (!m)
        return;
    uint32_t type = m->getType();
    if (type == MessageType::TEXT || type == MessageType::FILE || type == MessageType::IMAGE)
        mpComposer->setText(QString::fromStdString(m->getText()));
}

void PageMain::onMessageForward(Message* m)
{
    if (!m || !mpMainWindow || !mpSidebar)
        return;
    uint32_t type = m->getType();
    if (type != MessageType::TEXT && type != MessageType::FILE && type != MessageType::IMAGE &&
        type != MessageType::CONTACT_FORWARD)
        return;
    std::vector<Contact*> contacts;
    std::vector<Group*> groups;
    std::vector<Device*> devices;
    if (!mpMainWindow->showForwardMenu(contacts, groups, devices))
        return;
    if (!contacts.empty())
        mpSidebar->selectContact(contacts.front(), true);
    else if (!groups.empty())
        mpSidebar->selectGroup(groups.front(), true);
    else if (!devices.empty())
        mpSidebar->selectDevice(devices.front(), true);
    mpComposer->setText(QString::fromStdString(m->getText()));
    if (TransferItem* t = m->getTransferItem())
        if (t->isFileAvailable(false))
            mpComposer->attachFile(QString::fromStdString(t->getFileLocation(true)));
    if (type == MessageType::CONTACT_FORWARD) {
        ContactData card;
        if (m->getContactData(card))
            if (Contact* c =
                    mpMainWindow->client()->database().contactStore().loadByAddress(card.getFirstText(), false))
                mpComposer->attachContact(c);
    }
}

void PageMain::onMessageAction(Message* m)
{
    if (!m || !mpMainWindow || m->getType() != MessageType::CONTACT_FORWARD)
        return;
    ContactData card;
    // A card comes from a peer: its address gets the checks of a typed one.
    if (m->getContactData(card)) {
        std::string address = card.getFirstText();
        if (mpMainWindow->app()->addContact(QString::fromStdString(address)))
            mpMainWindow->refreshContacts();
    }
}

void PageMain::slotToggleDebug()
{
    setDebugVisible(!mDebugVisible);
}

void PageMain::setDebugVisible(bool visible)
{
    mDebugVisible = visible;
    mpUi->tabSelector->tabBar()->setVisible(visible);
}

void PageMain::onAboutAddContact()
{
    if (mpMainWindow)
        mpMainWindow->showInviteContactDialog();
}

void PageMain::onAboutCreateGroup()
{
    if (mpMainWindow)
        mpMainWindow->showGroupCreateDialog();
}

void PageMain::onAboutSyncDevices()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + MainWindow::webHost() + QStringLiteral("/devices")));
}

void PageMain::onTabChanged(int index)
{
    if (index == kTabTransfer)
        rebuildTransfersForSelection();
}
