// The account panel at the top right of the body: "Corvella account" and the rows for the account
// as it stands (signing in while nobody is signed in; the account, its note and "Sign out" while
// somebody is).
import QtQuick
import Corvella.Pane

Item {
    id: panel

    property real body_width: 0
    readonly property real content_width: width - 24
    readonly property bool signed_in: SignInState.account_name !== ""
    readonly property real preferred_height: rows.implicitHeight + 24

    width: Math.min(body_width - 16, 240)
    height: preferred_height
    x: body_width - width - 8
    y: 4

    PopupCard {
        width: panel.width
        height: panel.height
    }

    MouseArea {
        width: panel.width
        height: panel.height
        Accessible.ignored: true
    }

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
            objectName: "sign_in_prompt"
            active: !panel.signed_in
            visible: active
            width: parent.width
            sourceComponent: Text {
                textFormat: Text.PlainText
                width: panel.content_width
                text: "Sign in to chat with Corvella about your decks."
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#616161"
                wrapMode: Text.WordWrap
            }
        }
        Loader {
            objectName: "sign_in_button"
            active: !panel.signed_in
            visible: active
            width: parent.width
            sourceComponent: Item {
                width: panel.content_width
                height: 28
                ActionButton {
                    primary: true
                    text: SignInState.sign_in_pending ? "Open the sign-in page again" : "Sign in"
                    onClicked: SignInState.sign_in_pending ? SignInState.reopen_sign_in_page()
                                                           : SignInState.sign_in()
                }
            }
        }
        Loader {
            objectName: "account_rows"
            active: panel.signed_in
            visible: active
            width: parent.width
            sourceComponent: Text {
                textFormat: Text.PlainText
                width: panel.content_width
                text: SignInState.account_name
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#242424"
                elide: Text.ElideRight
            }
        }
        Loader {
            objectName: "account_note"
            active: SignInState.account_detail !== ""
            visible: active
            width: parent.width
            sourceComponent: Text {
                textFormat: Text.PlainText
                width: panel.content_width
                text: SignInState.account_detail
                font.family: "Segoe UI"
                font.pixelSize: 11
                color: "#616161"
                wrapMode: Text.WordWrap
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
                    x: parent.width - width
                    text: "Sign out"
                    onClicked: SignInState.sign_out()
                }
            }
        }
    }
}
