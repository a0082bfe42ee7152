// The annotate menu: a live preview of the chart (a grey box 284 × 120 whose 268 × 108 area
// draws what the program computed and takes the clicks that pick a span), the heading row (the
// span's caption and its hint), the series chips while two or more series can be measured, one
// choice row per annotation choice, and, while the chart carries annotations, a separator, the
// "On the chart" heading and one row per annotation with its remove button. It computes
// nothing: every text, list and path is a property of the toolbar window, and every action
// ends in one of the window's callbacks.
import QtQuick
import Corvella.Pane

BoxColumn {
    id: menu

    property var window_root: null
    readonly property var on_chart: window_root ? window_root.annotations_on_chart : null
    readonly property bool has_on_chart: on_chart !== null && on_chart.count >= 1

    padding: 4
    spacing: 2
    alignment: BoxColumn.Stretch

    // A choice or a remove button may change the chart at once, and the rows with it: the
    // window hears of the click once the row's own handler has returned.
    function choose(row) {
        if (window_root)
            window_root.annotate_choice_clicked(row);
    }
    function remove(row) {
        if (window_root)
            window_root.annotation_removed(row);
    }

    // The toolkit tells the row the pointer enters before the row it left: reported as they
    // come, the left row's −1 would arrive last and undo the entered row. So entering a row
    // first reports the row left, and that row's own late leave is dropped.
    property int hovered_choice: -1
    property int hovered_on_chart: -1
    function choice_hover(row, hovered) {
        if (!window_root)
            return;
        if (hovered) {
            if (hovered_choice >= 0 && hovered_choice !== row)
                window_root.annotate_choice_hovered(-1);
            hovered_choice = row;
            window_root.annotate_choice_hovered(row);
        } else if (hovered_choice === row) {
            hovered_choice = -1;
            window_root.annotate_choice_hovered(-1);
        }
    }
    function on_chart_hover(row, hovered) {
        if (!window_root)
            return;
        if (hovered) {
            if (hovered_on_chart >= 0 && hovered_on_chart !== row)
                window_root.annotation_row_hovered(-1);
            hovered_on_chart = row;
            window_root.annotation_row_hovered(row);
        } else if (hovered_on_chart === row) {
            hovered_on_chart = -1;
            window_root.annotation_row_hovered(-1);
        }
    }

    Rectangle {
        id: preview_box
        objectName: "annotate_preview_box"
        color: "#F7F7F7"
        radius: 6
        border.width: 0
        BoxCell.min_height: 120
        BoxCell.preferred_height: 120
        BoxCell.max_height: 120

        AnnotatePreview {
            objectName: "annotate_preview_area"
            x: 6
            y: 6
            window_root: menu.window_root
        }
    }

    BoxRow {
        id: heading
        objectName: "annotate_heading_row"
        padding_left: 4
        padding_right: 4
        padding_top: 2
        padding_bottom: 2
        spacing: 8
        alignment: BoxRow.Stretch

        Text {
            objectName: "annotate_heading"
            textFormat: Text.PlainText
            text: menu.window_root ? menu.window_root.annotate_title : ""
            font.family: "Segoe UI"
            font.pixelSize: 12
            font.weight: 600
            color: "#242424"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            BoxCell.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "annotate_hint"
            textFormat: Text.PlainText
            text: menu.window_root ? menu.window_root.annotate_hint : ""
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#767676"
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            BoxCell.horizontal_stretch: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Loader {
        id: measure_place
        objectName: "annotate_measure_place"
        active: menu.window_root !== null && menu.window_root.measure_choices !== null
                && menu.window_root.measure_choices.count >= 2
        visible: active
        BoxCell.min_height: item ? item.min_height : 0
        BoxCell.preferred_height: item ? item.preferred_height : 0
        BoxCell.max_height: item ? item.max_height : 0
        sourceComponent: AnnotateMeasureRow {
            window_root: menu.window_root
            choices: menu.window_root ? menu.window_root.measure_choices : null
        }
    }

    Repeater {
        model: menu.window_root ? menu.window_root.annotate_choices : null

        AnnotateChoiceRow {
            required property int index
            required property var model
            objectName: "annotate_choice_row"
            window_root: menu.window_root
            menu_root: menu
            row_index: index
            choice: {
                // Read every role, so that a changed record reaches the row.
                void (model.label, model.reason, model.side_text, model.icon, model.switch_on,
                      model.enabled, model.alternate);
                return menu.window_root.annotate_choices.get(index)
                    || ToolRecords.toolbar_menu_entry({});
            }
        }
    }

    Loader {
        objectName: "annotate_separator_place"
        active: menu.has_on_chart
        visible: active
        BoxCell.min_height: 9
        BoxCell.preferred_height: 9
        BoxCell.max_height: 9
        sourceComponent: MenuSeparator {}
    }

    Loader {
        objectName: "annotate_on_chart_heading_place"
        active: menu.has_on_chart
        visible: active
        BoxCell.min_height: 20
        BoxCell.preferred_height: 20
        BoxCell.max_height: 20
        sourceComponent: OnChartHeading {}
    }

    Repeater {
        model: menu.on_chart

        OnChartItemRow {
            id: on_chart_row
            required property int index
            required property var model
            objectName: "annotate_on_chart_row"
            BoxCell.min_height: 28
            BoxCell.preferred_height: 28
            BoxCell.max_height: 28
            item: {
                void (model.icon, model.label, model.detail);
                return menu.on_chart.get(index) || ToolRecords.on_chart_item({});
            }
            onHover_changed: hovered => menu.on_chart_hover(on_chart_row.index, hovered)
            onRemove: Qt.callLater(menu.remove, on_chart_row.index)
        }
    }
}
