// A rounded rectangle (radius 8) that a growing height repaints only near its bottom. The
// software renderer repaints a changed rectangle whole, so one rectangle as tall as a long
// answer would repaint the whole answer for every piece that streams in. A tall fill is drawn
// as a top cap and a bottom cap (the rounded corners, each cut from a rounded rectangle) with
// fixed-height bands between them; as the height grows only the last band and the bottom cap
// change (the cap clips its rectangle, so only the cap's rows repaint). Neighbouring pieces overlap by 2 px, so the smoothed edge of one piece always lies
// inside another and no seam shows at any scale. A short fill is one rounded rectangle.
import QtQuick
import Corvella.Pane

Item {
    id: fill

    property color color: "#F3F3F3"

    readonly property real radius: 8
    readonly property real cap: 16
    readonly property real band: 64
    readonly property bool pieced: height >= 4 * cap
    // Whether the pieces were made: a change handler on `pieced` would miss a fill pieced from
    // the start.
    property bool pieces_made: false
    // The bands run from 2 px above the top cap's end to 2 px below the bottom cap's start.
    readonly property real bands_top: cap - 2
    readonly property real bands_bottom: height - cap + 2
    // The bands more than 512 px above the bottom join one base rectangle that grows in steps of
    // 64 bands: a long answer's fill is then a few dozen pieces, not one per 64 px.
    readonly property real base_step: 64 * band
    readonly property real base_bottom: pieced ? bands_top + Math.max(0, Math.floor(
        (bands_bottom - bands_top - 2 - 512) / base_step)) * base_step : bands_top
    readonly property int band_count: pieced ? Math.ceil((bands_bottom - base_bottom - 2) / band) : 0

    function indices(count) {
        const list = [];
        for (let i = 0; i < count; ++i)
            list.push(i);
        return list;
    }

    Rectangle {
        visible: !fill.pieced
        width: fill.width
        height: fill.height
        radius: fill.radius
        color: fill.color
    }

    // The pieces exist only while the fill is pieced: most bubbles (every short user message)
    // are one rectangle, and the caps, bands and base would be eight more objects each.
    Loader {
        // Once made, kept while the fill lives: a height that crosses the line again (an answer
        // measured after its estimate) then only shows or hides them.
        active: fill.pieced || fill.pieces_made
        onLoaded: fill.pieces_made = true
        sourceComponent: Item {
            // The caps' clips reach 2 px past the fill's edge: a clip keeps whole pixels only,
            // and the edge's partial row must show.
            Item {
                visible: fill.pieced
                y: -2
                width: fill.width
                height: fill.cap + 2
                clip: true
                Rectangle {
                    y: 2
                    width: fill.width
                    height: 2 * fill.cap
                    radius: fill.radius
                    color: fill.color
                }
            }

            Rectangle {
                visible: fill.base_bottom > fill.bands_top
                y: fill.bands_top
                width: fill.width
                height: fill.base_bottom - fill.bands_top + 2
                color: fill.color
            }

            Repeater {
                model: RecordRows {
                    values: fill.indices(fill.band_count)
                }
                delegate: Rectangle {
                    required property int index
                    readonly property real band_top: fill.base_bottom + index * fill.band
                    x: 0
                    y: band_top
                    width: fill.width
                    height: index === fill.band_count - 1 ? fill.bands_bottom - band_top
                                                          : fill.band + 2
                    color: fill.color
                }
            }

            Item {
                visible: fill.pieced
                y: fill.height - fill.cap
                width: fill.width
                height: fill.cap + 2
                clip: true
                // The whole rectangle seen through the cap: its corners then fall on the very
                // pixels (and partial pixels) of one rectangle of the fill's size.
                Rectangle {
                    y: fill.cap - fill.height
                    width: fill.width
                    height: fill.height
                    radius: fill.radius
                    color: fill.color
                }
            }
        }
    }
}
