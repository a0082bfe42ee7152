// One choice row of the annotate menu: the controls' menu row for the choice's record, with a
// separator above it when it starts a run of toggles (second-group rows) after a first-group
// row. 30 high, or 39 with the separator. A click on an enabled choice and every change of
// hover, disabled rows included, reach the window with the row's number (−1 on leaving).
import QtQuick
import Corvella.Pane

BoxColumn {
    id: choice_row

    property var window_root: null
    // The menu, which hands the click on to the window.
    property var menu_root: null
    property int row_index: 0
    property toolbarMenuEntry choice
    readonly property bool starts_second_group: {
        if (!choice.alternate || row_index < 1)
            return false;
        const list = window_root ? window_root.annotate_choices : null;
        const previous = list ? list.get(row_index - 1) : undefined;
        return previous === undefined || !previous.alternate;
    }

    spacing: 0
    padding: 0
    alignment: BoxColumn.Stretch

    Loader {
        objectName: "choice_separator"
        active: choice_row.starts_second_group
        visible: active
        BoxCell.min_height: 9
        BoxCell.preferred_height: 9
        BoxCell.max_height: 9
        sourceComponent: MenuSeparator {}
    }

    ToolbarMenuRow {
        objectName: "choice_button"
        entry: choice_row.choice
        BoxCell.min_height: 30
        BoxCell.preferred_height: 30
        BoxCell.max_height: 30
        onClicked: {
            if (choice_row.menu_root)
                Qt.callLater(choice_row.menu_root.choose, choice_row.row_index);
        }
        onHover_changed: hovered => {
            if (choice_row.menu_root)
                choice_row.menu_root.choice_hover(choice_row.row_index, hovered);
        }
    }
}
