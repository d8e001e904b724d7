#pragma once

#include "dialogs/DialogWindow.h"
#include "dialogs/GroupMembersModel.h"

#include <cstdint>
#include <string>
#include <vector>

class Contact;
class Group;
class MainWindow;
class QQuickItem;

// The edit modes of the details page, for QML.
class GroupDetailsDialogEnums : public QObject {
    Q_OBJECT
public:
    enum EditModeEnum { EditModeNone = 0, EditModeAddMembers = 1, EditModeRemoveMembers = 2 };
    Q_ENUM(EditModeEnum)
};

// Creation of a group and, for an existing group, its details: name, picture,
// members and the actions on the group. What the page offers follows the
// user's rights; every action checks them again before it acts.
class GroupDetailsDialog : public DialogWindow {
    Q_OBJECT
public:
    explicit GroupDetailsDialog(MainWindow* pMainWindow);

    bool showCreate();
    bool showGroup(Group* pGroup);
    // The parts of showCreate and showGroup before the modal run.
    bool prepareCreate();
    bool prepareGroup(Group* pGroup);
    void showDetailsPage(QQuickItem* pPage);
    void updateMembersList(bool bAddMode);
    void setImage(const QImage& image);

    int state() const { return mState; }
    Group* group() const { return mpGroup; }
    QQuickItem* detailsPage() const { return mpPage; }
    GroupMembersModel& membersModel() { return mGroupMembersModel; }

protected:
    void showPickedPicture(const QImage& image) override { setImage(image); }

private Q_SLOTS:
    void onDialogButton(int iButton);
    void onPickImage();
    void onAddToGroupFromContacts();
    void onInviteToGroupByEmail();
    void onAdminMembers();
    void onMembersList(int index, bool selected);
    void onMembersListAction(int index);
    void onDeleteMessages();
    void onLeaveGroup();
    void onGroupUpdate(Group* pGroup);
    void onGroupCreated(Group* pGroup);
    void onContactUpdate(Contact* pContact);

private:
    bool mayAdminister() const;
    bool mayRemoveMembers() const;
    void updateRights();
    void setEditMode(int mode);
    void backToDetails();
    std::vector<std::string> memberAddresses() const;
    void refillRemovingMembers();

    MainWindow* mpMainWindow;
    Group* mpGroup = nullptr;
    GroupMembersModel mGroupMembersModel;
    int mState = -1;
    // The name asked for, valid only while mCreatePending: any name, "unset"
    // included, may be a real group's.
    std::string mCreateGroupName;
    bool mCreatePending = false;
    QQuickItem* mpPage = nullptr;
    bool mUpdatesConnected = false;
};
