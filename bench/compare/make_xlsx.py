"""Writes DIR/sheet.xlsx from DIR/sheet-rows.json with xlsxwriter: shared strings and the
package layout of an Excel-made workbook. A fixed creation date keeps the bytes stable.

Usage: python3 make_xlsx.py DIR
"""
import datetime
import json
import os
import sys

import xlsxwriter


def main(directory):
    with open(os.path.join(directory, "sheet-rows.json"), encoding="utf-8") as f:
        rows = json.load(f)
    book = xlsxwriter.Workbook(os.path.join(directory, "sheet.xlsx"), {"strings_to_numbers": False})
    book.set_properties({"created": datetime.datetime(2026, 1, 1)})
    sheet = book.add_worksheet("Контакты")
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value:
                sheet.write_string(r, c, value)
    book.close()


if __name__ == "__main__":
    main(sys.argv[1])
