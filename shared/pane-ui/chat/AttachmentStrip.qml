// Attached files as chips in one column, or two from 366 px on, at most `max_shown` slots: with
// more files the last slot holds the more-files tile. Under a user message and in the composer.
import QtQuick
import Corvella.Pane

Item {
    id: strip

    property var files: []
    property real available_width: 0
    property bool align_end: false
    property bool removable: false
    property int rejected_count: 0
    property real max_chip_width: 260
    property int max_shown: 3

    signal file_clicked(int index)
    signal file_remove_clicked(int index)
    signal show_all_clicked()

    readonly property int file_count: rows.count
    readonly property bool has_overflow: file_count > max_shown
    readonly property int shown_count: has_overflow ? max_shown : file_count
    readonly property int columns: shown_count < 2 ? 1 : (available_width >= 366 ? 2 : 1)
    readonly property real chip_width: {
        const quotient = (available_width - 6 * (columns - 1)) / columns;
        return isNaN(quotient) ? max_chip_width : Math.min(max_chip_width, quotient);
    }
    readonly property real content_width: (chip_width + 6) * Math.min(shown_count, columns) - 6
    readonly property real content_height: shown_count === 0 ? 0
                                          : Math.ceil(shown_count / columns) * 50 - 6

    function x_of(i) {
        return (align_end ? available_width - content_width : 0) + (chip_width + 6) * (i % columns);
    }
    function y_of(i) {
        return Math.floor(i / columns) * 50;
    }

    width: available_width
    height: content_height

    // Chips only for the slots the strip shows; the rest are counted.
    RecordRows {
        id: rows
        values: strip.files
        row_limit: strip.max_shown
    }

    Repeater {
        model: rows
        delegate: FileChip {
            required property var record
            required property int index
            objectName: "file_chip_" + index
            file: record
            x: strip.x_of(index)
            y: strip.y_of(index)
            chip_width: strip.chip_width
            removable: strip.removable
            shown: !strip.has_overflow || index < strip.max_shown - 1
            onClicked: strip.file_clicked(index)
            onRemove_clicked: strip.file_remove_clicked(index)
        }
    }

    Loader {
        objectName: "more_files"
        active: strip.has_overflow
        x: strip.x_of(strip.max_shown - 1)
        y: strip.y_of(strip.max_shown - 1)
        sourceComponent: MoreFilesTile {
            more_count: strip.file_count - strip.max_shown + 1
            rejected_count: strip.rejected_count
            chip_width: strip.chip_width
            onClicked: strip.show_all_clicked()
        }
    }
}
