#pragma once

#include "sidebar/Sidebar.h"

#include <QFrame>
#include <QModelIndex>
#include <QShortcut>
#include <QTimer>

#include <memory>

class MainWindow;
class ComposeMessage;
class StreamViewFrame;
class Contact;
class Device;
class Group;
class Message;
class TransferItem;
class QPlainTextEdit;
class QStackedWidget;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace Ui {
class PageMain;
}

// The main page: the sidebar on the left; on the right the conversation of
// the selected entry with its composer, or the introduction while nothing is
// selected. Ctrl+D shows the tab bar leading to the transfer list and the
// console.
class PageMain : public QFrame, public Sidebar::Listener {
    Q_OBJECT
    Q_INTERFACES(Sidebar::Listener)
public:
    static constexpr int kTabStream = 0;
    static constexpr int kTabTransfer = 1;
    static constexpr int kTabDebug = 2;
    static constexpr int kCenterStream = 0;
    static constexpr int kCenterAbout = 1;
    // The console keeps this many lines; older ones go.
    static constexpr int kConsoleMaxBlocks = 5000;
    static constexpr int kReadMarkerMs = 500;
    // Role of the item pointer in the transfer table's file column.
    static constexpr int kTransferItemRole = 257;

    explicit PageMain(QWidget* parent);
    ~PageMain() override;

    void setup(MainWindow* pMainWindow);
    bool isSetUp() const { return mSetUp; }

    // Sidebar::Listener
    void onContactSelected(Contact* pContact) override;
    void onGroupSelected(Group* pGroup) override;
    void onDeviceSelected(Device* pDevice) override;

    void showConversation(Group* pGroup, Contact* pContact, Device* pDevice, bool reload);
    void updateContact(Contact* pContact);
    void updateContacts();
    void updateGroup(Group* pGroup);
    void updateGroups();
    void updateDevices();
    void attachFile(const QString& path);
    void appendConsole(const QString& text);
    void addMessage(Message* pMessage);
    void updateMessage(Message* pMessage);
    void transferItemChanged(TransferItem* pItem);
    void transferItemProgress(TransferItem* pItem, float fProgress, int iBytesPerSecond);
    void upateTransfers(Group* pGroup, Contact* pContact, Device* pDevice);
    void setDebugVisible(bool visible);
    bool isDebugVisible() const { return mDebugVisible; }

    Sidebar* sidebar() const { return mpSidebar; }
    ComposeMessage* composer() const { return mpComposer; }
    StreamViewFrame* streamView() const;
    QStackedWidget* center() const;
    QTabWidget* tabSelector() const;
    QTableView* transferTable() const;
    QPlainTextEdit* console() const;
    QStandardItemModel* transferModel() const { return mpTransferModel; }
    const QTimer& readMarkerTimer() const { return mReadMarker; }

    static QString transferStateName(int state);

public Q_SLOTS:
    void markMessagesRead();
    void openTransferItem(QModelIndex index);
    void onTransferItemClicked(TransferItem* pItem);
    void onTransferItemDoubleClicked(TransferItem* pItem);
    void onTransferItemShow(TransferItem* pItem);
    void onTransferItemStartDownload(TransferItem* pItem);
    void onTransferItemPauseDownload(TransferItem* pItem);
    void onMessageDelete(Message* pMessage);
    void onMessageEdit(Message* pMessage);
    void onMessageForward(Message* pMessage);
    void onMessageAction(Message* pMessage);
    void slotToggleDebug();
    void onAboutAddContact();
    void onAboutCreateGroup();
    void onAboutSyncDevices();
    void onTabChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selected(Group* pGroup, Contact* pContact, Device* pDevice);
    bool belongsToShown(TransferItem* pItem) const;
    void rebuildTransfersForSelection();
    bool isSelectedOwner(Group* pGroup, Contact* pContact, Device* pDevice) const;

    std::unique_ptr<Ui::PageMain> mpUi;
    MainWindow* mpMainWindow = nullptr;
    Sidebar* mpSidebar = nullptr;
    ComposeMessage* mpComposer = nullptr;
    QStandardItemModel* mpTransferModel = nullptr;
    QTimer mReadMarker;
    QShortcut mDebugShortcut;
    bool mSetUp = false;
    bool mDebugVisible = false;
    // A transfer changed while the list was not on screen.
    bool mTransfersStale = false;
};
