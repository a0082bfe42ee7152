// The one-line text entry of the model picker and its settings: a 28 px white box with a 1 px
// border (teal while the input has the focus), the input 8 in from either side, and a grey
// placeholder that exists only while the text is empty. Enter raises `accepted` and nothing
// else; what an empty or odd text means is the parent's business.
//
// A `secret` field (the OpenRouter key) masks what is typed and keeps it to itself: its
// accessible element reports no value and no name but the placeholder, copy and cut do nothing,
// and its text leaves only through the parent's `accepted` handler, which reads `text`.
import QtQuick
import Corvella.Pane

Rectangle {
    id: field

    property alias text: input.text
    property string placeholder: ""
    property bool secret: false
    readonly property bool empty: input.text === ""
    readonly property alias input: input

    signal accepted()

    // Selects the text between two byte offsets of its UTF-8 form.
    function select_range(start, end) {
        input.select(TextPositions.forward_position(input.text, start),
                     TextPositions.forward_position(input.text, end));
    }
    // The accessibility client's "set value": the text replaced as if typed.
    function set_value(value) {
        input.text = value;
        input.textEdited();
    }
    // The accessibility client's "set selection", in the text's positions.
    function set_selection(start, end) {
        input.select(start, end);
    }

    height: 28
    implicitHeight: 28
    color: "#FFFFFF"
    radius: 4
    border.width: 1
    border.color: input.activeFocus ? PickerPalette.accent : PickerPalette.field_border
    BoxCell.min_height: 28
    BoxCell.max_height: 28

    TextInput {
        id: input
        objectName: "field_input"
        // A stop of the keyboard's Tab (the picker scrolls it into view).
        activeFocusOnTab: true
        x: 8
        width: Math.max(0, field.width - 16)
        height: 28
        clip: true
        font.pixelSize: 12
        color: PickerPalette.text
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        cursorDelegate: Rectangle {
            width: 1
            color: PickerPalette.text
            visible: input.cursorVisible
        }
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        selectionColor: PaneTheme.selection_brush
        selectedTextColor: PaneTheme.selected_text_brush
        // A secret is never shown to assistive technology: the element below speaks for it (an
        // editable text reports its input's text as its value, whatever it shows).
        Accessible.ignored: field.secret
        Accessible.role: field.secret ? Accessible.Client : Accessible.EditableText
        Accessible.name: field.placeholder
        Accessible.editable: true

        // The clipboard never gets a secret, whichever key or menu asks for it.
        Keys.onPressed: event => {
            if (field.secret && (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)))
                event.accepted = true;
        }
        onAccepted: field.accepted()
        // A value from assistive technology goes in as typed (the window's text-input element
        // answers set value and set selection with this; a masked input's value is never read
        // back through it).
        function accessible_set_value(value) {
            field.set_value(String(value));
        }
        // Typing takes over from whatever the parent bound: the typed text stays until the
        // field is made again.
        onTextEdited: {
            // A pasted line break is a space here.
            TypedKeys.keep_one_line(input);
            field.text = input.text;
        }
    }
    // The secret field's accessible element: a read-only input of its own whose text is always
    // empty, lying under the real one (which takes the pointer and the keys). A value set through
    // it goes into the real input as typed; nothing of the key is read back through it.
    TextInput {
        objectName: "secret_accessible"
        visible: field.secret
        readOnly: true
        activeFocusOnPress: false
        z: -1
        width: input.width
        height: 28
        x: 8
        Accessible.role: Accessible.EditableText
        Accessible.name: field.placeholder
        Accessible.editable: true
        Accessible.focusable: true
        Accessible.focused: input.activeFocus
        function accessible_set_value(value) {
            field.set_value(String(value));
        }
    }
    Loader {
        objectName: "field_placeholder"
        active: field.empty
        x: 8
        width: Math.max(0, field.width - 16)
        sourceComponent: Text {
            y: (28 - implicitHeight) / 2
            width: Math.max(0, field.width - 16)
            text: field.placeholder
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: PickerPalette.caption_text
            elide: Text.ElideRight
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
