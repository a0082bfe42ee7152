// The title row of the chosen harness (or of Favourites) under the picker's search row: the
// harness's name in 600, its grey status line while `tab_status_text` is set, and at the right,
// while a harness is chosen, the gear (`SettingsToggle`) that switches between the models and the
// harness's settings. The picker gives it its width; its height is the title column's, at least
// 24 while the gear is there.
import QtQuick
import Corvella.Pane

Item {
    id: header

    readonly property bool has_toggle: ModelPickerState.selected_agent !== 0
    readonly property real column_width: Math.max(0, width - 18 - (has_toggle ? 30 : 0))
    readonly property real column_height: title.height
                                          + (note.item ? 1 + note.item.height : 0)

    implicitHeight: Math.max(column_height, has_toggle ? 24 : 0)
    implicitWidth: 18 + title.implicitWidth + (has_toggle ? 30 : 0)

    Text {
        id: title
        objectName: "header_title"
        x: 12
        width: header.column_width
        text: ModelPickerState.tab_title
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: PickerPalette.text
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Loader {
        id: note
        objectName: "provider_note"
        active: ModelPickerState.tab_status_text !== ""
        visible: active
        x: 12
        y: title.height + 1
        sourceComponent: Text {
            width: header.column_width
            text: ModelPickerState.tab_status_text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: PickerPalette.caption_text
            // An address longer than the line breaks where it must.
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Loader {
        objectName: "settings_toggle"
        active: header.has_toggle
        visible: active
        x: header.width - 6 - 24
        width: 24
        height: 24
        sourceComponent: Item {
            id: toggle
            readonly property bool settings_shown: ModelPickerState.settings_open
            // A stop of the keyboard's Tab: Return, Enter and Space show or hide the settings.
            activeFocusOnTab: true
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                        || event.key === Qt.Key_Space) {
                    event.accepted = true;
                    ModelPickerState.show_settings(!toggle.settings_shown);
                }
            }
            FocusRing {
                z: 1
                radius: 4
            }
            Rectangle {
                objectName: "toggle_box"
                width: 24
                height: 24
                radius: 4
                color: toggle_touch.pressed ? PickerPalette.pressed_face
                     : parent.settings_shown ? PickerPalette.accent_tint
                     : toggle_touch.has_hover ? PickerPalette.hover_face : PickerPalette.clear
            }
            Image {
                objectName: "toggle_icon"
                x: 4
                y: 4
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: PickerPalette.tinted("picker/gear", parent.settings_shown
                                             ? PickerPalette.accent : PickerPalette.icon)
                Accessible.role: Accessible.Graphic
            }
            HintAnchor {
                id: toggle_touch
                objectName: "toggle_touch"
                width: 24
                height: 24
                hint_text: parent.settings_shown ? "Back to the models"
                                                 : ModelPickerState.tab_title + " settings"
                onClicked: ModelPickerState.show_settings(!parent.settings_shown)
            }
        }
    }
}
