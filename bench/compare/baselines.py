"""The Python tools a user might script instead of Lumaro, one stage per command:

  vobject-xlsxwriter IN.vcf OUT.xlsx   vobject parses, xlsxwriter writes
  vobject-openpyxl   IN.vcf OUT.xlsx   vobject parses, openpyxl writes (write-only mode)
  vobject-csv        IN.vcf OUT.csv    vobject parses, the csv module writes
  csv-vobject        IN.csv OUT.vcf    the csv module reads, vobject serialises
  openpyxl-vobject   IN.xlsx OUT.vcf   openpyxl reads (read-only mode), vobject serialises
  xlrd-vobject       IN.xls OUT.vcf    xlrd reads, vobject serialises

Each does what Lumaro's stage does for these files: one row per contact with given name, family
name, full name, phones, addresses, organisation and note, or one card per row. The column
layout is known here (Lumaro guesses it) and rows are not checked: the baseline is the
library's own speed. The libraries' faster modes are used where they have them.
"""
import csv
import sys

HEADER = ["First name", "Last name", "Full name", "Phone", "Phone 2", "Email", "Organization", "Note"]


def read_cards(path):
    import vobject

    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    rows = []
    for card in vobject.readComponents(text):
        given = family = ""
        if hasattr(card, "n"):
            given, family = card.n.value.given, card.n.value.family
        phones = [t.value for t in card.contents.get("tel", [])]
        emails = [e.value for e in card.contents.get("email", [])]
        org = ""
        if hasattr(card, "org"):
            org = ", ".join(card.org.value)
        rows.append([
            given, family, card.fn.value if hasattr(card, "fn") else "",
            phones[0] if phones else "", "; ".join(phones[1:]),
            "; ".join(emails), org, card.note.value if hasattr(card, "note") else "",
        ])
    return rows


def write_cards(rows, path, columns):
    """Rows to vCard 3.0 through vobject; `columns` names the index of each field."""
    import vobject

    out = []
    for row in rows:
        def cell(name):
            i = columns.get(name)
            v = row[i] if i is not None and i < len(row) else None
            return "" if v is None else str(v).strip()

        given, family = cell("first"), cell("last")
        if not (given or family or cell("phone") or cell("email")):
            continue
        card = vobject.vCard()
        card.add("n").value = vobject.vcard.Name(family=family, given=given)
        card.add("fn").value = (given + " " + family).strip()
        for key, kind in (("phone", "CELL"), ("work", "WORK")):
            if cell(key):
                tel = card.add("tel")
                tel.value = cell(key)
                tel.type_param = kind
        if cell("email"):
            email = card.add("email")
            email.value = cell("email")
            email.type_param = "INTERNET"
        if cell("org"):
            card.add("org").value = [cell("org")]
        if cell("note"):
            card.add("note").value = cell("note")
        out.append(card.serialize())
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(out))


SHEET_COLUMNS = {"first": 0, "last": 1, "phone": 2, "work": 3, "email": 4, "org": 5, "note": 6}


def vobject_xlsxwriter(src, dst):
    import xlsxwriter

    rows = read_cards(src)
    book = xlsxwriter.Workbook(dst, {"constant_memory": True})
    sheet = book.add_worksheet("Contacts")
    sheet.write_row(0, 0, HEADER)
    for r, row in enumerate(rows, start=1):
        sheet.write_row(r, 0, row)
    book.close()


def vobject_openpyxl(src, dst):
    import openpyxl

    rows = read_cards(src)
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Contacts")
    sheet.append(HEADER)
    for row in rows:
        sheet.append(row)
    book.save(dst)


def vobject_csv(src, dst):
    rows = read_cards(src)
    with open(dst, "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(HEADER)
        writer.writerows(rows)


def csv_vobject(src, dst):
    # The encoding and the delimiter are told here; Lumaro finds them itself.
    encoding, delimiter = ("cp1251", ";") if "1251" in src else ("utf-8", ",")
    with open(src, encoding=encoding, newline="") as f:
        rows = list(csv.reader(f, delimiter=delimiter))
    write_cards(rows[1:], dst, SHEET_COLUMNS)


def openpyxl_vobject(src, dst):
    import openpyxl

    book = openpyxl.load_workbook(src, read_only=True, data_only=True)
    rows = list(book.worksheets[0].iter_rows(values_only=True))
    write_cards(rows[1:], dst, SHEET_COLUMNS)


def xlrd_vobject(src, dst):
    import xlrd

    book = xlrd.open_workbook(src)
    sheet = book.sheet_by_index(0)
    rows = [sheet.row_values(r) for r in range(1, sheet.nrows)]
    write_cards(rows, dst, SHEET_COLUMNS)


STAGES = {
    "vobject-xlsxwriter": vobject_xlsxwriter,
    "vobject-openpyxl": vobject_openpyxl,
    "vobject-csv": vobject_csv,
    "csv-vobject": csv_vobject,
    "openpyxl-vobject": openpyxl_vobject,
    "xlrd-vobject": xlrd_vobject,
}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in STAGES:
        sys.exit("usage: baselines.py {" + ",".join(STAGES) + "} IN OUT")
    STAGES[sys.argv[1]](sys.argv[2], sys.argv[3])
