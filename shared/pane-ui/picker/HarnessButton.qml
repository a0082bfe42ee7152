// One harness of the picker's rail: a SquareIconButton bound to its row of
// `ModelPickerState.agent_choices` (`model`: icon, name, own_colours; `index` its position). A
// click selects the harness (its position + 1), then `chosen` lets the picker take the focus back.
import QtQuick
import Corvella.Pane

SquareIconButton {
    id: harness

    required property int index
    required property var model
    // The picker's search text is not empty.
    property bool searching: false

    signal chosen()

    objectName: "harness_button_" + index
    icon: model.icon
    keep_icon_colours: model.own_colours
    hint: model.name
    active: ModelPickerState.selected_agent === index + 1 && !searching
    onClicked: {
        ModelPickerState.select_agent(index + 1);
        harness.chosen();
    }
}
