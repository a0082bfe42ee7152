// The chart windows' tool controls side by side, for pictures a person checks against their
// descriptions and for snapshot tests: tool bars with every kind of entry (one with its menu
// open), tool buttons, toolbar menu rows with side texts and switches, on-chart rows, tabs,
// links and number fields.
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery
    color: "#FFFFFF"

    component Caption: Text {
        textFormat: Text.PlainText
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: "#767676"
    }

    Column {
        x: 12
        y: 12
        spacing: 8
        width: gallery.width - 24

        Caption { text: "Tool bar" }
        BoxRow {
            alignment: BoxRow.Start
            height: 30
            ToolItem { item: ToolRecords.tool_item({kind: 8, text: "Chart", enabled: true}) }
            ToolItem {
                objectName: "gallery_checked"
                item: ToolRecords.tool_item({kind: 1, text: "Legend", icon: "gallery/check",
                                             has_icon: true, checked: true, enabled: true,
                                             label: "Legend"})
            }
            ToolItem { item: ToolRecords.tool_item({kind: 1, text: "Axis", enabled: true}) }
            ToolItem { item: ToolRecords.tool_item({kind: 7, enabled: true}) }
            ToolItem {
                item: ToolRecords.tool_item({kind: 2, text: "Labels", enabled: true})
            }
            ToolItem {
                objectName: "gallery_open"
                menu_open: true
                item: ToolRecords.tool_item({kind: 2, text: "Open", icon: "gallery/check",
                                             has_icon: true, enabled: true})
            }
            ToolItem {
                item: ToolRecords.tool_item({kind: 3, icon: "gallery/check", has_icon: true,
                                             color: "#C50F1F", text: "never shown",
                                             enabled: true})
            }
        }
        BoxRow {
            alignment: BoxRow.Start
            height: 30
            ToolItem {
                item: ToolRecords.tool_item({kind: 4, text: "12", label: "Gap",
                                             can_decrease: true, can_increase: false,
                                             enabled: true})
            }
            ToolItem { item: ToolRecords.tool_item({kind: 7, enabled: true}) }
            ToolItem {
                item: ToolRecords.tool_item({kind: 5, text: "Clustered columns by region",
                                             enabled: true})
            }
            ToolItem {
                objectName: "gallery_teal"
                item: ToolRecords.tool_item({kind: 6, text: "Apply", enabled: true})
            }
        }
        BoxRow {
            alignment: BoxRow.Start
            height: 30
            ToolItem {
                item: ToolRecords.tool_item({kind: 1, text: "Disabled", icon: "gallery/check",
                                             has_icon: true, checked: true, enabled: false})
            }
            ToolItem {
                item: ToolRecords.tool_item({kind: 5, text: "", enabled: true})
                menu_open: true
            }
            ToolItem {
                item: ToolRecords.tool_item({kind: 4, text: "0.5", label: "Size",
                                             can_decrease: false, can_increase: false,
                                             enabled: true})
            }
        }

        Caption { text: "Tool buttons" }
        Row {
            spacing: 8
            ToolButton { text: "Same size"; icon: "gallery/check"; hint: "Make every chart the size of the first selected" }
            ToolButton { text: "Align plots"; icon: "gallery/check"; enabled: false }
        }

        Caption { text: "Menu rows" }
        Column {
            ToolbarMenuRow {
                width: 284
                entry: ToolRecords.toolbar_menu_entry({label: "Number format", side_text: "1,234",
                                                       icon: "gallery/check", enabled: true})
            }
            ToolbarMenuRow {
                objectName: "gallery_switch"
                width: 284
                entry: ToolRecords.toolbar_menu_entry({label: "Show totals", alternate: true,
                                                       switch_on: true, icon: "gallery/check",
                                                       enabled: true})
            }
            ToolbarMenuRow {
                width: 284
                entry: ToolRecords.toolbar_menu_entry({label: "Show growth rates", alternate: true,
                                                       switch_on: false, icon: "gallery/check",
                                                       enabled: true})
            }
            ToolbarMenuRow {
                width: 284
                entry: ToolRecords.toolbar_menu_entry({
                    label: "A label far too long for the menu row to hold in full",
                    side_text: "Off", reason: "Select a series first.",
                    icon: "gallery/check", enabled: false})
            }
        }

        Caption { text: "On the chart" }
        Column {
            OnChartItemRow {
                width: 284
                item: ToolRecords.on_chart_item({icon: "gallery/check", label: "Total",
                                                 detail: "Above the columns"})
            }
            OnChartItemRow {
                width: 284
                item: ToolRecords.on_chart_item({
                    icon: "gallery/check",
                    label: "Difference between the first and the last category",
                    detail: "2019 to 2024"})
            }
        }

        Caption { text: "Tabs and links" }
        Row {
            TabButton { text: "Chat"; selected: true; width: implicitWidth; height: 36 }
            TabButton { text: "Format"; width: implicitWidth; height: 36 }
            TabButton { text: "Check"; width: implicitWidth; height: 36 }
        }
        Row {
            LinkButton { text: "+  Category" }
            LinkButton { text: "+  Series" }
            LinkButton { text: "Open in Excel" }
        }

        Caption { text: "Number fields" }
        Row {
            spacing: 8
            NumberField { value: 12 }
            NumberField { value: 0.25 }
            NumberField { value: 1.05 }
            NumberField { value: 48; maximum: 48; increment: 1 }
        }
    }
}
