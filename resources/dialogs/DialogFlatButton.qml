import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

Button {
    id: control
    flat: true
    Layout.minimumWidth: 80
    Layout.minimumHeight: 32
    focus: false
    activeFocusOnTab: false
    font.pixelSize: 13
    font.weight: Font.DemiBold
    icon.width: 24
    icon.height: 24

    // A row of icon and text, laid out by hand so that the text elides
    // once the button is narrower than both.
    contentItem: Item {
        implicitWidth: 5 + control.icon.width + 5 + label.implicitWidth
        implicitHeight: Math.max(control.icon.height, label.implicitHeight)
        Image {
            x: 5
            source: control.icon.source
            width: control.icon.width
            height: control.icon.height
            sourceSize.width: control.icon.width * 2
            sourceSize.height: control.icon.height * 2
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            x: 5 + control.icon.width + 5
            width: Math.max(0, parent.width - x)
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: DialogStyle.highlightColor
            opacity: control.enabled ? 1 : 0.3
            elide: Text.ElideRight
            rightPadding: 5
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
