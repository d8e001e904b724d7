#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "sidebar/Sidebar.h"

#include <functional>
#include <future>
#include <memory>
#include <vector>

class OrvApp;
class PageWelcome;
class PageMain;
class TivenClientX;
class Contact;
class Device;
class Group;
class Message;
class TransferItem;
class QAction;
class QImage;
class QMenu;
class QUrl;
class QMimeData;

namespace Ui {
class MainWindow;
}

// The program's one top-level window: the welcome page until an account exists
// on this device, the main page from then on. Client reports reach it through
// the application's queued signals only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr unsigned kBuildNumber = 913;

    explicit MainWindow(OrvApp* app);
    ~MainWindow() override;

    // Page switching; the window never goes back to the welcome page.
    void showWelcomePage();
    void showMainPage();
    // The main page's widgets alone, before the account is read.
    void makeMainPage();
    // What the main page's contacts list shows, read ahead on another thread.
    void takeContactsRead(std::future<Sidebar::ContactsRead> read);
    // Puts "Waiting for Confirmation..." back on the welcome page while it is shown.
    void resetWelcomeStatus();
    // A registration (or device join) that failed: the welcome page says so
    // and gives its controls back.
    void welcomeFailed(bool deviceJoin);

    void updateConnectionIcon();
    void updateWindowTitle();

    // Messages sent, received or changed, as the application reports them.
    void addMessage(Message* pMessage);
    void updateMessage(Message* pMessage);

    TivenClientX* client();
    OrvApp* app() const { return mpApp; }

    // Without a tray, closing the window must not hide it beyond reach. The
    // application says whether its tray icon exists; until then the desktop's
    // answer counts.
    void setTrayAvailable(bool available);
    bool trayAvailable() const { return mTrayAvailable; }

    // Whichever page is shown; null while it is not.
    PageWelcome* welcomePage() const { return mpPageWelcome; }
    PageMain* mainPage() const { return mpPageMain; }
    // The tool bar's connection indicator and menu button (null before the main page).
    QAction* connectionAction() const { return mpConnectAction; }
    QAction* menuAction() const { return mpMenuAction; }
    bool versionQueryPending() const { return mVersionQueryPending; }

    // Sending to the conversation selected in the sidebar, and what the
    // composer gets attached. A send that is refused before anything goes out
    // tells the user why and sends nothing.
    struct SendResult {
        // Whether any message was created.
        bool any = false;
        // Whether the text went out (with a file or on its own); true for an
        // empty text.
        bool textSent = false;
        // The files whose messages were created, in list order.
        QStringList sentFiles;
    };
    bool sendTextMessage(const QString& text);
    SendResult sendFileMessage(const QString& text, const QStringList& files);
    bool sendContactMessage(const QString& text, Contact* pContact);
    SendResult sendMessage(const QString& text, const QStringList* files, const std::vector<Contact*>* contacts);
    // Whether the sidebar has a conversation selected on its current tab.
    bool hasConversation() const;
    bool showForwardMenu(std::vector<Contact*>& contacts, std::vector<Group*>& groups, std::vector<Device*>& devices);
    void attachFile(const QString& path);
    bool attachMimeData(const QMimeData* data);
    void attachContact(Contact* pContact);
    // Stores the picture as a new PNG file in the images transfer folder; an
    // existing file is never replaced. The absolute path, or empty on failure.
    QString saveScreenshot(QImage* image, const QString& baseName, bool withTime);
    void showScreenshotDialog();
    // Test hook: picks the forward menu's entry instead of a user (null dismisses).
    using MenuChooser = std::function<QAction*(QMenu&)>;
    static void setForwardMenuChooser(MenuChooser chooser);
    static QString deviceIconPath(int clientType, int clientOs);

    // The product's web host (a setting of the build).
    static QString webHost();

Q_SIGNALS:
    void signalGroupCreated(Group* pGroup);

public Q_SLOTS:
    void continueWelcome();
    void writeConsole(QString message);
    void connect();
    void showMenu();
    void menuAbout();
    void menuOptions();
    void menuMyProfile();
    void menuCheckUpdate();
    void processCmdUrl();
    void processCmdUrlPreRegister();
    void slotConnectionStateChanged();
    void slotConnectionError(int iErrorCode);
    void slotDeviceJoinRequest(Device* pDevice);
    void slotNewClientVersionAvailable(int iVersion);
    void slotContactRequest(Contact* pContact);
    void slotContactRequestAck(Contact* pContact);
    void slotContactUpdate(Contact* pContact);
    void slotDeviceUpdate(Device* pDevice);
    void slotGroupCreated(Group* pGroup);
    void slotGroupInvitationCreated(Group* pGroup, QString invitationToken);
    void slotGroupInvitation(QString groupName, QString anchorUser, qulonglong groupId, QString invitationId);
    void slotGroupInvitationInvalid(QString invitationId, int iReason);
    void slotGroupUpdate(Group* pGroup);
    void slotTransferItemChange(TransferItem* pItem);
    void slotTransferItemProgress(TransferItem* pItem, float fProgress, int iBytesPerSecond);
    // Nothing received can be stored until disk space is freed (or it can again).
    void slotStorageFull(bool full);
    // A clicked tray balloon: the conversation of the message with that item id.
    void openConversationById(qulonglong itemId);

public:
    // Dialogs and confirmations about contacts, groups and own devices.
    void showAddContactDialog(const QString& address);
    void refreshContacts();
    void deleteContactMessages(Contact* pContact);
    void deleteGroupMessages(Group* pGroup);
    bool sendGroupInvitationEmail(Group* pGroup);
    // The mail of a group invitation, as handed to the desktop.
    static QUrl groupInvitationMailUrl(const QString& groupName, const QString& ownAddress, const QString& token);
    // Where links to the desktop go; tests put their own opener in place.
    static void setUrlOpenerForTest(std::function<void(const QUrl&)> opener);
    static void openUrl(const QUrl& url);

    // What the sidebar asks of the window.
    void showInviteContactDialog();
    void showGroupCreateDialog();
    void showContactRequestDialog(Contact* pContact);
    void showJoinGroupDialog(Group* pGroup);
    void showGroupDetails(Group* pGroup);
    bool deleteContact(Contact* pContact);
    bool leaveGroup(Group* pGroup);
    void detachDevice(Device* pDevice);

    // True when an update was offered (after its dialog closed); a failed
    // check leaves its reason in `failure`, which stays empty for no offer.
    bool checkForUpdate(QString* failure = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool mainPageReady() const;

    PageWelcome* mpPageWelcome = nullptr;
    PageMain* mpPageMain = nullptr;
    std::future<Sidebar::ContactsRead> mContactsRead;
    std::unique_ptr<Ui::MainWindow> mpUi;
    QAction* mpConnectAction = nullptr;
    QAction* mpMenuAction = nullptr;
    bool mVersionQueryPending = true;
    bool mStorageFull = false;
    OrvApp* mpApp;
    Group* mpInvitationGroup = nullptr;
    bool mTrayAvailable;
};
