// The frame the arrange dialogs share: a card with the title and description, the dialog's own
// rows, and Cancel and Apply at the bottom right in a 30 px row (the buttons 2 below its top).
// Its height is 12 above, 14 below and 10 between the blocks, plus the blocks themselves. Its host places it (x, y, width, below_y) and
// handles `cancel` and `apply`; the dialog builds its command in `apply_pressed`.
import QtQuick
import Corvella.Pane

Item {
    id: dialog

    property string title: ""
    property string description: ""
    property real below_y: 0
    default property alias rows: content.data
    readonly property real preferred_height: 12 + heading.height + 10
        + (content.height > 0 ? content.height + 10 : 0) + 30 + 14

    signal cancel()
    signal apply(string command)
    signal apply_pressed()

    // A number as a command or a field shows it: the shortest text that reads back as the same
    // single-precision value, without a trailing ".0".
    function number_text(value) {
        const single = Math.fround(value);
        if (!isFinite(single))
            return String(single);
        for (let digits = 1; digits <= 9; ++digits) {
            const shortest = Number(single.toPrecision(digits));
            if (Math.fround(shortest) === single)
                return String(shortest);
        }
        return String(single);
    }

    height: preferred_height

    PopupCard {
        width: dialog.width
        height: dialog.height
    }
    MouseArea {
        width: dialog.width
        height: dialog.height
        Accessible.ignored: true
    }

    Column {
        id: heading
        objectName: "dialog_heading"
        x: 14
        y: 12
        width: dialog.width - 28
        spacing: 2
        Text {
            objectName: "dialog_title"
            textFormat: Text.PlainText
            text: dialog.title
            font.family: "Segoe UI"
            font.pixelSize: 14
            font.weight: 600
            color: "#242424"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "dialog_description"
            textFormat: Text.PlainText
            width: dialog.width - 28
            text: dialog.description
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Column {
        id: content
        objectName: "dialog_rows"
        x: 14
        y: heading.y + heading.height + 10
        width: dialog.width - 28
        spacing: 10
    }

    Item {
        id: buttons
        x: 14
        y: dialog.height - 14 - 30
        width: dialog.width - 28
        height: 30
        ActionButton {
            objectName: "dialog_cancel"
            y: 2
            x: apply_button.x - 6 - width
            text: "Cancel"
            onClicked: dialog.cancel()
        }
        ActionButton {
            id: apply_button
            objectName: "dialog_apply"
            y: 2
            x: buttons.width - width
            text: "Apply"
            primary: true
            onClicked: dialog.apply_pressed()
        }
    }
}
