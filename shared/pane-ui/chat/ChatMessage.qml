// One message of the chat: the user's text in a teal bubble at the right with the files sent with
// it under the bubble, or an answer's Markdown blocks in a light grey bubble at the left. Under
// the bubble a copy button fades in while the pointer is over the message; a click asks for the
// copy and shows a check mark and "Copied" for 1.5 s. The button is made when the pointer first
// comes over the message, or before when asked for (`copy_wanted`: once the keyboard's Tab is
// used, so that Tab reaches it, shown while it has the keys): most messages of a chat are never
// pointed at, and the button is eight objects. The chat row places the message (x 0, its
// width, `row_height` tall) and binds `actions_enabled` to whether the row's turn has settled.
import QtQuick
import Corvella.Pane

Item {
    id: message

    property var row: null
    property real row_width: 0
    property bool actions_enabled: true
    // The part of the message the view shows, with room around it, in the message's own
    // coordinates: the groups of an answer's parts outside it are let go (keeping their
    // heights), so a long answer keeps only the blocks around the view in the scene.
    property real shown_top: -Infinity
    property real shown_bottom: Infinity

    // Makes the groups of parts near the shown range and lets go of the others (their heights
    // kept, or estimated while never made).
    function update_groups(): void {
        ChatRecords.update_groups(parts_column, parts_column.y + bubble.y, message.shown_top,
                                  message.shown_bottom);
    }
    onShown_topChanged: update_groups()
    onShown_bottomChanged: update_groups()

    // A long saved answer's staging put groups above those shown: the parts grew by `delta`
    // above everything the message showed (told once the column has placed them).
    signal grew_above(real delta)
    // The parts' height before a staging step's groups came above them, -1 while none came.
    property real height_before_above: -1

    signal copy_requested()
    signal file_clicked(string path)
    signal link_clicked(string target)
    signal show_all_files(var files)

    property bool copied: false
    property bool copy_wanted: false
    // Whether the copy button is made: once it is, it stays.
    property bool copy_made: copy_wanted

    // The row as its record type (an empty record while there is none): bindings that read its
    // fields are then compiled ahead of time, where the untyped row's are run by the interpreter.
    readonly property chatMessageRow record: ChatRecords.row_of(row)
    // What the row holds, read in C++ in one call without making script values of its text,
    // parts or files (ChatRecords.row_kinds): 16 parts, 32 a text, 64 files, 128 more parts than
    // one group holds, tested with `%` (a bitwise operator would leave the binding to the script
    // interpreter).
    readonly property int kinds: ChatRecords.row_kinds(row)
    // The files are read only by the strip, which exists only while there are some: an answer
    // has none, and a list made for every piece that streams in would have the strip's bindings
    // run again.
    readonly property bool has_files: kinds % 128 >= 64
    readonly property bool from_user: record.from_user
    readonly property bool has_rich_part: record.has_rich_part
    // An answer with a rich part, or with more parts than one group holds, takes the widest
    // width: its blocks do not measure their widths (a long answer's groups are not all made).
    readonly property bool takes_widest: has_rich_part || kinds % 256 >= 128
    // A user's text of more than 8192 characters is drawn in bands (PlainTextBands), its end
    // first: one text element would lay it all out at once.
    readonly property bool banded: kinds >= 256

    // The text is read only where it shows: an answer's is drawn from its parts, and reading its
    // whole text on every piece that streams in leaves the script engine much to collect.
    readonly property bool has_text: kinds % 64 >= 32
    // Read without making a script list of the parts (the column's rows take them in C++).
    readonly property bool has_parts: kinds % 32 >= 16
    // The message text is measured and laid out only where it shows: an answer's long text would
    // otherwise be laid out again, unseen, for every piece that streams in.
    readonly property string shown_text: has_parts ? "" : record.text
    // A text drawn in bands is measured only until it is as wide as the widest body's text.
    readonly property real text_natural_width: banded
        ? RichTextMeasure.plain_width_within(shown_text, 13, widest_body - 24)
        : RichTextMeasure.plain_width(shown_text, 13)
    readonly property real content_natural_width: has_parts ? parts_column.preferred_width
                                                            : text_natural_width
    readonly property real widest_body: row_width - 72
    readonly property real hugging_body: content_natural_width + 24
    // Hugging its content up to the widest width (the widest for a width not yet known: NaN
    // compares false).
    readonly property real body_width: has_parts && takes_widest ? widest_body
                                       : hugging_body < widest_body ? hugging_body : widest_body
    readonly property real content_width: body_width - 24
    readonly property real text_height: banded
                                        ? (bands.item ? Math.ceil((bands.item as Item).height) : 0)
                                        : Math.ceil(bubble_text.implicitHeight)
    readonly property real body_height: !has_text ? 0
                                       : (has_parts ? parts_column.height : text_height) + 16
    readonly property real strip_y: has_text ? body_height + 7 : 3
    readonly property real content_bottom: has_files && strip.item
                                           ? strip_y + (strip.item as AttachmentStrip).content_height
                                           : body_height + 3
    readonly property real row_height: (has_text ? content_bottom + 26 : content_bottom) + 3
    readonly property real copy_x: from_user ? row_width - 36 : 12
    readonly property bool copy_shown: has_text && actions_enabled
    // Whether the pointer is over the copy button, as its layer tells once it is made, and
    // whether the button has the keys.
    property bool copy_hovered: false
    property bool copy_focused: false
    readonly property bool copy_lit: hover_area.containsMouse || copy_hovered || copied
                                     || copy_focused

    width: row_width
    height: row_height

    MouseArea {
        id: hover_area
        objectName: "message_hover"
        width: message.row_width
        height: message.row_height
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        Accessible.ignored: true
        onContainsMouseChanged: {
            if (containsMouse)
                message.copy_made = true;
        }
    }

    // The side column: the files under the bubble, flush with its right edge. Made only for a
    // message with files: most messages have none, and an empty strip is four objects more.
    Loader {
        id: strip
        active: message.has_files
        // Hidden while empty: an empty visible loader is a node of the scene for nothing.
        visible: active
        sourceComponent: AttachmentStrip {
            id: message_strip
            objectName: "message_strip"
            x: 60
            y: message.strip_y
            available_width: message.row_width - 72
            align_end: true
            files: message.record.files
            onFile_clicked: index => {
                // A click that names no file opens nothing: the empty text would reach the
                // shell's "open" as a file.
                const shown = message_strip.files;
                const file = index >= 0 && index < shown.length ? shown[index] : null;
                if (file && file.path !== "")
                    message.file_clicked(file.path);
            }
            onShow_all_clicked: message.show_all_files(message_strip.files)
        }
    }

    // The bubble: a rounded rectangle of the bubble's colour under the text. A tall one is drawn
    // as pieces (BubbleFill) so that a growing answer repaints only its last rows.
    Item {
        id: bubble
        objectName: "message_bubble"
        visible: message.has_text
        x: message.from_user ? message.row_width - message.body_width - 12 : 12
        y: 3
        width: message.body_width
        height: message.body_height
        property color color: message.from_user ? "#0F6B66" : "#F3F3F3"

        BubbleFill {
            width: bubble.width
            height: bubble.height
            color: bubble.color
        }

        Text {
            id: bubble_text
            objectName: "message_text"
            visible: !message.has_parts
            x: 12
            y: 8
            width: message.content_width
            height: message.text_height
            text: message.banded ? "" : message.shown_text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: message.from_user ? "#FFFFFF" : "#242424"
            wrapMode: Text.WordWrap
            clip: true
            Accessible.role: Accessible.StaticText
            // Named only while shown: an answer's text is in its blocks, and reading it here would
            // hand the script engine the whole answer on every streamed piece.
            Accessible.name: message.shown_text
        }

        // A user's long text as bands of whole lines: its end at once, the rest cut a step a frame
        // (`bands_timer`); a band's text element is made only while the band is near the shown
        // range (the end shown first always is).
        Loader {
            id: bands
            objectName: "message_bands"
            active: message.banded
            // Hidden while empty: an empty visible loader is a node of the scene for nothing.
            visible: active
            sourceComponent: Column {
                x: 12
                y: 8
                width: message.content_width

                PlainTextBands {
                    id: text_bands
                    text: message.record.text
                    width: message.content_width
                    pixel_size: 13
                }

                PaneTimer {
                    objectName: "bands_timer"
                    interval: 1
                    repeat: true
                    running: text_bands.staging
                    onTriggered: text_bands.advance()
                }

                Repeater {
                    model: text_bands
                    delegate: Item {
                        id: band
                        required property string band_text
                        required property real band_top
                        required property real band_height
                        required property bool exact
                        width: message.content_width
                        // An exact band's height is its lines'; the end shown first takes its
                        // element's (its content height: read, its implicit height cost the
                        // element another layout of its text).
                        height: exact || !band_loader.item
                                ? band_height
                                : Math.ceil((band_loader.item as Text).contentHeight)

                        Loader {
                            id: band_loader
                            // Read from the band's own top (the column places it there later).
                            active: band.band_text !== ""
                                    && (!band.exact || (band.band_top + 11 < message.shown_bottom
                                                        && band.band_top + 11 + band.band_height
                                                           > message.shown_top))
                            visible: active
                            sourceComponent: Text {
                                width: message.content_width
                                text: band.band_text
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: message.from_user ? "#FFFFFF" : "#242424"
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: parts_column
            objectName: "message_parts"
            visible: message.has_parts
            x: 12
            y: 8
            width: message.content_width
            // Groups are made where the column has placed them near the shown range: new
            // groups all stand at the top until then.
            onPositioningComplete: {
                groups_model.placed();
                if (message.height_before_above >= 0) {
                    const grew = parts_column.height - message.height_before_above;
                    message.height_before_above = -1;
                    if (grew !== 0)
                        message.grew_above(grew);
                }
                message.update_groups();
            }
            // The widest part's preferred width (never below a part's minimum). A message with a
            // rich part takes the widest width and reads none, so its parts are not visited; nor
            // are they in a message without parts (every user's), whose binding then runs no
            // script.
            readonly property real preferred_width: message.has_parts && !message.takes_widest
                                                    ? widest_part() : 0
            function widest_part() {
                // An answer of more than one group takes the widest width: its groups are not
                // walked. Asked of the row itself, not of `takes_widest`: while a new row's groups
                // are made, this binding may run before `takes_widest` has heard of the row, and
                // walking the column for each group added made opening a long answer quadratic.
                if (ChatRecords.row_kinds(message.row) >= 128)
                    return 0;
                let widest = 0;
                for (let i = 0; i < children.length; ++i) {
                    const child = children[i];
                    if (child.preferred_width !== undefined)
                        widest = Math.max(widest, child.preferred_width);
                }
                return widest;
            }

            // Groups a staging step puts above the ones shown stand at the column's top until it
            // places them; the height before the first of a step's is kept to tell the growth.
            Connections {
                target: groups_model
                function onRowsInserted(parent, first, last) {
                    if (first === 0 && groups_model.staging && message.height_before_above < 0)
                        message.height_before_above = parts_column.height;
                }
            }

            // A long saved answer shows its end first and is made in steps, one a frame.
            PaneTimer {
                objectName: "staging_timer"
                interval: 1
                repeat: true
                running: groups_model.staging
                onTriggered: groups_model.advance()
            }

            // The parts in groups of 16: a group is made while it is near the shown range and
            // let go away from it, keeping its height; one never made has an estimated height.
            Repeater {
                model: RecordRows {
                    id: groups_model
                    chunk_size: 16
                    parts_of: message.row
                }
                delegate: Item {
                    id: group
                    required property var record
                    width: message.content_width
                    property real held_height: 0
                    // Only a group not made reads its estimate: a made one would reckon it again
                    // for every piece streamed into its parts.
                    readonly property real estimate: group_loader.item ? 0
                        : ChatRecords.estimated_height(record, message.content_width)
                    // A made group's height is its blocks': the held height it keeps for later is
                    // not read then, so that keeping it (onHeightChanged) does not reach back
                    // into this binding while the group is being made.
                    readonly property real unmade_height: group_loader.item ? 0
                        : held_height > 0 ? held_height : estimate
                    // Set by update_groups once the column has placed the group.
                    property bool wanted: false
                    // The made group's column, which update_groups looks into for the groups of
                    // a large group's parts.
                    readonly property Item made_parts: group_loader.item
                    // A group of more parts than a group of the answer's end holds (a long
                    // answer's groups far from its end, a saved one's above its end) makes its
                    // parts in groups of 16 of its own, each while near the view: made whole, one
                    // group of a long answer was hundreds of blocks, too many to make while the
                    // pointer drags the view onto it.
                    readonly property bool large: ChatRecords.part_count(record) > 16
                    // Only a made group takes pointer events: a pointer event then passes the
                    // thousands of groups of a long answer not made without placing itself in
                    // each (the column would close up over hidden ones).
                    enabled: group_loader.status === Loader.Ready
                    readonly property real preferred_width: group_loader.item
                                                            ? group_loader.item.preferred_width : 0
                    height: group_loader.item ? group_loader.item.height : unmade_height
                    onHeightChanged: {
                        if (group_loader.item)
                            held_height = height;
                    }
                    onWidthChanged: {
                        if (!group_loader.item)
                            held_height = 0;
                    }
                    // Groups far above a streamed answer's end merge: a group's new parts are
                    // estimated until made.
                    onRecordChanged: {
                        if (!group_loader.item)
                            held_height = 0;
                    }

                    Loader {
                        id: group_loader
                        active: group.wanted
                        // Hidden while empty: a long answer has thousands of groups not made,
                        // and an empty visible loader is one more item for the renderer to
                        // walk on each frame and for each pointer event to search.
                        visible: active
                        sourceComponent: Column {
                            id: group_column
                            width: message.content_width
                            readonly property real preferred_width: {
                                if (message.takes_widest)
                                    return 0;
                                let widest = 0;
                                for (let i = 0; i < children.length; ++i) {
                                    const child = children[i];
                                    if (child.preferred_width !== undefined)
                                        widest = Math.max(widest, child.preferred_width, child.min_width);
                                }
                                return widest;
                            }
                            // Whether the column has placed the groups of a large group's parts
                            // since they came: until then they all stand at its top, and none is
                            // looked at (update_groups).
                            property bool placed: false
                            onPositioningComplete: {
                                if (!group.large)
                                    return;
                                group_column.placed = true;
                                ChatRecords.update_groups(group_column,
                                                          group_column.mapToItem(message, 0, 0).y,
                                                          message.shown_top, message.shown_bottom);
                            }
                            Connections {
                                target: inner_groups
                                function onRowsInserted() {
                                    group_column.placed = false;
                                }
                                function onModelReset() {
                                    group_column.placed = false;
                                }
                            }

                            Repeater {
                                model: RecordRows {
                                    parts_of: group.large ? undefined : group.record
                                }
                                delegate: MessagePartsView {
                                    required property var record
                                    part: record
                                    content_width: message.content_width
                                    // A message with a rich part takes the widest width: its blocks' widths go unread.
                                    measures_widths: !message.takes_widest
                                    onLink_clicked: target => message.link_clicked(target)
                                }
                            }
                            // A large group's parts in groups of 16, each made as the answer's
                            // groups are (a large group takes the widest width: its blocks'
                            // widths go unread).
                            Repeater {
                                model: RecordRows {
                                    id: inner_groups
                                    chunk_size: 16
                                    parts_of: group.large ? group.record : undefined
                                }
                                delegate: Item {
                                    id: inner_group
                                    required property var record
                                    width: message.content_width
                                    property real held_height: 0
                                    readonly property real estimate: inner_loader.item ? 0
                                        : ChatRecords.estimated_height(record, message.content_width)
                                    readonly property real unmade_height: inner_loader.item ? 0
                                        : held_height > 0 ? held_height : estimate
                                    property bool wanted: false
                                    enabled: inner_loader.status === Loader.Ready
                                    height: inner_loader.item ? inner_loader.item.height : unmade_height
                                    onHeightChanged: {
                                        if (inner_loader.item)
                                            held_height = height;
                                    }
                                    onWidthChanged: {
                                        if (!inner_loader.item)
                                            held_height = 0;
                                    }
                                    onRecordChanged: {
                                        if (!inner_loader.item)
                                            held_height = 0;
                                    }

                                    Loader {
                                        id: inner_loader
                                        active: inner_group.wanted
                                        visible: active
                                        sourceComponent: Column {
                                            width: message.content_width

                                            Repeater {
                                                model: RecordRows {
                                                    parts_of: inner_group.record
                                                }
                                                delegate: MessagePartsView {
                                                    required property var record
                                                    part: record
                                                    content_width: message.content_width
                                                    measures_widths: !message.takes_widest
                                                    onLink_clicked: target => message.link_clicked(target)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: copy_loader
        active: message.copy_made
        // Hidden while empty: an empty visible loader is a node of the scene for nothing.
        visible: active
        sourceComponent: Item {
            id: copy_layer
            objectName: "copy_layer"
            readonly property bool hovered: copy_hit.has_hover
            onHoveredChanged: message.copy_hovered = hovered
            x: message.copy_x
            y: message.content_bottom + 2
            width: 24
            height: 24
            // Lit only once made, so that a button the pointer's coming makes fades in.
            property bool lit: false
            // Shown at once while it has the keys.
            opacity: copy_face.activeFocus ? 1 : fade
            property real fade: lit ? 1 : 0
            Component.onCompleted: lit = Qt.binding(() => message.copy_lit)
            Behavior on fade {
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.Linear
                }
            }

            Rectangle {
                id: copy_face
                objectName: "copy_button"
                visible: message.copy_shown
                width: 24
                height: 24
                radius: 4
                color: copy_hit.pressed ? "#E0E0E0" : copy_hit.has_hover ? "#F0F0F0" : "transparent"
                // A stop of the keyboard's Tab: Return, Enter and Space copy as a click does.
                activeFocusOnTab: message.copy_shown
                onActiveFocusChanged: message.copy_focused = activeFocus
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            || event.key === Qt.Key_Space) {
                        event.accepted = true;
                        message.copy_requested();
                        message.copied = true;
                    }
                }
                FocusRing {
                    radius: 4
                }

                Image {
                    objectName: "copy_icon"
                    x: 4
                    y: 4
                    width: 16
                    height: 16
                    sourceSize: Qt.size(16, 16)
                    source: message.copied ? "image://icon/chat/check?tint=0F6B66"
                                           : "image://icon/chat/copy?tint=424242"
                    Accessible.role: Accessible.Graphic
                }
                HintAnchor {
                    id: copy_hit
                    objectName: "copy_hit"
                    width: 24
                    height: 24
                    hint_text: message.copied ? "Copied" : "Copy"
                    onClicked: {
                        message.copy_requested();
                        message.copied = true;
                    }
                }
            }

            // The confirmation ends 1500 ms after the click that began it; clicks meanwhile ask
            // for the copy again without prolonging it.
            PaneTimer {
                objectName: "copied_timer"
                interval: 1500
                running: message.copied
                onTriggered: message.copied = false
            }
        }
    }
}
