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
    // From the text's own width, not the row's: the row's text is given what
    // the button leaves it.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            leftPadding + 5 + icon.width + 5 + label.implicitWidth + rightPadding)

    contentItem: Row {
        objectName: "content"
        leftPadding: 5
        spacing: 5
        Image {
            objectName: "icon"
            source: control.icon.source
            width: control.icon.width
            height: control.icon.height
            sourceSize.width: control.icon.width * 2
            sourceSize.height: control.icon.height * 2
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            objectName: "label"
            // What the row leaves after its padding, the icon and the spacing:
            // a narrow button elides the text instead of spilling it.
            width: Math.min(implicitWidth,
                            Math.max(0, control.availableWidth - parent.leftPadding - control.icon.width - parent.spacing))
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
