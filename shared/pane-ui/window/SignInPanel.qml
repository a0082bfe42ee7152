// The welcome in front of the Chat page while nobody is signed in: the logo, the pitch, what
// Corvella does, the sign-in button, a note for newcomers (or the program's sign-in notice) and,
// while more than one agent can be chosen, "Use another provider". The blocks stand as one column
// 8 apart, centred in the screen inside 28 of padding; nothing beneath can be reached through it.
// A screen lower than the column scrolls it (the wheel, and the control Tab gives the keys brought
// into view), its scroll bar along the right edge.
import QtQuick
import Corvella.Pane

Rectangle {
    id: panel

    readonly property real column_width: width - 56
    readonly property bool shows_link: SignInState.several_agents
    readonly property string note: SignInState.sign_in_notice !== ""
        ? SignInState.sign_in_notice : "New here? Signing in creates your account."
    // The blocks' heights, top to bottom, and the column they make.
    readonly property var block_heights: {
        const heights = [54, title.implicitHeight, description.height, button_block.height,
                         note_text.height];
        if (link_place.item)
            heights.push(link_place.item.cell_height);
        return heights;
    }
    readonly property real column_height: block_heights.reduce((sum, h) => sum + h, 0)
                                          + 8 * (block_heights.length - 1)
    readonly property real column_top: 28 + Math.max((height - 56 - column_height) / 2, 0)

    // Where block `i` starts.
    function block_y(i) {
        let y = column_top;
        for (let k = 0; k < i; ++k)
            y += block_heights[k] + 8;
        return y;
    }
    color: "#FFFFFF"

    // The welcome stands over the chat page: presses, hovers and the wheel stop here, so nothing
    // of the chat beneath (a suggestion, the composer) can be reached before signing in.
    MouseArea {
        objectName: "welcome_touch"
        width: panel.width
        height: panel.height
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        Accessible.ignored: true
        onWheel: wheel => wheel.accepted = true
    }

    RowsScroller {
        id: welcome_view
        objectName: "welcome_view"
        width: panel.width
        height: panel.height
        contentWidth: panel.width
        contentHeight: Math.max(panel.height, panel.column_height + 56)

        Item {
            objectName: "logo_block"
            x: 28
            y: panel.block_y(0)
            width: panel.column_width
            height: 54
            Image {
                objectName: "logo"
                x: Math.max(panel.column_width - 44, 0) / 2
                y: 0
                width: 44
                height: 44
                sourceSize: Qt.size(44, 44)
                source: "image://icon/pane/logo"
                Accessible.role: Accessible.Graphic
            }
        }

        Text {
            id: title
            objectName: "welcome_title"
            textFormat: Text.PlainText
            x: 28
            y: panel.block_y(1)
            width: panel.column_width
            text: "Your AI analyst, inside PowerPoint."
            font.family: "Segoe UI"
            font.pixelSize: 17
            font.weight: 600
            color: "#242424"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        CentredText {
            id: description
            objectName: "welcome_description"
            y: panel.block_y(2)
            column_width: panel.column_width
            cap: 280
            text: "Build slides on your company template, create consulting-grade charts, and validate the result, at superhuman speed."
            font.pixelSize: 12
        }

        Item {
            id: button_block
            objectName: "button_block"
            x: 28
            y: panel.block_y(3)
            width: panel.column_width
            height: 12 + sign_in_button.height
            ActionButton {
                id: sign_in_button
                objectName: "sign_in_button"
                primary: true
                x: Math.max(panel.column_width - width, 0) / 2
                y: 12
                width: Math.min(panel.column_width, 260)
                // A label wider than the column ("Open the sign-in page again" in a narrow
                // pane) breaks between its words, the button growing with it.
                wraps: true
                height: Math.max(32, wrapped_height + 12)
                text: SignInState.sign_in_pending ? "Open the sign-in page again" : "Sign in"
                onClicked: SignInState.sign_in()
            }
        }

        CentredText {
            id: note_text
            objectName: "welcome_note"
            y: panel.block_y(4)
            column_width: panel.column_width
            cap: 260
            text: panel.note
            font.pixelSize: 11
        }

        Loader {
            id: link_place
            objectName: "provider_link"
            active: panel.shows_link
            x: 28
            y: panel.block_y(5)
            width: panel.column_width
            sourceComponent: Item {
                // 6 above the link, whose box is its text's whole height (its focus ring goes
                // round the text, not through it).
                readonly property real cell_height: 6 + link.implicitHeight
                width: panel.column_width
                height: cell_height
                LinkText {
                    id: link
                    objectName: "provider_caption"
                    x: (parent.width - width) / 2
                    y: 6
                    height: implicitHeight
                    tab_stop: true
                    text: "Use another provider"
                    onClicked: ModelPickerState.toggle_picker()
                }
            }
        }
    }
    ScrollBars {
        width: panel.width
        height: panel.height
        view: welcome_view
        horizontal_policy: 1
    }

    // A grey text centred in the column, wrapped at words: its one-line width when that fits, at
    // most `cap` and the column, never below its longest word.
    component CentredText: Text {
        property real column_width: 0
        property real cap: 0
        readonly property real longest_word: Math.ceil(word_probe.contentWidth)
        readonly property real natural_width: Math.ceil(line_probe.implicitWidth)
        textFormat: Text.PlainText
        width: Math.max(longest_word, Math.min(natural_width, cap, column_width))
        x: 28 + (column_width - width) / 2
        font.family: "Segoe UI"
        color: "#616161"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Text {
            id: line_probe
            visible: false
            textFormat: Text.PlainText
            text: parent.text
            font: parent.font
        }
        Text {
            id: word_probe
            visible: false
            width: 1
            textFormat: Text.PlainText
            text: parent.text
            font: parent.font
            wrapMode: Text.WordWrap
        }
    }
}
