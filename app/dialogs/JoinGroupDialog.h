#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class MainWindow;
class QAbstractButton;

namespace Ui {
class JoinGroupDialog;
}

// An invitation to a group: join it, decline it, or leave it for later.
class JoinGroupDialog : public QDialog {
    Q_OBJECT
public:
    explicit JoinGroupDialog(QWidget* parent);
    ~JoinGroupDialog() override;

    void showInvitation(MainWindow* owner, const QString& groupName, const QString& anchorAddress,
                        const QString& invitationId, uint64_t groupId);

public Q_SLOTS:
    void onButtonClicked(QAbstractButton* button);

private:
    std::unique_ptr<Ui::JoinGroupDialog> mpUi;
    MainWindow* mpOwner = nullptr;
    QString mGroupName;
    QString mAnchorAddress;
    QString mInvitationId;
    uint64_t mGroupId = 0;
};
