#!/usr/bin/env python3
"""SQLite's side of bench/commit_syscalls.sh: the same documents over three
tables (tests/engine/sql/document_rows.h: a header row, 1 + n % 3 positions,
the counter row updated; each table with its key on Nr and an index on
Name), each document one transaction, in the default rollback journal.

    bench/sqlite_commit.py <file> <documents> [synchronous]

synchronous: FULL (SQLite's default) unless given (OFF, NORMAL, ...)."""
import sqlite3
import sys

path, count = sys.argv[1], int(sys.argv[2])
sync = sys.argv[3] if len(sys.argv) > 3 else "FULL"
db = sqlite3.connect(path, isolation_level=None)
db.execute("PRAGMA synchronous=" + sync)
tables = ("Dokumente", "Positionen", "Zaehler")
for t in tables:
    db.execute(f"CREATE TABLE IF NOT EXISTS {t} (Nr INTEGER PRIMARY KEY, Name TEXT, Notiz TEXT)")
    db.execute(f"CREATE INDEX IF NOT EXISTS {t}_Name ON {t} (Name)")
first = db.execute("SELECT COUNT(*) FROM Dokumente").fetchone()[0]
if first == 0:
    db.execute("BEGIN")
    for n in (1, 2):
        db.execute("INSERT INTO Dokumente VALUES (?, ?, ?)", (n, f"Dokument {n}", f"Kopf {n}"))
        for p in range(1, 2 + n % 3):
            db.execute("INSERT INTO Positionen VALUES (?, ?, ?)",
                       (n * 100 + p, f"Dok {n}", f"Position {p} zu {n}"))
    db.execute("INSERT INTO Zaehler VALUES (1, 'Stand 2', 'Dokumente 2')")
    db.execute("COMMIT")
    first = 2
for n in range(first + 1, first + 1 + count):
    db.execute("BEGIN")
    db.execute("INSERT INTO Dokumente VALUES (?, ?, ?)", (n, f"Dokument {n}", f"Kopf {n}"))
    for p in range(1, 2 + n % 3):
        db.execute("INSERT INTO Positionen VALUES (?, ?, ?)",
                   (n * 100 + p, f"Dok {n}", f"Position {p} zu {n}"))
    db.execute("UPDATE Zaehler SET Name = ?, Notiz = ? WHERE Nr = 1",
               (f"Stand {n}", f"Dokumente {n}"))
    db.execute("COMMIT")
db.close()
