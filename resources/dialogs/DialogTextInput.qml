import QtQuick 2.9
import QtQuick.Controls 2.3

TextField {
    font.pixelSize: 15
    selectByMouse: true
    focus: true
    activeFocusOnTab: true
    Keys.onReturnPressed: nextItemInFocusChain().forceActiveFocus()
    Keys.onEnterPressed: nextItemInFocusChain().forceActiveFocus()
}
