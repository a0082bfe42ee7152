// The card the annotate button opens under the toolbar column: a raised face 300 wide that
// holds the annotate menu at (4, 4) and is as high as the menu's preferred height plus its
// padding. Its left edge lines up with the pressed button's, pulled left so that the card ends
// 4 inside the window. The card's height flows back to the window (`annotate_card_height`), so
// the window grows with the menu. Presses on the card that no control takes stay on it.
import QtQuick
import Corvella.Pane

Item {
    id: card

    property var window_root: null
    readonly property real card_height: menu_place.item ? menu_place.item.preferred_height + 8 : 8

    x: {
        if (!window_root)
            return -304;
        const bound = window_root.width - 300 - 4;
        const start = window_root.open_button_x + 12;
        return isNaN(start) ? bound : Math.min(bound, start);
    }
    y: window_root ? 12 + window_root.column_height + 4 : 16
    width: 300
    height: card_height

    ElevatedPanel {
        objectName: "annotate_card_face"
        x: 0
        y: 0
        width: 300
        height: card.height
    }

    MouseArea {
        objectName: "annotate_card_touch"
        x: 0
        y: 0
        width: 300
        height: card.height
        enabled: true
    }

    Loader {
        id: menu_place
        objectName: "annotate_menu_place"
        active: card.window_root !== null && card.window_root.open_panel === 4
        x: 4
        y: 4
        sourceComponent: AnnotateMenu {
            window_root: card.window_root
            width: 292
            height: preferred_height
        }
    }
}
