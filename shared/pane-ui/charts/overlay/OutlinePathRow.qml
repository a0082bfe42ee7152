// A path row of the overlay's outline rows: the part's own outline, stroked teal (heavier and
// opaque while emphasized) in a box 4 px larger than the row's box on every side. The path is
// fitted onto that box: the bounding box of its own points is stretched, per axis, onto the box
// less half the stroke on every side, so where its absolute coordinates lie does not matter and
// the stroke never reaches past the box. Box rows draw nothing here.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Item {
    id: row

    property string commands: ""
    // The bounding box of the part's outline, window pixels.
    property rect box: Qt.rect(0, 0, 0, 0)
    property bool draws_path: false
    property bool emphasized: false

    readonly property real stroke_width: emphasized ? 3 : 2
    readonly property real mark_width: box.width + 8
    readonly property real mark_height: box.height + 8
    // [left, top, width, height] of the points the commands name, or null when they name none.
    readonly property var path_bounds: draws_path ? points_bounds(commands) : null
    readonly property real fit_width: mark_width - stroke_width
    readonly property real fit_height: mark_height - stroke_width
    // A path without extent along an axis is not stretched along it but centred.
    readonly property real scale_x: path_bounds && path_bounds[2] > 0
                                    ? fit_width / path_bounds[2] : 1
    readonly property real scale_y: path_bounds && path_bounds[3] > 0
                                    ? fit_height / path_bounds[3] : 1

    // The bounding box of every point the path data names (end points and control points).
    function points_bounds(data) {
        const tokens = data.match(/[a-df-zA-DF-Z]|[-+]?(?:\d*\.\d+|\d+\.?)(?:[eE][-+]?\d+)?/g);
        if (!tokens)
            return null;
        let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
        function take(px, py) {
            left = Math.min(left, px);
            top = Math.min(top, py);
            right = Math.max(right, px);
            bottom = Math.max(bottom, py);
        }
        const arity = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };
        let at = 0, command = "", cx = 0, cy = 0, start_x = 0, start_y = 0;
        while (at < tokens.length) {
            if (/[a-zA-Z]/.test(tokens[at])) {
                command = tokens[at++];
                if (command === "z" || command === "Z") {
                    cx = start_x;
                    cy = start_y;
                    continue;
                }
            }
            const lower = command.toLowerCase();
            const count = arity[lower];
            if (count === undefined || count === 0 || at + count > tokens.length)
                break;
            const n = tokens.slice(at, at + count).map(Number);
            if (n.some(v => isNaN(v)))
                break;
            at += count;
            const relative = command === lower;
            const ox = relative ? cx : 0, oy = relative ? cy : 0;
            if (lower === "h") {
                cx = ox + n[0];
            } else if (lower === "v") {
                cy = oy + n[0];
            } else if (lower === "a") {
                cx = ox + n[5];
                cy = oy + n[6];
            } else {
                for (let k = 0; k + 2 < count; k += 2)
                    take(ox + n[k], oy + n[k + 1]);
                cx = ox + n[count - 2];
                cy = oy + n[count - 1];
            }
            take(cx, cy);
            if (lower === "m") {
                start_x = cx;
                start_y = cy;
                // Pairs after a move are lines.
                command = relative ? "l" : "L";
            }
        }
        return left <= right ? [left, top, right - left, bottom - top] : null;
    }

    x: box.x - 4
    y: box.y - 4
    visible: draws_path

    Shape {
        objectName: "outline_path"
        x: 0
        y: 0
        width: row.mark_width
        height: row.mark_height
        antialiasing: true

        ShapePath {
            id: stroke
            strokeColor: row.emphasized ? OverlayPalette.teal : OverlayPalette.teal_quiet
            strokeWidth: row.stroke_width
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            capStyle: ShapePath.RoundCap
            scale: Qt.size(row.scale_x, row.scale_y)
            // The scaled path's bounding box moved to half a stroke inside the box (or centred
            // along an axis the path has no extent on).
            startX: 0
            startY: 0
            PathSvg {
                path: row.path_bounds ? row.commands : ""
            }
        }
        transform: Translate {
            x: !row.path_bounds ? 0 : row.path_bounds[2] > 0
               ? row.stroke_width / 2 - row.path_bounds[0] * row.scale_x
               : row.mark_width / 2 - row.path_bounds[0]
            y: !row.path_bounds ? 0 : row.path_bounds[3] > 0
               ? row.stroke_width / 2 - row.path_bounds[1] * row.scale_y
               : row.mark_height / 2 - row.path_bounds[1]
        }
    }
}
