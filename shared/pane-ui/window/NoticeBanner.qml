// The notice above the status strip: a pale yellow banner with a "!" badge and the wrapped notice.
import QtQuick

Rectangle {
    id: banner

    property string text: ""
    readonly property real preferred_height: 14 + Math.max(15, Math.ceil(message.implicitHeight))

    height: preferred_height

    // The banner's height were it `width` wide: the window's size answer measures the wrapping
    // notice at the width the column will really give it.
    function height_at(width) {
        probe.width = Math.max(width - 12 - 14 - 8 - 12, 0);
        return 14 + Math.max(15, Math.ceil(probe.implicitHeight));
    }
    color: "#FFF4CE"

    Rectangle {
        x: 0
        y: 0
        width: banner.width
        height: 1
        color: "#F1DC95"
    }

    Item {
        objectName: "notice_badge_cell"
        x: 12
        y: 7
        width: 14
        height: banner.height - 14

        Rectangle {
            objectName: "notice_badge"
            x: 0
            y: 1
            width: 14
            height: 14
            radius: 7
            color: "#8A6100"
            Text {
                textFormat: Text.PlainText
                x: (14 - width) / 2
                y: (14 - height) / 2
                text: "!"
                font.family: "Segoe UI"
                font.pixelSize: 10
                font.weight: 700
                color: "#FFFFFF"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: "!"
            }
        }
    }

    Text {
        id: message
        objectName: "notice_message"
        textFormat: Text.PlainText
        x: 12 + 14 + 8
        y: 7
        width: Math.max(banner.width - 12 - 14 - 8 - 12, 0)
        height: Math.max(banner.height - 14, 0)
        text: banner.text
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#5C4400"
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: probe
        visible: false
        textFormat: Text.PlainText
        text: banner.text
        font: message.font
        wrapMode: Text.WordWrap
    }
}
