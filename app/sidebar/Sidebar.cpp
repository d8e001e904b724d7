#include "sidebar/Sidebar.h"

#include "log/LogPrint.h"

Sidebar::Sidebar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Sidebar"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setMinimumSize(288, 300);
    setMaximumWidth(400);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
}

void Sidebar::init(MainWindow* pOwner, Listener* pListener)
{
    mpOwner = pOwner;
    mpListener = pListener;
}

void Sidebar::selectContact(Contact* pContact, bool switchTab)
{
    if (switchTab)
        mCurrentTab = kTabContacts;
    mpCurrentContact = pContact;
    if (mpListener)
        mpListener->onContactSelected(pContact);
}

void Sidebar::selectGroup(Group* pGroup, bool switchTab)
{
    if (switchTab)
        mCurrentTab = kTabGroups;
    mpCurrentGroup = pGroup;
    if (mpListener)
        mpListener->onGroupSelected(pGroup);
}

void Sidebar::selectDevice(Device* pDevice, bool switchTab)
{
    if (switchTab)
        mCurrentTab = kTabDevices;
    mpCurrentDevice = pDevice;
    if (mpListener)
        mpListener->onDeviceSelected(pDevice);
}

void Sidebar::updateContact(Contact*)
{
    LogPrint::log("Sidebar: updateContact: lists not built yet");
}

void Sidebar::updateGroup(Group*)
{
    LogPrint::log("Sidebar: updateGroup: lists not built yet");
}

void Sidebar::updateDevice(Device*)
{
    LogPrint::log("Sidebar: updateDevice: lists not built yet");
}

void Sidebar::updateContacts()
{
    LogPrint::log("Sidebar: updateContacts: lists not built yet");
}

void Sidebar::updateGroups()
{
    LogPrint::log("Sidebar: updateGroups: lists not built yet");
}

void Sidebar::updateDevices()
{
    LogPrint::log("Sidebar: updateDevices: lists not built yet");
}
