// The 8 px between the compaction rows and the step-limit rows of the settings.
import QtQuick

Item {
    objectName: "section_gap"
    height: 8
}
