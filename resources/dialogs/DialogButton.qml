import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

Button {
    flat: false
    Layout.minimumWidth: 80
    Layout.minimumHeight: 26
    focus: true
    activeFocusOnTab: true
    highlighted: activeFocus
    Keys.enabled: true
    Keys.onReturnPressed: clicked()
}
