// What the Color group offers for a colour picked from the screen: fill, outline or colour the
// text of the selection with it, keep it among the recent colours, or put it away. The first
// three need a selected shape and refuse the program's charts, whose colours come from their
// toolbar.
import QtQuick
import Corvella.Pane

Item {
    id: row

    property int selection_count: 0
    property bool chart_selected: false
    readonly property bool can_apply: selection_count > 0 && !chart_selected

    function apply(target) {
        ColorTools.pick(target, ColorTools.choice(2, ColorTools.strip_color, 0, 0));
    }

    implicitWidth: 168
    implicitHeight: 32

    IconButton {
        objectName: "fill_with_color"
        x: 0
        icon: "strip/fill"
        icon_color: "#424242"
        tool_tip: "Fill with this color"
        hint: "Select a shape"
        enabled: row.can_apply
        onClicked: row.apply(0)
    }
    IconButton {
        objectName: "outline_in_color"
        x: 34
        icon: "strip/outline"
        icon_color: "#424242"
        tool_tip: "Outline in this color"
        hint: "Select a shape"
        enabled: row.can_apply
        onClicked: row.apply(1)
    }
    IconButton {
        objectName: "color_the_text"
        x: 68
        icon: "strip/text-color"
        icon_color: "#424242"
        tool_tip: "Color the text"
        hint: "Select a shape with text, or some text"
        enabled: row.can_apply
        onClicked: row.apply(2)
    }
    IconButton {
        objectName: "add_to_recent"
        x: 102
        icon: "strip/add-recent"
        icon_color: "#424242"
        tool_tip: "Add to recent colors"
        onClicked: ColorTools.remember_color(ColorTools.strip_color)
    }
    IconButton {
        objectName: "close_picked"
        x: 136
        icon: "strip/close-row"
        icon_color: "#424242"
        tool_tip: "Close"
        onClicked: ColorTools.picked = false
    }
}
