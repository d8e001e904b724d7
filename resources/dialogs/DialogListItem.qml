import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

Rectangle {
    id: listItem
    width: listMembers.width
    height: childrenRect.height
    color: selected ? DialogStyle.selectionColor : "transparent"
    border.width: 1
    border.color: "white"

    MouseArea {
        anchors.fill: parent
        onClicked: {
            listMembers.currentIndex = index
            listMembers.forceActiveFocus()
        }
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        spacing: 5

        CheckBox {
            objectName: "memberCheck"
            checked: selected
            Layout.leftMargin: -5
            visible: listMembers.selectMode
            enabled: !immutable
            onClicked: listMembers.onItemChecked(index, checked)
        }
        Image {
            source: image
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            sourceSize.width: 64
            sourceSize.height: 64
            fillMode: Image.PreserveAspectFit
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "memberName"
                Layout.fillWidth: true
                text: name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.Medium
                color: selected ? DialogStyle.selectionTextColor : DialogStyle.textColor
            }
            Label {
                objectName: "memberSubTitle"
                Layout.fillWidth: true
                text: subTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: selected ? DialogStyle.selectionTextColor
                                : Qt.rgba(DialogStyle.textColor.r, DialogStyle.textColor.g, DialogStyle.textColor.b, 0.5)
            }
        }
        Rectangle {
            color: "transparent"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.rightMargin: 15
            visible: addContactOption
            Image {
                anchors.fill: parent
                source: "qrc:/images/icon_contact_add.png"
                fillMode: Image.PreserveAspectFit
            }
            MouseArea {
                anchors.fill: parent
                onClicked: listMembers.onItemActionClicked(index)
            }
        }
    }
}
