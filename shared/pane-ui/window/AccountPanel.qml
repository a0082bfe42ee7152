// The account panel at the top right of the body: "Corvella account" over the rows for the account
// as it stands: the sign-in button while nobody is signed in; the account line and "Sign out"
// while somebody is; in both the sign-in notice (else the account's detail) whenever there is one.
// The heading and the rows stand 8 apart inside 12 of padding, and the panel is as high as they
// need; a click on it outside the rows' controls stops on the panel.
import QtQuick
import Corvella.Pane

Item {
    id: panel

    property real body_width: 0
    // The height the window has room for below the panel's top; taller rows scroll inside it.
    property real max_height: Infinity
    readonly property real content_width: width - 24
    readonly property bool signed_in: SignInState.account_name !== ""
    readonly property string note: SignInState.sign_in_notice !== "" ? SignInState.sign_in_notice
                                                                    : SignInState.account_detail
    readonly property real preferred_height: rows.implicitHeight + 24

    width: Math.min(body_width - 16, 240)
    height: Math.max(Math.min(preferred_height, max_height), 0)
    x: body_width - width - 8
    y: 4

    PopupCard {
        objectName: "account_card"
        width: panel.width
        height: panel.height
    }

    MouseArea {
        objectName: "account_touch"
        width: panel.width
        height: panel.height
        Accessible.ignored: true
    }

    RowsScroller {
        id: scroller
        objectName: "account_scroller"
        width: panel.width
        height: panel.height
        contentWidth: panel.width
        contentHeight: panel.preferred_height

        Column {
            id: rows
            x: 12
            y: 12
            width: panel.content_width
            spacing: 8

            Text {
                objectName: "account_title"
                textFormat: Text.PlainText
                width: parent.width
                text: "Corvella account"
                font.family: "Segoe UI"
                font.pixelSize: 12
                font.weight: 600
                color: "#242424"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Loader {
                objectName: "sign_in_button"
                active: !panel.signed_in
                visible: active
                height: active ? 28 : 0
                sourceComponent: ActionButton {
                    objectName: "sign_in_action"
                    primary: true
                    width: Math.max(72, panel.content_width)
                    text: SignInState.sign_in_pending ? "Open the sign-in page again" : "Sign in"
                    onClicked: SignInState.sign_in()
                }
            }
            Loader {
                objectName: "account_line"
                active: panel.signed_in
                visible: active
                width: parent.width
                sourceComponent: Text {
                    textFormat: Text.PlainText
                    width: panel.content_width
                    text: SignInState.account_name
                    font.family: "Segoe UI"
                    font.pixelSize: 11
                    color: "#242424"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Loader {
                objectName: "account_note"
                active: panel.note !== ""
                visible: active
                width: parent.width
                sourceComponent: Text {
                    textFormat: Text.PlainText
                    width: panel.content_width
                    text: panel.note
                    font.family: "Segoe UI"
                    font.pixelSize: 11
                    color: "#616161"
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Loader {
                objectName: "sign_out_row"
                active: panel.signed_in
                visible: active
                width: parent.width
                sourceComponent: Item {
                    width: panel.content_width
                    height: sign_out.implicitHeight
                    LinkText {
                        id: sign_out
                        objectName: "sign_out"
                        x: parent.width - width
                        text: "Sign out"
                        tab_stop: true
                        onClicked: SignInState.sign_out()
                    }
                }
            }
        }
    }
}
