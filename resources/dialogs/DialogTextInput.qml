import QtQuick 2.9
import QtQuick.Controls 2.3

TextField {
    font.pixelSize: 15
    selectByMouse: true
    focus: true
    activeFocusOnTab: true
    // With padding above and below its line, the field's text is drawn cut at
    // the top: accented capitals (Ä, É, Å) lose their accents. The field keeps
    // the style's height and centres the line in all of it instead.
    topPadding: 0
    bottomPadding: 0
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + 2 * padding)
    Keys.onReturnPressed: nextItemInFocusChain().forceActiveFocus()
    Keys.onEnterPressed: nextItemInFocusChain().forceActiveFocus()
}
