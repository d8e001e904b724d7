import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

DialogPage {
    id: profileDialog

    property alias address: inputAddress.text
    property alias name: inputName.text
    property alias sendUpdate: checkSendUpdate.checked

    signal signalPickPhoto()

    maxWidth: 660
    maxHeight: 460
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
                Layout.minimumWidth: 200
                Layout.minimumHeight: 200
                fillMode: Image.PreserveAspectFit
                verticalAlignment: Image.AlignTop
                source: "qrc:/images/avatar_contact_large.png"

                MouseArea {
                    anchors.fill: parent
                    onClicked: profileDialog.signalPickPhoto()
                }
                Image {
                    source: "qrc:/images/button_edit.png"
                    width: 28
                    height: 28
                    sourceSize.width: 56
                    sourceSize.height: 56
                    x: (photo.width - photo.paintedWidth) / 2 + photo.paintedWidth - 28 - 8
                    y: photo.paintedHeight - 28 - 8
                }
            }

            Column {
                Layout.preferredWidth: 210
                Layout.alignment: Qt.AlignTop
                spacing: 5

                DialogLabel { text: qsTr("Orv Address") }
                DialogTextInput {
                    id: inputAddress
                    objectName: "inputAddress"
                    width: parent.width
                    enabled: false
                    font.weight: Font.DemiBold
                }
                Item { width: 1; height: 10 }
                DialogLabel { text: qsTr("Name") }
                DialogTextInput {
                    id: inputName
                    objectName: "inputName"
                    width: parent.width
                }
            }
        }

        CheckBox {
            id: checkSendUpdate
            objectName: "checkSendUpdate"
            text: qsTr("Send profile changes to all my contacts")
            indicator.width: 18
            indicator.height: 18
        }
    }
}
