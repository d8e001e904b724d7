import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

DialogPage {
    id: groupCreateDialog

    property alias groupName: inputName.text
    property int groupType: -1

    function setBusy(busy) {
        busyIndicator.opacity = 1
        busyIndicator.running = busy
    }

    minWidth: 320
    minHeight: 340
    maxWidth: 480
    maxHeight: 480
    resizable: true
    aButtons: [qsTr("Create Group"), qsTr("Cancel")]

    onDisplayed: focusTimer.restart()

    Timer {
        id: focusTimer
        interval: 200
        repeat: false
        onTriggered: inputName.forceActiveFocus()
    }

    RowLayout {
        anchors.fill: parent

        ColumnLayout {
            id: column
            spacing: 10
            Layout.maximumWidth: 300
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter

            DialogLabel { text: qsTr("Group Name") }
            DialogTextInput {
                id: inputName
                objectName: "inputName"
                Layout.fillWidth: true
                placeholderText: qsTr("Please enter a name")
            }
            DialogLabel {
                text: qsTr("Please select the group type")
                Layout.topMargin: 10
            }

            Repeater {
                model: [
                    { value: 0, icon: "qrc:/images/icon_group_open.png", title: qsTr("Open Group"),
                      description: qsTr("Self organizing group every member can invite new members. No members can be removed.") },
                    { value: 1, icon: "qrc:/images/icon_group_closed.png", title: qsTr("Administrated Group"),
                      description: qsTr("Only you can invite members to the group and you are allowed to force members off the group.") }
                ]
                delegate: Rectangle {
                    objectName: "groupType" + modelData.value
                    Layout.fillWidth: true
                    // Grows with a description that needs more lines than the box has.
                    Layout.preferredHeight: Math.max(80, boxRow.implicitHeight + 10)
                    border.width: 1
                    color: groupCreateDialog.groupType === modelData.value ? DialogStyle.selectionColorLight : "#00000000"
                    border.color: groupCreateDialog.groupType === modelData.value ? DialogStyle.selectionColor : "#e0e0e0"

                    RowLayout {
                        id: boxRow
                        anchors.fill: parent
                        anchors.margins: 5
                        spacing: 5
                        Image {
                            source: modelData.icon
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            sourceSize.width: 64
                            sourceSize.height: 64
                            smooth: true
                        }
                        Column {
                            Layout.fillWidth: true
                            Text {
                                width: parent.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: "#4a4a4a"
                            }
                            Text {
                                width: parent.width
                                text: modelData.description
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: "#4a4a4a"
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: groupCreateDialog.groupType = modelData.value
                    }
                }
            }

            BusyIndicator {
                id: busyIndicator
                objectName: "busyIndicator"
                Layout.alignment: Qt.AlignHCenter
                opacity: 0
                running: false
            }
        }
    }
}
