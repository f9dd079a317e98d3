"""Reads the exported address file back as another program would and checks
every value: python3 csv_roundtrip.py <file>. Exit 0 when all match."""
import csv
import sys

EXPECTED = [
    ["Name1", "Strasse", "Ort", "Betrag", "Aktiv", "Angelegt", "Uhrzeit", "Tag", "Gross"],
    ['Meier; "Bau" GmbH', "Hof 2\r\nHaus B", "a\nb", "1234,5", "", "13.12.2026", "13:05:09", "13.12.2026", ""],
    ["äöüß€", "", "", "0", "", "13.12.2026 13:05:09", "00:00:00", "", ""],
]

with open(sys.argv[1], encoding="cp1252", newline="") as f:
    rows = list(csv.reader(f, delimiter=";"))
if rows != EXPECTED:
    print("got:     ", rows)
    print("expected:", EXPECTED)
    sys.exit(1)
raw = open(sys.argv[1], "rb").read()
if raw.startswith(b"\xef\xbb\xbf") or not raw.startswith(b'"Name1";'):
    print("bad start:", raw[:20])
    sys.exit(1)
print("ok")
