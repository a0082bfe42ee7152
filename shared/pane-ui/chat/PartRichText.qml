// The module's one rich text element: a message part's `rich_text`, which markdown_blocks made
// from a model's Markdown keeping only strong, emphasis, strikethrough, inline code and http,
// https and mailto links, every other punctuation escaped (so no HTML and no image reaches it),
// drawn as Markdown. A link click leaves as `link_activated(target)` for the message, whose
// callback opens web and mail addresses only.
//
// A long text is drawn as bands of whole lines (RichTextBands), one text element each: as an
// answer streams in, only its last band is laid out and drawn again. A short one is one band.
// The drawing is cut to the element's width and height. Each band clips on its own to its lines
// (a clip that moved with the growing bottom would have every band under it drawn again), and
// draws the last line of the band before it too, under its clip: so the glyphs of its first line
// are drawn as in one text element, and the lower parts of the line above it that reach into it
// are drawn by it.
//
// An escape-dense text (plain-text JSON, a run of brackets) is drawn as its shown characters in
// plain bands (`plain_bands`), stacked: the rich text element would lay it out again for every
// escape it reads. A text without markup (most prose) is cut into the same bands, and their
// elements draw them as plain text (`shown_as_plain`), alike: plain text is laid out once for
// each piece, rich text is read and laid out twice.
//
// Its elements carry no accessibility properties: a text element without them is not in the
// accessible tree, as an ignored one is not, and each attached object costs about as much to
// make as a short band's element.
import QtQuick
import Corvella.Pane

Item {
    id: rich

    // The text shown: the part's rich text while a part is set, else the text given here.
    property alias text: bands.text
    // A message part whose rich text is shown in place of `text`. The text is read in C++: a long
    // answer's text, copied into the script engine on every piece that streams in, would make
    // the engine collect its garbage often.
    property var part: null
    property color color: "#242424"
    // Its size set on its own: a font made by a script call would run in the interpreter.
    property font font
    font.pixelSize: 13

    signal link_activated(string target)

    readonly property bool banded: bands.last !== ""
    // Counts the texts the rich bands' elements were given (a band made, or its text set): the
    // link stops are taken again after each, so a piece that changes a link and no line (its
    // address completed by a reference definition streamed last) makes its stop again.
    property int texts_set: 0
    // The height of each rich text element: more than any text it lays out. A text element whose
    // height follows its text finds that text taller than itself at each layout (it is laid out
    // before its height grows) and lays it out a second time once the height has changed: twice
    // for every band made and for every piece that reaches the last band. Its drawing is cut to
    // its band's box, and its lines are measured by contentHeight, so the room is never seen.
    readonly property real text_room: 100000

    // The bands' heights are their laid-out heights at the given width (contentHeight): reading
    // a text element's implicit size would have it lay the text out a second time, unwrapped,
    // for its natural width, on every piece that streams in.
    implicitHeight: bands.plain ? (after_first.item ? after_first.item.height : 0)
                    : banded && after_first.item ? bands.last_lead_y + after_first.item.last_height
                    : first_band.contentHeight

    RichTextBands {
        id: bands
        part: rich.part
        pixel_size: rich.font.pixelSize
        bold: rich.font.bold
        width: rich.width
        first_element: first_band
        last_element: after_first.item && !bands.plain ? after_first.item.last_element : null
    }

    Item {
        width: rich.width
        height: rich.banded ? Math.min(bands.first_bottom, rich.height) : rich.height
        clip: true

        Text {
            id: first_band
            width: rich.width
            text: bands.first
            textFormat: bands.shown_as_plain ? Text.PlainText : Text.MarkdownText
            color: rich.color
            linkColor: "#0F6B66"
            font: rich.font
            wrapMode: Text.WordWrap
            height: rich.text_room
            onLinkActivated: link => rich.link_activated(link)
            onTextChanged: ++rich.texts_set
        }
    }
    // The bands after the first exist only while the text is banded, and the plain bands only
    // while it is escape-dense, in one loader: a short text, as most parts are, is then few items
    // for the toolkit to visit.
    Loader {
        id: after_first
        active: rich.banded || bands.plain
        // Hidden while it holds nothing: a visible item is a node of the scene, visited whenever
        // the view moves (a short text, as most parts are, then leaves one node fewer).
        visible: active
        sourceComponent: bands.plain ? plain_bands : rich_bands
    }
    // Each link the text shows is a stop of the keyboard's Tab over the link's first line, in
    // reading order: Return, Enter and Space open it as a click does, and a dark ring shows it has
    // the keys. Made only for a text that holds a link.
    Loader {
        id: link_stops
        active: !bands.plain && !bands.shown_as_plain && RichTextMeasure.holds_link(bands.text)
        visible: active
        sourceComponent: Item {
            id: stops_item
            // Taken again whenever the bands may have been laid out anew (their texts, places or
            // clips, or the text's size changed), once the change has reached every band: a band
            // takes its text, place and clip from bindings of its own, which may run after the
            // one that saw the change (a band made after the stops, the text grown into bands).
            property var links: []
            function retake() {
                const now = RichTextMeasure.shown_links(rich);
                if (JSON.stringify(now) !== JSON.stringify(stops_item.links))
                    stops_item.links = now;
            }
            readonly property var watched: [rich.width, rich.implicitHeight,
                first_band.contentHeight, bands.first, bands.middle, bands.last_shown,
                bands.first_bottom, bands.last_y, bands.last_lead_y, rich.texts_set]
            onWatchedChanged: Qt.callLater(stops_item.retake)
            Component.onCompleted: {
                stops_item.retake();
                Qt.callLater(stops_item.retake);
            }
            Repeater {
                model: stops_item.links
                delegate: Item {
                    id: link_stop
                    required property var modelData
                    objectName: "link_stop"
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: modelData.text
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                || event.key === Qt.Key_Space) {
                            event.accepted = true;
                            rich.link_activated(link_stop.modelData.target);
                        }
                    }
                    FocusRing {
                        inset: -2
                        radius: 2
                    }
                }
            }
        }
    }
    Component {
        id: rich_bands
        Item {
            readonly property real last_height: last_band.contentHeight
            readonly property Item last_element: last_band

            Repeater {
                model: RecordRows {
                    values: bands.middle
                }
                delegate: Item {
                    id: middle_band
                    required property var record
                    y: record.y
                    width: rich.width
                    height: record.bottom - record.y
                    clip: true

                    Text {
                        y: middle_band.record.lead_y - middle_band.record.y
                        width: rich.width
                        text: middle_band.record.shown
                        textFormat: bands.shown_as_plain ? Text.PlainText : Text.MarkdownText
                        color: rich.color
                        linkColor: "#0F6B66"
                        font: rich.font
                        wrapMode: Text.WordWrap
                        height: rich.text_room
                        onLinkActivated: link => rich.link_activated(link)
                        onTextChanged: ++rich.texts_set
                        Component.onCompleted: ++rich.texts_set
                    }
                }
            }
            Item {
                y: bands.last_y
                width: rich.width
                height: Math.max(rich.height - y, 0)
                clip: true

                Text {
                    id: last_band
                    y: bands.last_lead_y - bands.last_y
                    width: rich.width
                    text: bands.last_shown
                    textFormat: bands.shown_as_plain ? Text.PlainText : Text.MarkdownText
                    color: rich.color
                    linkColor: "#0F6B66"
                    font: rich.font
                    wrapMode: Text.WordWrap
                    height: rich.text_room
                    onLinkActivated: link => rich.link_activated(link)
                    onTextChanged: ++rich.texts_set
                    Component.onCompleted: ++rich.texts_set
                }
            }
        }
    }
    Component {
        id: plain_bands
        Column {
            width: rich.width

            Repeater {
                model: RecordRows {
                    values: bands.plain_bands
                }
                delegate: Text {
                    required property var record
                    width: rich.width
                    text: record
                    textFormat: Text.PlainText
                    color: rich.color
                    font: rich.font
                    wrapMode: Text.WordWrap
                    // A word wider than the text runs past its end: cut there.
                    clip: contentWidth > width + 0.5
                }
            }
        }
    }
}
