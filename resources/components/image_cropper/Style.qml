pragma Singleton
import QtQuick 2.9

QtObject {
    readonly property color selectorColor: "#0078d7"
    readonly property int selectorSize: 18
    readonly property url iconFolder: "/components/image_cropper/icon_folder.png"
    readonly property url iconOk: "/components/image_cropper/icon_ok.png"
    readonly property url iconClose: "/components/image_cropper/icon_close.png"
    readonly property url iconRotateLeft: "/components/image_cropper/icon_rotate_left.png"
    readonly property url iconRotateRight: "/components/image_cropper/icon_rotate_right.png"
}
