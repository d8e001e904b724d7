pragma Singleton
import QtQuick 2.9

QtObject {
    id: style

    readonly property bool isMac: Qt.platform.os === "osx"
    property var systemPalette: null

    // Until the palette exists (or when it cannot be had) the colours stay
    // transparent rather than reading through null.
    readonly property color scrollbarColor: systemPalette ? systemPalette.mid : "transparent"
    readonly property color scrollbarActiveColor: systemPalette ? Qt.lighter(systemPalette.mid, 1.1) : "transparent"
    readonly property color hoverColor: systemPalette ? Qt.lighter(systemPalette.highlight, isMac ? 1.2 : 2) : "transparent"
    readonly property color selectionTextColor: systemPalette ? (isMac ? systemPalette.text : systemPalette.highlightedText) : "transparent"
    readonly property color selectionColor: systemPalette ? systemPalette.highlight : "transparent"
    readonly property color selectionColorLight: systemPalette ? (isMac ? systemPalette.highlight : Qt.lighter(systemPalette.highlight, 1.8)) : "transparent"
    readonly property color textColor: systemPalette ? systemPalette.text : "transparent"
    readonly property color frameBorderColor: systemPalette ? systemPalette.dark : "transparent"
    readonly property color frameBorderFocusColor: systemPalette ? Qt.lighter(systemPalette.highlight, isMac ? 0.85 : 1.5) : "transparent"
    readonly property color highlightColor: "#0078d7"

    Component.onCompleted: {
        systemPalette = Qt.createQmlObject("import QtQuick 2.9; SystemPalette {}", style)
        if (!systemPalette)
            console.log("DialogStyle: error could not read SystemPalette")
    }
}
