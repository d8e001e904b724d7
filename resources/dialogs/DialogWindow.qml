import QtQuick 2.9
import QtQuick.Controls 2.3
import QtQuick.Layouts 1.3

Item {
    id: dialogWindow
    width: 300
    height: 220

    property int minWidth: 0
    property int minHeight: 0
    property int maxWidth: 0
    property int maxHeight: 0
    property int restoreWidth: -1
    property int restoreHeight: -1
    property bool resizable: true
    readonly property int dialogButtonsMax: 5
    readonly property bool dialogButtonsRightToLeft: Qt.platform.os === "osx"

    signal signalDialogButton(int buttonId)

    function setPage(page) {
        content.replace(null, page)
        page.displayed()
    }

    function pushPage(page) {
        if (content.currentItem !== null) {
            content.currentItem.restoreWidth = dialogWindow.width
            content.currentItem.restoreHeight = dialogWindow.height
        }
        content.push(page)
        page.displayed()
    }

    function popPage(page) {
        content.pop()
    }

    function updateDialogButtons(page) {
        if (page.aButtons.length === 0) {
            buttons.visible = false
            return
        }
        buttons.visible = true
        for (var i = 0; i < dialogButtonsMax; i++) {
            var button = buttons.children[i]
            if (i < page.aButtons.length) {
                button.text = page.aButtons[i]
                button.visible = true
                if (i === 0)
                    button.forceActiveFocus()
            } else {
                button.visible = false
            }
        }
    }

    function updatePageLayout(page) {
        updateDialogButtons(page)
        var frameBorderWidth = dialogWindow.width - dialogWindow.childrenRect.width
        var frameBorderHeight = dialogWindow.height - dialogWindow.childrenRect.height
        var buttonsHeight = buttons.height + buttons.anchors.topMargin + buttons.anchors.bottomMargin
                + buttons.Layout.topMargin + buttons.Layout.bottomMargin
        var withButtons = page.aButtons.length > 0
        console.log("minWidth: ", page.minWidth)
        console.log("minHeight: ", page.minHeight)
        console.log("contentWidth: ", content.childrenRect.width)
        console.log("contentHeight: ", content.childrenRect.height)
        console.log("implicitWidth: ", page.implicitWidth)
        console.log("implicitHeight: ", page.implicitHeight)
        console.log("contentHeight: ", content.childrenRect.height)
        console.log("frameBorderWidth: ", frameBorderWidth)
        console.log("frameBorderHeight: ", frameBorderHeight)
        console.log("buttonsHeight: ", buttonsHeight)
        console.log("contentMinWidth: ", page.minWidth)
        console.log("contentMinHeight: ", page.minHeight)
        if (page.minWidth === 0)
            page.minWidth = page.implicitWidth
        dialogWindow.minWidth = frameBorderWidth + page.minWidth
        if (page.minHeight === 0)
            page.minHeight = page.implicitHeight
        dialogWindow.minHeight = frameBorderHeight + page.minHeight + (withButtons ? buttonsHeight : 0)
        dialogWindow.resizable = page.resizable
        if (page.maxWidth !== 0)
            dialogWindow.maxWidth = frameBorderWidth + page.maxWidth
        else
            dialogWindow.maxWidth = dialogWindow.resizable ? 0 : dialogWindow.minWidth
        if (page.maxHeight !== 0)
            dialogWindow.maxHeight = frameBorderHeight + page.maxHeight + (withButtons ? buttonsHeight : 0)
        else
            dialogWindow.maxHeight = dialogWindow.resizable ? 0 : dialogWindow.minHeight
        console.log("maxHeight: ", dialogWindow.maxHeight)
        console.log("maxWdith: ", dialogWindow.maxWidth)
        dialogWindow.restoreWidth = page.restoreWidth
        dialogWindow.restoreHeight = page.restoreHeight
        console.log("restoreHeight: ", dialogWindow.restoreHeight)
        console.log("restoreWidth: ", dialogWindow.restoreWidth)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        StackView {
            id: content
            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true

            pushEnter: Transition {
                XAnimator { from: (content.mirrored ? -1 : 1) * content.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
                PropertyAnimation { property: "opacity"; from: 0; to: 1; duration: 400 }
            }
            pushExit: Transition {
                XAnimator { from: 0; to: (content.mirrored ? -1 : 1) * -content.width; duration: 400; easing.type: Easing.OutCubic }
                PropertyAnimation { property: "opacity"; from: 1; to: 0; duration: 400 }
            }
            popEnter: Transition {
                XAnimator { from: (content.mirrored ? -1 : 1) * -content.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
                PropertyAnimation { property: "opacity"; from: 0; to: 1; duration: 400 }
            }
            popExit: Transition {
                XAnimator { from: 0; to: (content.mirrored ? -1 : 1) * content.width; duration: 400; easing.type: Easing.OutCubic }
                PropertyAnimation { property: "opacity"; from: 1; to: 0; duration: 400 }
            }
        }

        RowLayout {
            id: buttons
            Layout.alignment: Qt.AlignBottom | Qt.AlignRight
            Layout.margins: 10
            spacing: 10
            layoutDirection: dialogWindow.dialogButtonsRightToLeft ? Qt.RightToLeft : Qt.LeftToRight

            DialogButton { id: dialogButton0; objectName: "dialogButton0"; text: "OK"; onClicked: dialogWindow.signalDialogButton(0) }
            DialogButton { id: dialogButton1; objectName: "dialogButton1"; text: "Cancel"; highlighted: false; onClicked: dialogWindow.signalDialogButton(1) }
            DialogButton { id: dialogButton2; objectName: "dialogButton2"; text: ""; highlighted: false; visible: false; onClicked: dialogWindow.signalDialogButton(2) }
            DialogButton { id: dialogButton3; objectName: "dialogButton3"; text: ""; highlighted: false; visible: false; onClicked: dialogWindow.signalDialogButton(3) }
            DialogButton { id: dialogButton4; objectName: "dialogButton4"; text: ""; highlighted: false; visible: false; onClicked: dialogWindow.signalDialogButton(4) }
        }
    }
}
