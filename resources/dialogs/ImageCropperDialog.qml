import QtQuick 2.9
import QtQuick.Controls 2.3

// The cropper component is created into this page by its bridge.
DialogPage {
    id: imageCropperDialog
    minWidth: 620
    minHeight: 440
    resizable: true
    aButtons: []
}
