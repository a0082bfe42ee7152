// The model picker: the pop-up over the chat in which the harness and the model of the chat are
// chosen. At the left the rail (Favourites, then one button per harness); beside it the main
// column: the search box, the chosen harness's header, the places of the key prompt, the sign-in
// note and the settings, the list of models (or, without rows, the notice that says why), the note
// that a choice starts a new chat and the place of the effort row. Everything shown comes from
// `ModelPickerState`; every click, key and edit goes back through its callbacks.
//
// Its host sets its size and runs `start()` (the focus into the search input) right after making
// it. The conditional parts are places of the picker's own update pass, made and dropped in their
// fixed order whenever a condition changes.
import QtQuick
import Corvella.Pane

Item {
    id: picker
    objectName: "model_picker_body"

    readonly property string search_text: search_input.text
    readonly property bool searching: search_text !== ""
    readonly property bool shows_list: !ModelPickerState.settings_open || searching
    // The main column's width; the list's visible width (every entry is that wide).
    readonly property real content_width: main_column.width
    readonly property real list_width: list_view.width
    readonly property alias search_input: search_input
    readonly property alias list_view: list_view
    // Watched: a new highlight is scrolled into view.
    readonly property int highlighted_row: ModelPickerState.selected_model_row

    readonly property var places: [placeholder_place, header_place, key_prompt_place,
                                   sign_in_place, settings_place, empty_place, switch_place,
                                   effort_place]

    function request_update() {
        for (const place of places) {
            if (place.active !== place.condition)
                place.active = place.condition;
        }
    }
    function start() {
        search_input.forceActiveFocus();
    }
    // The highlighted 38 px band brought to the list's nearer edge when it lies outside the view.
    function keep_in_view(row) {
        if (row < 0)
            return;
        const top = row * 38;
        const offset = list_view.contentY - list_view.originY;
        if (top < offset)
            list_view.contentY = list_view.originY + top;
        else if (top + 38 > offset + list_view.height)
            list_view.contentY = list_view.originY + top + 38 - list_view.height;
    }

    onHighlighted_rowChanged: keep_in_view(highlighted_row)
    Component.onCompleted: request_update()

    PopupCard {
        objectName: "picker_surface"
        width: picker.width
        height: picker.height
    }
    // Takes the pointer on the picker's background, so nothing reaches the chat beneath.
    MouseArea {
        objectName: "picker_background"
        width: picker.width
        height: picker.height
    }

    Rectangle {
        id: rail
        objectName: "rail"
        width: 44
        height: picker.height
        radius: 8
        color: PickerPalette.rail

        Rectangle {
            objectName: "rail_corner"
            x: 36
            width: 8
            height: rail.height
            color: PickerPalette.rail
        }
        Rectangle {
            objectName: "rail_divider"
            x: 43
            width: 1
            height: rail.height
            color: PickerPalette.rule
        }
        // More harnesses than the card is high: the rail scrolls with the wheel, cut at its ends,
        // and brings the chosen harness into view as it opens, as the choice changes and as the
        // card's height does.
        Flickable {
            id: rail_view
            objectName: "rail_view"
            width: 43
            height: rail.height
            clip: true
            interactive: false
            contentWidth: width
            contentHeight: rail_column.height + 12

            function show_chosen() {
                const chosen = ModelPickerState.selected_agent;
                const name = chosen === 0 ? "favourites_button" : "harness_button_" + (chosen - 1);
                let button = null;
                for (let i = 0; i < rail_column.children.length; ++i) {
                    if (rail_column.children[i].objectName === name)
                        button = rail_column.children[i];
                }
                if (!button || rail_view.height <= 0)
                    return;
                const top = rail_column.y + button.y;
                const bottom = top + button.height;
                const most = Math.max(rail_view.contentHeight - rail_view.height, 0);
                if (top < rail_view.contentY)
                    rail_view.contentY = Math.max(0, Math.min(top - 6, most));
                else if (bottom > rail_view.contentY + rail_view.height)
                    rail_view.contentY = Math.max(0, Math.min(bottom + 6 - rail_view.height, most));
            }
            Component.onCompleted: Qt.callLater(rail_view.show_chosen)
            onHeightChanged: Qt.callLater(rail_view.show_chosen)
            onContentHeightChanged: Qt.callLater(rail_view.show_chosen)
            Connections {
                target: ModelPickerState
                function onSelected_agent_changed() { Qt.callLater(rail_view.show_chosen); }
            }
            WheelHandler {
                enabled: rail_view.contentHeight > rail_view.height
                onWheel: event => {
                    const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                          : event.angleDelta.y / 120 * 48;
                    rail_view.contentY = Math.max(0, Math.min(rail_view.contentY - step,
                                                              rail_view.contentHeight - rail_view.height));
                }
            }

        Column {
            id: rail_column
            objectName: "rail_column"
            x: 6
            y: 6
            spacing: 4

            SquareIconButton {
                objectName: "favourites_button"
                icon: ModelPickerState.selected_agent === 0 ? "picker/star-filled" : "picker/star"
                active: ModelPickerState.selected_agent === 0 && !picker.searching
                hint: "Favourites"
                onClicked: {
                    ModelPickerState.select_agent(0);
                    picker.start();
                }
            }
            Repeater {
                model: ModelPickerState.agent_choices
                delegate: HarnessButton {
                    searching: picker.searching
                    onChosen: picker.start()
                }
            }
        }
        }
    }

    // The main column, cut to the card; when its parts need more than the card's height (a low
    // pane, a narrow one whose texts wrap), it scrolls with the wheel outside the list.
    Flickable {
        id: main_column_box
        objectName: "main_column_view"
        x: 44
        width: Math.max(0, picker.width - 44)
        height: picker.height
        clip: true
        interactive: false
        contentWidth: width
        contentHeight: main_column.height
        WheelHandler {
            enabled: main_column_box.contentHeight > main_column_box.height
            onWheel: event => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                      : event.angleDelta.y / 120 * 48;
                main_column_box.contentY = Math.max(0, Math.min(main_column_box.contentY - step,
                                                                main_column_box.contentHeight - main_column_box.height));
            }
        }

        BoxColumn {
            id: main_column
            objectName: "main_column"
            width: main_column_box.width
            height: Math.max(main_column_box.height, main_column.min_height)
            padding_top: 8
            padding_bottom: 8
            spacing: 6

            Item {
                id: search_row
                objectName: "search_row"
                BoxCell.min_height: 28
                BoxCell.preferred_height: 28
                BoxCell.max_height: 28

                Rectangle {
                    id: search_box
                    objectName: "search_box"
                    x: 8
                    width: Math.max(0, search_row.width - 16)
                    height: 28
                    radius: 4
                    // The placeholder and the typed text stay inside the box.
                    clip: true
                    color: PickerPalette.white
                    border.width: 1
                    border.color: search_input.activeFocus ? PickerPalette.accent
                                                           : PickerPalette.field_border

                    Image {
                        objectName: "search_icon"
                        x: 8
                        y: 7
                        width: 14
                        height: 14
                        sourceSize: Qt.size(14, 14)
                        source: PickerPalette.tinted("picker/search", PickerPalette.caption_text)
                        Accessible.role: Accessible.Graphic
                    }
                    TextInput {
                        id: search_input
                        objectName: "search_input"
                        activeFocusOnTab: true
                        x: 28
                        width: Math.max(0, search_box.width - 36)
                        height: 28
                        clip: true
                        font.pixelSize: 12
                        color: PickerPalette.text
                        verticalAlignment: TextInput.AlignVCenter
                        selectByMouse: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: text

                        // Taken before the input sees them: none of them edits the text.
                        Keys.onPressed: (event) => {
                            switch (event.key) {
                            case Qt.Key_Up:
                                ModelPickerState.move_highlight(-1);
                                break;
                            case Qt.Key_Down:
                                ModelPickerState.move_highlight(1);
                                break;
                            case Qt.Key_Return:
                            case Qt.Key_Enter:
                                ModelPickerState.choose_model(ModelPickerState.selected_model_row);
                                break;
                            case Qt.Key_Escape:
                                ModelPickerState.close_picker();
                                break;
                            default:
                                return;
                            }
                            event.accepted = true;
                        }
                        onTextChanged: ModelPickerState.search_models(text)
                        // A pasted line break is a space here.
                        onTextEdited: TypedKeys.keep_one_line(search_input)
                    }
                    Place {
                        id: placeholder_place
                        objectName: "search_placeholder"
                        condition: !picker.searching
                        sourceComponent: SearchPlaceholder {}
                    }
                }
            }
            Place {
                id: header_place
                objectName: "provider_header"
                condition: !picker.searching
                visible: item !== null
                BoxCell.min_height: implicitHeight
                BoxCell.max_height: implicitHeight
                sourceComponent: ProviderHeader {}
            }
            // The OpenRouter key prompt, the service's sign-in note and the harness's settings.
            Place {
                id: key_prompt_place
                objectName: "key_prompt"
                condition: ModelPickerState.key_field_shown && !ModelPickerState.key_saved
                           && !ModelPickerState.settings_open && !picker.searching
                visible: item !== null
                BoxCell.min_height: implicitHeight
                BoxCell.max_height: implicitHeight
                sourceComponent: KeyPrompt {}
            }
            Place {
                id: sign_in_place
                objectName: "sign_in_note"
                condition: ModelPickerState.signing_in && !ModelPickerState.settings_open
                           && !picker.searching
                visible: item !== null
                BoxCell.min_height: implicitHeight
                BoxCell.max_height: implicitHeight
                sourceComponent: SignInNote {}
            }
            Place {
                id: settings_place
                objectName: "provider_settings"
                condition: ModelPickerState.settings_open && !picker.searching
                visible: item !== null
                BoxCell.vertical_stretch: 1
                // Never lower than the settings: a card lower than the column scrolls the
                // harness's note and the settings together (the wheel, and the field Tab reaches
                // brought into view), so a field with the keys shows whole under a long note.
                BoxCell.min_height: implicitHeight
                sourceComponent: Item {
                    objectName: "settings_area"
                    implicitHeight: settings_column.implicitHeight
                    implicitWidth: settings_column.implicitWidth
                    RowsScroller {
                        id: settings_view
                        objectName: "settings_view"
                        width: parent.width
                        height: parent.height
                        contentWidth: width
                        contentHeight: settings_column.implicitHeight
                        ProviderSettings {
                            id: settings_column
                            width: settings_view.width
                            height: implicitHeight
                        }
                    }
                    ScrollBars {
                        width: parent.width
                        height: parent.height
                        view: settings_view
                        horizontal_policy: 1
                    }
                }
            }
            Item {
                id: list_area
                objectName: "list_area"
                clip: true
                BoxCell.min_height: 0
                BoxCell.preferred_height: 0
                BoxCell.max_height: picker.shows_list ? 100000 : 0
                BoxCell.vertical_stretch: picker.shows_list ? 1 : 0

                Place {
                    id: empty_place
                    objectName: "empty_list_notice"
                    condition: list_view.count === 0
                    sourceComponent: EmptyListNotice {
                        content_width: picker.content_width
                    }
                }
                ListView {
                    id: list_view
                    objectName: "model_list"
                    // Its rows are gone through with the arrow keys from the search field (no
                    // Tab stops of their own).
                    readonly property bool rows_by_arrows: true
                    width: list_area.width
                    height: list_area.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // Two bands beyond each edge, enough for a notch; they are made on the turn
                    // after the opening, whose frame holds only the rows in view.
                    cacheBuffer: 0
                    Component.onCompleted: Qt.callLater(() => list_view.cacheBuffer = 76)
                    model: ModelPickerState.model_rows
                    Accessible.role: Accessible.List
                    // A notch moves the list at once: the toolkit's own wheel scrolling eases
                    // over several frames.
                    WheelHandler {
                        onWheel: event => {
                            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                                  : event.angleDelta.y / 120 * 48;
                            const bottom = Math.max(list_view.contentHeight - list_view.height, 0);
                            list_view.contentY = list_view.originY
                                + Math.max(0, Math.min(list_view.contentY - list_view.originY - step,
                                                       bottom));
                        }
                    }
                    delegate: ModelListEntry {
                        list_width: list_view.width
                    }
                }
                // The list never scrolls sideways: its one bar along its right edge.
                PaneScrollBar {
                    objectName: "list_scroll_bar"
                    area: list_view
                }
            }
            Place {
                id: switch_place
                objectName: "switch_note"
                condition: ModelPickerState.new_chat_notice !== ""
                visible: item !== null
                BoxCell.min_height: implicitHeight
                BoxCell.max_height: implicitHeight
                sourceComponent: SwitchNote {}
            }
            // The effort row of the model in use.
            Place {
                id: effort_place
                objectName: "effort_row"
                condition: ModelPickerState.effort_choices.length > 0
                           && !ModelPickerState.settings_open
                visible: item !== null
                BoxCell.min_height: implicitHeight
                BoxCell.max_height: implicitHeight
                sourceComponent: EffortRow {}
            }
        }
    }
}
