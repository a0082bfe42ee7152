// The task pane window as pictures show it: the Check page with three findings (the second fixed),
// the update notice for 2.4.0, a notice banner and two shapes selected; the theme's colours are
// filled so that the format colours strip shows its rows once it is opened.
import QtQuick
import Corvella.Pane

TaskPaneWindow {
    id: gallery

    readonly property var theme_base: ["#000000", "#FFFFFF", "#0E2841", "#E8E8E8", "#156082",
                                       "#E97132", "#196B24", "#0F9ED5", "#A02B93", "#4EA72E"]
    readonly property var theme_names: ["Dark 1", "Light 1", "Dark 2", "Light 2", "Accent 1",
                                        "Accent 2", "Accent 3", "Accent 4", "Accent 5",
                                        "Accent 6"]

    function theme_cells() {
        const cells = [];
        const factors = [1, 1.8, 1.5, 1.2, 0.75, 0.5];
        for (let shade = 0; shade < 6; ++shade) {
            for (let theme = 0; theme < 10; ++theme) {
                const base = Qt.color(theme_base[theme]);
                cells.push(shade === 0 ? base : factors[shade] > 1
                           ? Qt.lighter(base, factors[shade]) : Qt.darker(base, 1 / factors[shade]));
            }
        }
        return cells;
    }

    ListModel {
        id: gallery_findings
        ListElement {
            title: "Font not in the template"
            aside: "Slide 2 · Title 1"
            detail: "Arial is used where the template sets Calibri for headings."
            number: 1
            fixable: true
            fixed: false
        }
        ListElement {
            title: "Color off the palette"
            aside: "Slide 2 · Rectangle 4"
            detail: "The fill #FF6600 is not one of the theme's colors; the nearest is Accent 2."
            number: 2
            fixable: true
            fixed: true
        }
        ListElement {
            title: "Off the slide"
            aside: "Slide 3 · Picture 2"
            detail: "The picture reaches 40 pt past the right edge of the slide."
            number: 3
            fixable: false
            fixed: false
        }
    }

    Component.onCompleted: {
        ColorTools.theme_colors = gallery.theme_cells();
        ColorTools.theme_color_labels = gallery.theme_names;
        TemplateCheck.findings = gallery_findings;
        TemplateCheck.summary = "3 findings on this slide, 1 fixed.";
        TemplateCheck.check_done = true;
        SignInState.update_version = "2.4.0";
        gallery.notice_text = "The chat was saved with the deck.";
        gallery.status_text = "2 shapes selected · reference: Title 1";
        gallery.selected_count = 2;
        gallery.current_page = 2;
    }
}
