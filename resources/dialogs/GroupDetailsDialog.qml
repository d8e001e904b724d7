import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3
import GroupDetailsDialogEnums 1.0

DialogPage {
    id: groupDetailsDialog

    property alias name: inputName.text
    property int groupType: 0
    property bool havePermission: false
    property string groupTypeDescription: ""
    property alias groupMembersModel: listMembers.model
    property int editMode: GroupDetailsDialog.EditModeNone

    signal signalPickImage()
    signal signalAddToGroupFromContacts()
    signal signalInviteToGroupByEmail()
    signal signalAdminMembers()
    signal signalDeleteMessages()
    signal signalLeaveGroup()
    signal signalMemberList(int index, bool selected)
    signal signalMemberListAction(int index)

    // The buttons follow the rights and the mode through bindings, so a
    // change of rights while the page is shown takes effect too.
    function setEditMode(mode) {
        editMode = mode
        listMembers.currentIndex = -1
        listMembers.selectMode = editMode !== GroupDetailsDialog.EditModeNone
    }

    minWidth: 590
    minHeight: 490
    maxWidth: 700
    maxHeight: 800
    resizable: true

    Component.onCompleted: listMembers.forceActiveFocus()

    RowLayout {
        anchors.fill: parent
        spacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 5

            DialogLabel { text: qsTr("Name") }
            DialogTextInput {
                id: inputName
                objectName: "inputName"
                Layout.fillWidth: true
                enabled: groupDetailsDialog.havePermission
            }

            Image {
                id: image
                objectName: "image"
                Layout.fillWidth: true
                Layout.fillHeight: true
                fillMode: Image.PreserveAspectFit
                verticalAlignment: Image.AlignTop
                source: "qrc:/images/avatar_group_large.png"

                MouseArea {
                    anchors.fill: parent
                    visible: groupDetailsDialog.havePermission
                    enabled: groupDetailsDialog.havePermission
                    onClicked: groupDetailsDialog.signalPickImage()
                }
                Image {
                    objectName: "editBadge"
                    visible: groupDetailsDialog.havePermission
                    source: "qrc:/images/button_edit.png"
                    width: 28
                    height: 28
                    sourceSize.width: 56
                    sourceSize.height: 56
                    x: (image.width - image.paintedWidth) / 2 + image.paintedWidth - 28 - 8
                    y: image.paintedHeight - 28 - 8
                }
            }

            Rectangle {
                objectName: "typeBox"
                Layout.fillWidth: true
                // Grows with a description that needs more lines than the box has.
                Layout.preferredHeight: Math.max(70, typeRow.implicitHeight + 10)
                border.width: 0
                color: groupDetailsDialog.havePermission ? "#e0fee0" : "#fefee0"

                RowLayout {
                    id: typeRow
                    anchors.fill: parent
                    anchors.margins: 5
                    spacing: 5
                    Image {
                        source: groupDetailsDialog.groupType === 0 ? "qrc:/images/icon_group_open.png"
                                                                   : "qrc:/images/icon_group_closed.png"
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        sourceSize.width: 64
                        sourceSize.height: 64
                    }
                    Text {
                        objectName: "typeDescription"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        color: "#4a4a4a"
                        wrapMode: Text.WordWrap
                        // Only <b> from the dialog itself; names in it arrive escaped.
                        textFormat: Text.StyledText
                        text: groupDetailsDialog.groupTypeDescription
                    }
                }
            }

            DialogFlatButton {
                objectName: "buttonDeleteMessages"
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: qsTr("Delete Messages")
                icon.source: "qrc:/images/action_icon_delete.png"
                onClicked: groupDetailsDialog.signalDeleteMessages()
            }
            DialogFlatButton {
                objectName: "buttonLeaveGroup"
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: qsTr("Leave Group")
                icon.source: "qrc:/images/action_icon_exit.png"
                onClicked: groupDetailsDialog.signalLeaveGroup()
            }
        }

        ColumnLayout {
            Layout.minimumWidth: 280
            Layout.preferredWidth: 280
            Layout.maximumWidth: 280
            Layout.fillHeight: true
            spacing: 5

            DialogLabel {
                id: labelMembers
                objectName: "labelMembers"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: groupDetailsDialog.editMode === GroupDetailsDialog.EditModeAddMembers
                      ? qsTr("Select contacts to be added to the group")
                      : groupDetailsDialog.editMode === GroupDetailsDialog.EditModeRemoveMembers
                        ? qsTr("Deselect the members to be removed from the group")
                        : qsTr("Group Members")
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: "white"
                border.width: 1
                border.color: listMembers.activeFocus ? DialogStyle.frameBorderFocusColor : DialogStyle.frameBorderColor

                ListView {
                    id: listMembers
                    objectName: "listMembers"
                    anchors.fill: parent
                    anchors.margins: 1
                    property bool selectMode: false
                    function onItemChecked(index, checked) {
                        groupDetailsDialog.signalMemberList(index, checked)
                    }
                    function onItemActionClicked(index) {
                        groupDetailsDialog.signalMemberListAction(index)
                    }
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    currentIndex: -1
                    highlight: Rectangle { width: listMembers.width; color: DialogStyle.hoverColor }
                    highlightMoveDuration: 0
                    highlightMoveVelocity: -1
                    onCurrentIndexChanged: console.log(currentIndex + " selected")
                    delegate: DialogListItem {}
                    section.property: "name"
                    section.criteria: ViewSection.FirstCharacter
                    section.delegate: Item {
                        width: listMembers.width
                        height: 25
                        Text {
                            anchors.fill: parent
                            anchors.margins: 5
                            verticalAlignment: Text.AlignVCenter
                            text: section.toUpperCase()
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: "#a0a0a0"
                        }
                    }
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AlwaysOn
                        contentItem: Rectangle {
                            implicitWidth: 8
                            radius: width / 2
                            visible: listMembers.contentHeight > listMembers.height
                            color: parent && parent.pressed ? DialogStyle.scrollbarActiveColor : DialogStyle.scrollbarColor
                        }
                    }
                }
            }

            Button {
                id: buttonAddFromContacts
                objectName: "buttonAddFromContacts"
                // Icon and text from the left, as the flat buttons beside them.
                Binding { target: buttonAddFromContacts.contentItem; property: "alignment"; value: Qt.AlignLeft | Qt.AlignVCenter }
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: qsTr("Add from Contacts")
                icon.source: "qrc:/images/icon_button_contacts.png"
                icon.width: 24
                icon.height: 24
                icon.color: "transparent"
                display: AbstractButton.TextBesideIcon
                visible: groupDetailsDialog.havePermission && groupDetailsDialog.editMode === GroupDetailsDialog.EditModeNone
                onClicked: groupDetailsDialog.signalAddToGroupFromContacts()
            }
            Button {
                id: buttonInviteByEmail
                objectName: "buttonInviteByEmail"
                // Icon and text from the left, as the flat buttons beside them.
                Binding { target: buttonInviteByEmail.contentItem; property: "alignment"; value: Qt.AlignLeft | Qt.AlignVCenter }
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: qsTr("Invite by Email")
                icon.source: "qrc:/images/icon_button_email.png"
                icon.width: 24
                icon.height: 24
                icon.color: "transparent"
                visible: groupDetailsDialog.havePermission && groupDetailsDialog.editMode === GroupDetailsDialog.EditModeNone
                onClicked: groupDetailsDialog.signalInviteToGroupByEmail()
            }
            Button {
                id: buttonRemoveMembers
                objectName: "buttonRemoveMembers"
                // Icon and text from the left, as the flat buttons beside them.
                Binding { target: buttonRemoveMembers.contentItem; property: "alignment"; value: Qt.AlignLeft | Qt.AlignVCenter }
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: qsTr("Manage Members")
                icon.source: "qrc:/images/icon_contact_remove.png"
                icon.width: 24
                icon.height: 24
                icon.color: "transparent"
                visible: groupDetailsDialog.havePermission && groupDetailsDialog.groupType === 1
                         && groupDetailsDialog.editMode === GroupDetailsDialog.EditModeNone
                onClicked: groupDetailsDialog.signalAdminMembers()
            }
        }
    }
}
