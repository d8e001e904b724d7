import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

DialogPage {
    id: contactDetailsDialog

    property alias address: labelAddress.text
    property alias name: labelName.text
    property alias keyFingerprint: labelFingerprint.text

    signal signalDeleteMessages()
    signal signalDeleteContact()

    aButtons: [qsTr("OK")]
    maxWidth: 600
    maxHeight: 560
    resizable: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 20

            Image {
                id: photo
                objectName: "photo"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                Layout.minimumWidth: 240
                Layout.minimumHeight: 240
                verticalAlignment: Image.AlignTop
                fillMode: Image.PreserveAspectFit
                source: "qrc:/images/avatar_contact_large.png"
            }

            Column {
                width: 200
                Layout.preferredWidth: 200
                spacing: 5
                Layout.alignment: Qt.AlignTop

                DialogLabel { text: qsTr("Name") }
                DialogLabel {
                    id: labelName
                    objectName: "labelName"
                    width: parent.width
                    padding: 5
                    color: "#444"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Control { height: 10 }
                DialogLabel { text: qsTr("Orv Address") }
                DialogLabel {
                    id: labelAddress
                    objectName: "labelAddress"
                    width: parent.width
                    padding: 5
                    color: "#444"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    wrapMode: Text.WrapAnywhere
                }
                Control { height: 10 }
                DialogLabel { text: qsTr("Encryption Key Fingerprint") }
                DialogLabel {
                    id: labelFingerprint
                    objectName: "labelFingerprint"
                    padding: 5
                    color: "#444"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    text: "00:00:00:00:00:00:00:00\n00:00:00:00:00:00:00:00"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 5
            Layout.minimumHeight: 40
            Layout.preferredHeight: noteText.implicitHeight
            color: "#fefee0"
            border.width: 1
            border.color: "#e0e0e0"

            // Placed by hand: a wrapping text inside a nested layout makes
            // the layouts rearrange each other without end.
            Image {
                id: noteLock
                x: 15
                width: 30
                height: 30
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/images/lock_small.png"
                smooth: true
            }
            Text {
                id: noteText
                x: noteLock.x + noteLock.width + 5
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
                padding: 5
                color: "#4a4a4a"
                wrapMode: Text.WordWrap
                text: qsTr("The communication is secured with end-to-end encryption.\nThe identity of the communication partner can be validated by matching the key fingerprint.")
            }
        }

        DialogFlatButton {
            text: qsTr("Delete Messages")
            icon.source: "qrc:/images/action_icon_delete.png"
            onClicked: contactDetailsDialog.signalDeleteMessages()
        }
        DialogFlatButton {
            text: qsTr("Delete Contact")
            icon.source: "qrc:/images/action_icon_close.png"
            onClicked: contactDetailsDialog.signalDeleteContact()
        }
    }
}
