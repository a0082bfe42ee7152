// One line of text whose size hints are exactly its text's natural size.
import QtQuick

Text {
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
