# Makes calc_range.txt and calc_range_plain.txt: a range with multi-line, quoted and tab-holding
# cells, saved by openpyxl and written by LibreOffice Calc as tab-separated text (its clipboard's
# text form), every text cell quoted, and quoted only where a cell needs it (the "plain" one,
# renamed from the second command's calc_range.txt):
#   /usr/bin/python3 make_calc_range.py && soffice --headless --convert-to \
#     'txt:Text - txt - csv (StarCalc):9,34,76,1' calc_range.xlsx
#   soffice --headless --convert-to \
#     'txt:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,false,false,false' \
#     --outdir plain calc_range.xlsx
import openpyxl

book = openpyxl.Workbook()
sheet = book.active
for row in [
    [None, "Sales", "Costs"],
    ["North\nAmerica", 10, 4.5],
    ["Europe", 20, "n/a"],
    ['Say "hi"', 30, None],
    ["Asia\nPacific\nEast", "tab\there", 7],
    ['"quoted"', 1, 2],
]:
    sheet.append(row)
book.save("calc_range.xlsx")
