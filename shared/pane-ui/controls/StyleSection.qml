// A section of the Colors & Styles tab: a heading and two blocks stacked with 14 px above, 16 px
// below and 8 px between, 16 px on each side.
import QtQuick
import Corvella.Pane

BoxColumn {
    padding_left: 16
    padding_right: 16
    padding_top: 14
    padding_bottom: 16
    spacing: 8
}
