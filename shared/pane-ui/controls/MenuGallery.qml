// The menus' pieces in one picture: a menu list with every row part, a palette list with its
// title, a list with a stepper row and an edit row, and the small pieces of the style pickers.
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery
    color: "#FAFAFA"

    MenuEntryModel {
        id: menu_entries
        Component.onCompleted: {
            add({ label: "Plain command", enabled: true });
            add({ label: "Checked option", enabled: true, current: true });
            add({ label: "With an icon", enabled: true, has_icon: true, icon: "gallery/check" });
            add({ label: "Colour", enabled: true, has_swatch: true, color: "#2F7ED8",
                  separator_before: true });
            add({ label: "Palette", enabled: true, palette_count: 5,
                  palette: ["#0F6B66", "#2F7ED8", "#F2C80F", "#FD625E", "#8AD4EB"] });
            add({ label: "Value", enabled: true, has_value: true, value_text: "12", unit: "pt" });
            add({ label: "Invalid value", enabled: true, has_value: true, editable: true,
                  value_text: "abc", value_error: true });
            add({ label: "Active value", enabled: true, has_value: true, value_active: true,
                  value_text: "3.5", unit: "cm" });
            add({ label: "Value text", enabled: true, value_text: "Ctrl+B" });
            add({ label: "Submenu", enabled: true, has_arrow: true });
            add({ label: "Cambria label", enabled: true, font_family: "Cambria" });
            add({ label: "Disabled command", enabled: false, has_icon: true,
                  icon: "gallery/check", value_text: "n/a" });
            add({ label: "A label far too long to fit beside its value field", enabled: true,
                  has_value: true, value_text: "100", unit: "%" });
        }
    }

    MenuEntryModel {
        id: palette_entries
        Component.onCompleted: {
            const colors = ["#FFFFFF", "#000000", "#E7E6E6", "#44546A", "#4472C4", "#ED7D31",
                            "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#F2F2F2", "#7F7F7F",
                            "#D0CECE", "#D6DCE4", "#D9E2F3", "#FBE5D5", "#EDEDED", "#FFF2CC",
                            "#DEEBF6", "#E2EFD9", "#C00000", "#FF0000", "#FFC000"];
            for (let i = 0; i < colors.length; ++i)
                add({ color: colors[i], enabled: true, current: i === 4 });
        }
    }

    MenuEntryModel {
        id: edit_entries
        Component.onCompleted: {
            add({ label: "Line width", enabled: true, has_stepper: true, has_value: true,
                  value_text: "1.5", unit: "pt" });
            add({ label: "Gap width", enabled: true, has_value: true, editable: true,
                  value_active: true, value_text: "150", unit: "%" });
            add({ label: "Disabled stepper", enabled: false, has_stepper: true, has_value: true,
                  value_text: "2", separator_before: true });
        }
    }

    MenuItemList {
        objectName: "menu"
        x: 16
        y: 16
        entries: menu_entries
        highlighted_index: 0
        open_index: 9
        visible_fraction: 0.6
        scroll_fraction: 0.2
    }

    MenuItemList {
        objectName: "palette"
        x: 16
        y: 436
        entries: palette_entries
        palette_mode: true
        title: "Theme colours"
        highlighted_index: 12
    }

    MenuItemList {
        objectName: "editing"
        x: 16
        y: 560
        entries: edit_entries
        inline_editing: true
    }

    Column {
        x: 16
        y: 680
        spacing: 6
        Row {
            spacing: 4
            height: 28
            OptionChip { label: "Solid"; width: implicitWidth; color: "#E8F3F2"; radius: 12 }
            OptionChip { label: "Dashed"; width: implicitWidth; color: "#F0F0F0"; radius: 12 }
            OptionChip { label: ""; width: implicitWidth; color: "#F0F0F0"; radius: 12 }
        }
        Row {
            spacing: 0
            TabPiece { width: 80; height: 36; label: "Colors"; underline_color: "#0F6B66" }
            TabPiece { width: 80; height: 36; label: "Styles"; underline_color: "#E0E0E0" }
        }
    }
}
