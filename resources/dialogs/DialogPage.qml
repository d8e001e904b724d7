import QtQuick 2.9
import QtQuick.Controls 2.3

Pane {
    property int minWidth: 0
    property int minHeight: 0
    property int maxWidth: 0
    property int maxHeight: 0
    property bool resizable: false
    property var aButtons: [qsTr("OK"), qsTr("Cancel")]
    property int restoreWidth: -1
    property int restoreHeight: -1

    signal displayed()
}
