// The value box at a menu row's right end: a ValueField bound to the row's entry. While the menu
// lets values be typed, the field keeps its plain look and the row's edit box lies over it.
import QtQuick
import Corvella.Pane

ValueField {
    property menuEntry entry
    property bool inline_editing: false

    text: entry.value_text
    unit: entry.unit
    wide: entry.editable
    invalid: entry.value_error
    active: inline_editing ? false : entry.value_active
    enabled: entry.enabled
    height: 30
    y: 0
}
