// The Color group's row for a colour taken from the screen: a 28 × 28 swatch and, while a pick is
// under way, the instruction beside it (the swatch follows the pointer, `picked_color`); after a
// pick, the swatch of `strip_color` and its code, which can be typed over and confirmed with
// Enter. The field is made anew after every pick, so a half-typed code never outlives one.
import QtQuick
import Corvella.Pane

Item {
    id: row

    readonly property bool picking: ColorTools.picking
    readonly property string instruction: "Click anywhere in PowerPoint to pick a color. Esc cancels."
    // While picking the row asks for 220 so that the instruction has room to wrap into.
    readonly property real min_width: picking ? 220 : 0

    implicitWidth: picking ? 220 : 28 + 6 + 72
    implicitHeight: picking ? Math.max(34, hint_place.item ? hint_place.item.implicitHeight : 0) : 34

    Rectangle {
        objectName: "picked_swatch"
        x: 0
        y: 3
        width: 28
        height: 28
        radius: 4
        border.width: 1
        border.color: "#D1D1D1"
        color: row.picking ? ColorTools.picked_color : ColorTools.strip_color
    }

    Loader {
        id: hint_place
        objectName: "picking_hint"
        active: row.picking
        x: 34
        y: 0
        width: Math.max(0, row.width - 34)
        height: row.height
        sourceComponent: Text {
            textFormat: Text.PlainText
            text: row.instruction
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Loader {
        objectName: "color_code"
        active: !row.picking
        x: 34
        y: 4
        width: 72
        height: 26
        sourceComponent: Rectangle {
            id: code_box
            objectName: "code_box"
            // An entered code that is no colour (the program reads white space at the ends, any
            // leading "#" and then exactly six hexadecimal digits) is refused where it was typed:
            // the box flashes and stays framed red until the code is edited; the colour stays.
            property bool refused: false
            property int refusals: 0
            color: "#FFFFFF"
            radius: 4
            border.width: 1
            border.color: refused ? "#C50F1F" : "#D1D1D1"

            SequentialAnimation {
                id: refused_flash
                ColorAnimation {
                    target: code_box
                    property: "color"
                    to: "#FDE7E9"
                    duration: 80
                }
                ColorAnimation {
                    target: code_box
                    property: "color"
                    to: "#FFFFFF"
                    duration: 220
                }
            }

            Rectangle {
                objectName: "code_underline"
                x: 1
                y: code_input.activeFocus ? 23 : 24
                width: 70
                height: code_input.activeFocus ? 2 : 1
                color: code_input.activeFocus ? "#0F6B66" : "#767676"
            }
            TextInput {
                id: code_input
                objectName: "code_input"
                x: 6
                y: 0
                width: 60
                height: 26
                clip: true
                text: ColorTools.color_hex(ColorTools.strip_color)
                color: "#242424"
                selectionColor: PaneTheme.accent_brush
                selectedTextColor: "#FFFFFF"
                font.family: "Segoe UI"
                font.pixelSize: 12
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                Accessible.role: Accessible.EditableText
                Accessible.name: text
                onTextEdited: {
                    // A pasted line break is a space here.
                    TypedKeys.keep_one_line(code_input);
                    code_box.refused = false;
                }
                onAccepted: {
                    if (!/^\s*#*[0-9A-Fa-f]{6}\s*$/.test(text)) {
                        code_box.refused = true;
                        code_box.refusals += 1;
                        refused_flash.restart();
                        return;
                    }
                    code_box.refused = false;
                    ColorTools.parse_color_text(text);
                }
            }
        }
    }
}
