import QtQuick 2.9
import QtQuick.Controls 2.2
import QtGraphicalEffects 1.0

Button {
    id: button
    property url buttonIcon: ""

    flat: true
    padding: 0
    width: 36
    height: 36
    anchors.margins: 20

    // The glow is a shader effect, which the software renderer cannot draw:
    // there the button keeps a plain dark disc so the white icon shows.
    readonly property bool glowAvailable: GraphicsInfo.api !== GraphicsInfo.Software
                                          && GraphicsInfo.api !== GraphicsInfo.Unknown

    background: Rectangle {
        radius: width / 2
        color: button.glowAvailable ? "transparent" : (button.hovered ? "#a00078d7" : "#80000000")
    }

    contentItem: Image {
        id: content
        source: button.buttonIcon
        sourceSize.width: 72
        sourceSize.height: 72
        fillMode: Image.PreserveAspectFit
    }

    layer.enabled: glowAvailable
    layer.effect: Glow {
        radius: 4
        spread: 0.7
        samples: 10
        color: button.hovered ? "#a0c6ff" : "#80ffffff"
        source: content
    }
}
