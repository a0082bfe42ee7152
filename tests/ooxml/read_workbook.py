"""Prints every cell of an embedded workbook's first sheet as openpyxl reads it, with the value
it caches: one line per cell, reference, a tab, a kind (n number, s text, e error) and the value."""
import sys

import openpyxl


def main() -> int:
    book = openpyxl.load_workbook(sys.argv[1], data_only=True)
    sheet = book.worksheets[0]
    if sheet.title != "Sheet1":
        print("sheet is named " + sheet.title, file=sys.stderr)
        return 2
    for row in sheet.iter_rows():
        for cell in row:
            value = cell.value
            if value is None:
                continue
            if isinstance(value, bool):
                kind, text = "n", "1" if value else "0"
            elif isinstance(value, (int, float)):
                kind, text = "n", repr(float(value))
            elif isinstance(value, str) and cell.data_type == "e":
                kind, text = "e", value
            else:
                kind, text = "s", str(value)
            print(cell.coordinate + "\t" + kind + "\t" + text.replace("\n", "\\n"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
