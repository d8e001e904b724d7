import QtQuick 2.9
import QtQuick.Controls 2.3
import "." as Parts

Item {
    id: root
    anchors.fill: parent

    property int imageBorderTop: Parts.Style.selectorSize / 2
    property int imageBorderLeft: Parts.Style.selectorSize / 2
    property int imageMinX: 0
    property int imageMaxX: 0
    property int imageMinY: 0
    property int imageMaxY: 0
    property real selectionX: 0
    property real selectionY: 0
    property real selectionWidth: 1
    property real selectionHeight: 1
    property color dimmedColor: "#40000000"
    property real aspectRatio: 1
    property real imageRatio: 1

    signal signalOk()
    signal signalCancel()
    signal signalRotateLeft()
    signal signalRotateRight()
    signal signalPickImage()

    function setImage(imageSource) {
        image.source = imageSource
    }

    function updateImageBounds() {
        imageMinX = imageBorderLeft + (image.width - image.paintedWidth) / 2
        imageMaxX = imageBorderLeft + image.paintedWidth + (image.width - image.paintedWidth) / 2
        imageMinY = imageBorderTop + (image.height - image.paintedHeight) / 2
        imageMaxY = imageBorderTop + image.paintedHeight + (image.height - image.paintedHeight) / 2
        updateSelection()
    }

    function updateSelection() {
        selComp.x = imageMinX + selectionX * image.paintedWidth
        selComp.y = imageMinY + selectionY * image.paintedHeight
        selComp.width = selectionWidth * image.paintedWidth
        selComp.height = selectionHeight * image.paintedHeight
    }

    function storeSelection() {
        if (image.paintedWidth <= 0 || image.paintedHeight <= 0)
            return
        selectionX = (selComp.x - imageMinX) * (1 / image.paintedWidth)
        selectionWidth = selComp.width * (1 / image.paintedWidth)
        selectionY = (selComp.y - imageMinY) * (1 / image.paintedHeight)
        selectionHeight = selComp.height * (1 / image.paintedHeight)
    }

    function resetSelection() {
        if (image.paintedWidth <= 0 || image.paintedHeight <= 0)
            return
        if (image.paintedWidth > image.paintedHeight) {
            selectionHeight = 1
            selectionWidth = 1 / (image.paintedWidth / image.paintedHeight)
            selectionX = (1 - selectionWidth) / 2
            selectionY = 0
        } else {
            selectionWidth = 1
            selectionHeight = image.paintedWidth / image.paintedHeight
            selectionX = 0
            selectionY = (1 - selectionHeight) / 2
        }
        updateImageBounds()
    }

    function stepLeft(d) {
        var right = selComp.x + selComp.width
        var bottom = selComp.y + selComp.height
        if (selComp.x + d < imageMinX) {
            d = imageMinX - selComp.x
            if (d > 0) d = 0
        }
        if (selComp.width - d < 50) {
            d = selComp.width - 50
            if (d < 0) d = 0
        }
        if (d === 0)
            return
        selComp.width -= d
        selComp.x += d
        if (aspectRatio > 0) {
            selComp.height = selComp.width * imageRatio
            selComp.y = bottom - selComp.height
            if (selComp.y < imageMinY) {
                selComp.y = imageMinY
                selComp.height = bottom - imageMinY
                selComp.width = selComp.height / imageRatio
                selComp.x = right - selComp.width
            }
        }
        storeSelection()
    }

    function stepRight(d) {
        if (selComp.x + selComp.width + d > imageMaxX) {
            d = imageMaxX - (selComp.x + selComp.width)
            if (d < 0) d = 0
        }
        if (selComp.width + d < 50) {
            d = 50 - selComp.width
            if (d > 0) d = 0
        }
        if (d === 0)
            return
        selComp.width += d
        if (aspectRatio > 0) {
            selComp.height = selComp.width * imageRatio
            if (selComp.y + selComp.height > imageMaxY) {
                selComp.height = imageMaxY - selComp.y
                selComp.width = selComp.height / imageRatio
            }
        }
        storeSelection()
    }

    function stepTop(d) {
        var right = selComp.x + selComp.width
        var bottom = selComp.y + selComp.height
        if (selComp.y + d < imageMinY) {
            d = imageMinY - selComp.y
            if (d > 0) d = 0
        }
        if (selComp.height - d < 50) {
            d = selComp.height - 50
            if (d < 0) d = 0
        }
        if (d === 0)
            return
        selComp.height -= d
        selComp.y += d
        if (aspectRatio > 0) {
            selComp.width = selComp.height / imageRatio
            selComp.x = right - selComp.width
            if (selComp.x < imageMinX) {
                selComp.x = imageMinX
                selComp.width = right - imageMinX
                selComp.height = selComp.width * imageRatio
                selComp.y = bottom - selComp.height
            }
        }
        storeSelection()
    }

    function stepBottom(d) {
        if (selComp.y + selComp.height + d > imageMaxY) {
            d = imageMaxY - (selComp.y + selComp.height)
            if (d < 0) d = 0
        }
        if (selComp.height + d < 50) {
            d = 50 - selComp.height
            if (d > 0) d = 0
        }
        if (d === 0)
            return
        selComp.height += d
        if (aspectRatio > 0) {
            selComp.width = selComp.height / imageRatio
            if (selComp.x + selComp.width > imageMaxX) {
                selComp.width = imageMaxX - selComp.x
                selComp.height = selComp.width * imageRatio
            }
        }
        storeSelection()
    }

    Component.onCompleted: updateImageBounds()

    Image {
        id: image
        objectName: "image"
        x: root.imageBorderLeft
        y: root.imageBorderTop
        width: parent.width - 2 * root.imageBorderLeft
        height: parent.height - 2 * root.imageBorderTop
        autoTransform: false
        fillMode: Image.PreserveAspectFit
        onPaintedWidthChanged: root.updateImageBounds()
        onPaintedHeightChanged: root.updateImageBounds()
        onStatusChanged: if (status === Image.Ready) root.resetSelection()
    }

    Flickable {
        id: flick
        objectName: "frame"
        anchors.fill: parent
        contentWidth: width
        contentHeight: height

        Rectangle {
            id: dimmedTop
            color: root.dimmedColor
            x: 0
            y: 0
            width: flick.width
            height: selComp.y
        }
        Rectangle {
            id: dimmedLeft
            color: root.dimmedColor
            x: 0
            y: selComp.y
            width: selComp.x
            height: selComp.height
        }
        Rectangle {
            id: dimmedRight
            color: root.dimmedColor
            x: selComp.x + selComp.width
            y: selComp.y
            width: flick.width - selComp.x - selComp.width
            height: selComp.height
        }
        Rectangle {
            id: dimmedBottom
            color: root.dimmedColor
            x: 0
            y: selComp.y + selComp.height
            width: flick.width
            height: flick.height - selComp.y - selComp.height
        }

        Rectangle {
            id: selComp
            objectName: "selection"
            color: "#00000000"
            border.width: 2
            border.color: Parts.Style.selectorColor
            width: 200
            height: 200

            MouseArea {
                objectName: "selectionArea"
                anchors.fill: parent
                drag.target: selComp
                drag.smoothed: true
                drag.minimumX: root.imageMinX
                drag.maximumX: root.imageMaxX - selComp.width
                drag.minimumY: root.imageMinY
                drag.maximumY: root.imageMaxY - selComp.height
                onReleased: root.storeSelection()
            }

            Rectangle {
                id: selectorLeft
                objectName: "selectorLeft"
                width: Parts.Style.selectorSize
                height: Parts.Style.selectorSize
                radius: Parts.Style.selectorSize
                color: Parts.Style.selectorColor
                anchors.horizontalCenter: parent.left
                anchors.verticalCenter: parent.verticalCenter
                MouseArea {
                    anchors.fill: parent
                    drag.target: parent
                    drag.axis: Drag.XAxis
                    onMouseXChanged: if (drag.active) root.stepLeft(mouseX)
                }
            }
            Rectangle {
                id: selectorRight
                objectName: "selectorRight"
                width: Parts.Style.selectorSize
                height: Parts.Style.selectorSize
                radius: Parts.Style.selectorSize
                color: Parts.Style.selectorColor
                anchors.horizontalCenter: parent.right
                anchors.verticalCenter: parent.verticalCenter
                MouseArea {
                    anchors.fill: parent
                    drag.target: parent
                    drag.axis: Drag.XAxis
                    onMouseXChanged: if (drag.active) root.stepRight(mouseX)
                }
            }
            Rectangle {
                id: selectorTop
                objectName: "selectorTop"
                width: Parts.Style.selectorSize
                height: Parts.Style.selectorSize
                radius: Parts.Style.selectorSize
                color: Parts.Style.selectorColor
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.top
                MouseArea {
                    anchors.fill: parent
                    drag.target: parent
                    drag.axis: Drag.YAxis
                    onMouseYChanged: if (drag.active) root.stepTop(mouseY)
                }
            }
            Rectangle {
                id: selectorBottom
                objectName: "selectorBottom"
                width: Parts.Style.selectorSize
                height: Parts.Style.selectorSize
                radius: Parts.Style.selectorSize
                color: Parts.Style.selectorColor
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.bottom
                MouseArea {
                    anchors.fill: parent
                    drag.target: parent
                    drag.axis: Drag.YAxis
                    onMouseYChanged: if (drag.active) root.stepBottom(mouseY)
                }
            }
        }
    }

    Parts.ActionButton {
        id: buttonPickImage
        objectName: "buttonPickImage"
        anchors.top: parent.top
        anchors.left: parent.left
        buttonIcon: Parts.Style.iconFolder
        onClicked: root.signalPickImage()
    }
    Parts.ActionButton {
        id: buttonOk
        objectName: "buttonOk"
        anchors.top: parent.top
        anchors.right: parent.right
        buttonIcon: Parts.Style.iconOk
        onClicked: root.signalOk()
    }
    Parts.ActionButton {
        id: buttonCancel
        objectName: "buttonCancel"
        anchors.top: buttonOk.bottom
        anchors.right: parent.right
        buttonIcon: Parts.Style.iconClose
        onClicked: root.signalCancel()
    }
    Parts.ActionButton {
        id: buttonRotateLeft
        objectName: "buttonRotateLeft"
        anchors.top: buttonCancel.bottom
        anchors.right: parent.right
        buttonIcon: Parts.Style.iconRotateLeft
        onClicked: root.signalRotateLeft()
    }
    Parts.ActionButton {
        id: buttonRotateRight
        objectName: "buttonRotateRight"
        anchors.top: buttonRotateLeft.bottom
        anchors.right: parent.right
        buttonIcon: Parts.Style.iconRotateRight
        onClicked: root.signalRotateRight()
    }
}
