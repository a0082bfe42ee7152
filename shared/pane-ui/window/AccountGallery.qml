// The account's screens in the task pane window, for pictures a person checks and for snapshot
// tests. `stage` picks one: "welcome" (signed out, with the link to another provider), "panel"
// (signed in, the account panel open with the account's detail) or "dialog" (the attached files
// dialog opened from the composer, four files).
import QtQuick
import Corvella.Pane

TaskPaneWindow {
    id: gallery

    property string stage: "welcome"

    ListModel {
        id: gallery_files
        ListElement {
            stem: "Quarterly report"; extension: ".pdf"; detail: "PDF · 1.2 MB"; kind: 1
            path: "/files/Quarterly report.pdf"; error: false; has_thumbnail: false; openable: true
        }
        ListElement {
            stem: "Sales by region"; extension: ".xlsx"; detail: "Spreadsheet · 88 KB"; kind: 3
            path: "/files/Sales by region.xlsx"; error: false; has_thumbnail: false; openable: true
        }
        ListElement {
            stem: "Roadmap"; extension: ".pptx"; detail: "Presentation · 3.4 MB"; kind: 4
            path: "/files/Roadmap.pptx"; error: false; has_thumbnail: false; openable: true
        }
        ListElement {
            stem: "Archive"; extension: ".zip"; detail: "Can't attach this kind of file"; kind: 0
            path: "/files/Archive.zip"; error: true; has_thumbnail: false; openable: false
        }
    }

    function show_stage() {
        const signed_in = gallery.stage !== "welcome";
        SignInState.needs_sign_in = !signed_in;
        SignInState.several_agents = !signed_in;
        SignInState.account_name = signed_in ? "Ada Lovelace (ada@example.com)" : "";
        SignInState.account_detail = signed_in ? "Your plan renews on 1 March." : "";
        SignInState.account_menu_open = gallery.stage === "panel";
        if (gallery.stage === "dialog")
            gallery.open_sheet(gallery_files, true);
        else
            gallery.sheet_open = false;
    }
    onStageChanged: show_stage()
    Component.onCompleted: show_stage()
}
