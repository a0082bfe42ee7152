// The row of the picked component's details that chooses how many items it holds: a bold label,
// 12 apart from a segmented choice of the counts its looks take, both 10 below the row's top. The
// row asks its column for the taller of the two plus that 10. It shows `picked_count` and reports
// a pick through `count_picked`; its user writes the pick back, so the link holds both ways.
import QtQuick
import Corvella.Pane

Item {
    id: row

    property string label: ""
    // The counts as texts, in order.
    property var choices: []
    property int picked_count: -1

    signal count_picked(int index)
    // The count choice took the keys (the page scrolls it into view).
    signal keys_taken(Item item)

    readonly property real label_width: Math.ceil(label_metrics.advanceWidth(label))
    // The choice's preferred width kept between its minimum and maximum.
    readonly property real choice_width: Math.max(choice.min_width,
                                                  Math.min(choice.preferred_width, choice.max_width))
    // The column's cell: the taller of the label and the choice, and the inset above them.
    readonly property real preferred_height: Math.max(label_text.implicitHeight,
                                                      choice.BoxCell.preferred_height) + 10
    readonly property real preferred_width: label_width + choice_width + 12

    height: preferred_height

    FontMetrics {
        id: label_metrics
        font: label_text.font
    }

    Text {
        id: label_text
        objectName: "count_label"
        textFormat: Text.PlainText
        x: 0
        y: 10
        width: row.label_width
        height: row.height - 10
        text: row.label
        font.family: LibraryPalette.face
        font.pixelSize: 12
        font.weight: 600
        color: LibraryPalette.text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    SegmentedChoice {
        id: choice
        objectName: "count_choice"
        x: row.label_width + 12
        y: 10
        width: row.choice_width
        height: row.height - 10
        options: row.choices ? row.choices : []
        selected: row.picked_count
        onActiveFocusChanged: {
            if (activeFocus)
                row.keys_taken(choice);
        }
        onChosen: index => {
            // The segment set its own index, which cut its link to `picked_count`: the user
            // hears of the pick first and writes it back, then the link is made again.
            row.count_picked(index);
            selected = Qt.binding(() => row.picked_count);
        }
    }
}
