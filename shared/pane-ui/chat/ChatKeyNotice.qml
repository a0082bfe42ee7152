// The link "Add your OpenRouter key" in the chat header's title area, shown while the chosen
// provider has no key saved. A click opens the model picker on its OpenRouter tab: it asks for a
// key and never touches one already saved. The link hugs its text, is cut with "…" when the
// slot is narrower, and is centred in the 32 px strip.
import QtQuick
import Corvella.Pane

Item {
    id: notice

    // The width the header's title area gives the notice.
    property real slot_width: 0

    width: link.width
    height: 32

    Text {
        id: link
        objectName: "key_link"
        textFormat: Text.PlainText
        text: "Add your OpenRouter key"
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: touch.containsMouse ? "#0B5753" : "#0F6B66"
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        width: Math.max(Math.min(implicitWidth, notice.slot_width), 0)
        height: implicitHeight
        x: 0
        y: (32 - height) / 2
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        // A stop of the keyboard's Tab: Return, Enter and Space open the tab as a click does.
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                event.accepted = true;
                ModelPickerState.open_openrouter_tab();
            }
        }

        Rectangle {
            objectName: "key_link_focus_ring"
            visible: link.activeFocus
            x: -3
            y: -1
            width: link.width + 6
            height: link.height + 2
            radius: 2
            color: "transparent"
            border.width: 2
            border.color: "#242424"
        }
        MouseArea {
            id: touch
            objectName: "key_link_touch"
            width: link.width
            height: link.height
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            Accessible.ignored: true
            onClicked: ModelPickerState.open_openrouter_tab()
        }
    }
}
