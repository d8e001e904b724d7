#pragma once

#include <QFrame>

class MainWindow;
class Contact;
class Device;
class Group;

// The contact, group and device lists beside the conversation. This holds
// the interface the main page uses; the lists themselves come later.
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

    void init(MainWindow* pOwner, Listener* pListener);
    void selectContact(Contact* pContact, bool switchTab);
    void selectGroup(Group* pGroup, bool switchTab);
    void selectDevice(Device* pDevice, bool switchTab);
    void updateContact(Contact* pContact);
    void updateGroup(Group* pGroup);
    void updateDevice(Device* pDevice);
    void updateContacts();
    void updateGroups();
    void updateDevices();

    int currentTab() const { return mCurrentTab; }
    Contact* currentContact() const { return mpCurrentContact; }
    Group* currentGroup() const { return mpCurrentGroup; }
    Device* currentDevice() const { return mpCurrentDevice; }

private:
    MainWindow* mpOwner = nullptr;
    Listener* mpListener = nullptr;
    int mCurrentTab = kTabContacts;
    Contact* mpCurrentContact = nullptr;
    Group* mpCurrentGroup = nullptr;
    Device* mpCurrentDevice = nullptr;
};

Q_DECLARE_INTERFACE(Sidebar::Listener, "Sidebar::Listener")
