// The library window as pictures show it (the snapshots, `hostsim_app --ui LibraryGallery`): six
// components with pictures of their own and nothing picked.
import QtQuick
import Corvella.Pane

LibraryWindow {
    components: ListModel {
        ListElement {
            name: "Agenda"
            description: "The points of a meeting or a talk, in order"
            preview: "qrc:/corvella/icons/library/gallery/agenda.svg"
        }
        ListElement {
            name: "KPIs"
            description: "Key figures side by side, each with its label"
            preview: "qrc:/corvella/icons/library/gallery/kpis.svg"
        }
        ListElement {
            name: "Process"
            description: "Steps that follow one another from left to right"
            preview: "qrc:/corvella/icons/library/gallery/process.svg"
        }
        ListElement {
            name: "Timeline"
            description: "Milestones along a line, above and below it"
            preview: "qrc:/corvella/icons/library/gallery/timeline.svg"
        }
        ListElement {
            name: "SWOT"
            description: "Strengths, weaknesses, opportunities and threats"
            preview: "qrc:/corvella/icons/library/gallery/swot.svg"
        }
        ListElement {
            name: "Pillars"
            description: "Columns that carry one idea, under a common roof"
            preview: "qrc:/corvella/icons/library/gallery/pillars.svg"
        }
    }
}
