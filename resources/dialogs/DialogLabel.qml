import QtQuick 2.9
import QtQuick.Controls 2.3

// Labels show names and addresses that come from peers: never as markup.
Label {
    color: "#666"
    font.pixelSize: 14
    textFormat: Text.PlainText
}
