// The card floating panels are drawn on: the raised white face with its hairline border and soft
// shadow. Its user sets its size and, where it differs from 8, its corner radius.
import QtQuick
import Corvella.Pane

Item {
    id: card

    property real radius: 8

    ElevatedPanel {
        width: card.width
        height: card.height
        radius: card.radius
    }
}
