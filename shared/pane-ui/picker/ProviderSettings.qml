// The chosen harness's settings in the picker's main column: the OpenRouter key (OpenRouter
// only), the compaction threshold with its label and help, the step limit with its gap, label
// and help (the own agent, OpenRouter and Claude Code), and the red status note while the
// program has one. Every row is 12 in from either side; a section that is not there takes no
// height and no spacing. The sections are places of its own update pass, made fresh (with the
// program's current values, and no typed text) whenever their condition comes back.
import QtQuick
import Corvella.Pane

Item {
    id: settings

    // The picker's state (a stand-in in the gallery).
    property QtObject picker_state: ModelPickerState
    objectName: "provider_settings_column"

    readonly property real row_width: Math.max(0, width - 24)
    readonly property var places: [api_key_place, threshold_place, gap_place, steps_label_place,
                                   step_limit_place, step_help_place, status_place]

    function request_update() {
        for (const place of places) {
            if (place.active !== place.condition)
                place.active = place.condition;
        }
    }

    implicitHeight: column.height
    implicitWidth: 24 + 62
    Component.onCompleted: request_update()

    Column {
        id: column
        x: 12
        width: settings.row_width
        topPadding: 2
        spacing: 4

        Place {
            id: api_key_place
            objectName: "api_key_section"
            condition: picker_state.key_field_shown
            visible: item !== null
            width: column.width
            sourceComponent: ApiKeySection {
                picker_state: settings.picker_state
            }
        }
        Text {
            objectName: "compaction_label"
            width: column.width
            text: "Compress conversations at"
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: 600
            color: PickerPalette.text
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Place {
            id: threshold_place
            objectName: "compaction_threshold"
            condition: picker_state.threshold_editable
            visible: item !== null
            width: column.width
            sourceComponent: CompactionThresholdField {
                picker_state: settings.picker_state
            }
        }
        Text {
            objectName: "compaction_help"
            width: column.width
            text: picker_state.threshold_help
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: PickerPalette.note_text
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Place {
            id: gap_place
            objectName: "section_gap_place"
            condition: picker_state.step_limit_shown
            visible: item !== null
            width: column.width
            sourceComponent: SectionGap {}
        }
        Place {
            id: steps_label_place
            objectName: "steps_label_place"
            condition: picker_state.step_limit_shown
            visible: item !== null
            width: column.width
            sourceComponent: StepsLabel {}
        }
        Place {
            id: step_limit_place
            objectName: "step_limit"
            condition: picker_state.step_limit_shown
            visible: item !== null
            width: column.width
            sourceComponent: StepLimitField {
                picker_state: settings.picker_state
            }
        }
        Place {
            id: step_help_place
            objectName: "step_limit_help_place"
            condition: picker_state.step_limit_shown
            visible: item !== null
            width: column.width
            sourceComponent: StepLimitHelp {
                picker_state: settings.picker_state
            }
        }
        Place {
            id: status_place
            objectName: "provider_status"
            condition: picker_state.picker_notice_text !== ""
            visible: item !== null
            width: column.width
            sourceComponent: ProviderStatusNote {
                picker_state: settings.picker_state
            }
        }
    }
}
