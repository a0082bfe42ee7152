// A 32 × 32 button that shows only an icon: an 18 px icon at 7, 7, a white face with a hairline
// while `active`, else the pressed and hovered faces, and a hint. The icon is tinted (teal while
// active) unless `keep_icon_colours`. Its user places it and handles `clicked`. A stop of the
// keyboard's Tab: Return, Enter and Space click it, and a dark ring shows it has the keys.
import QtQuick
import Corvella.Pane

Item {
    id: button

    property string icon: ""  // an icon id of the icon provider
    property bool keep_icon_colours: false
    property bool active: false
    property string hint: ""

    signal clicked()

    readonly property bool pressed: touch.pressed
    readonly property bool hovered: touch.has_hover

    width: 32
    height: 32
    implicitWidth: 32
    implicitHeight: 32
    BoxCell.min_width: 32
    BoxCell.max_width: 32
    BoxCell.min_height: 32
    BoxCell.max_height: 32
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            button.clicked();
        }
    }

    Rectangle {
        id: face
        objectName: "face"
        width: 32
        height: 32
        radius: 4
        border.color: PickerPalette.hairline
        border.width: button.active ? 1 : 0
        color: button.active ? PickerPalette.white
             : touch.pressed ? PickerPalette.pressed_face
             : touch.has_hover ? PickerPalette.hover_face : PickerPalette.clear
    }
    Image {
        objectName: "icon"
        x: 7
        y: 7
        width: 18
        height: 18
        sourceSize: Qt.size(18, 18)
        fillMode: Image.PreserveAspectFit
        source: button.icon === "" ? ""
              : button.keep_icon_colours ? "image://icon/" + button.icon
              : PickerPalette.tinted(button.icon, button.active ? PickerPalette.accent
                                                                : PickerPalette.icon)
        Accessible.role: Accessible.Graphic
    }
    FocusRing {
        radius: 4
    }
    HintAnchor {
        id: touch
        objectName: "touch"
        width: 32
        height: 32
        hint_text: button.hint
        onClicked: button.clicked()
    }
}
