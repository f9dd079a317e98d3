/*
 * Holds two constant tables of SQL text: the upgrade statements as plain strings, and the cases
 * that pair a statement with its expected print and the name of its command. The fuzz test copies
 * the texts of both tables into its list of seeds, the cases first, and picks from that list by
 * random index. Adding, removing or moving a row therefore changes which texts a fixed random seed
 * produces. The views point at string literals, which live as long as the program, so they can be
 * copied freely. One upgrade text has letters outside ASCII, so the file's encoding must survive
 * editing.
 */
#pragma once
// Statements the statement tests and the statement fuzzing share.

#include <string_view>

namespace sqltest {

// The statements of the client tables' structure upgrade, as the program
// runs them.
inline constexpr std::u16string_view kUpgradeStatements[] = {
    u"ALTER TABLE Kunden ADD VortextAngebot CHAR(40),ADD EndtextAngebot CHAR(40),ADD "
    u"VortextAuftrag CHAR(40),ADD EndtextAuftrag CHAR(40),ADD VortextLieferschein CHAR(40),ADD "
    u"EndtextLieferschein CHAR(40),ADD VortextRechnung CHAR(40),ADD EndtextRechnung CHAR(40),ADD "
    u"VortextGutschrift CHAR(40),ADD EndtextGutschrift CHAR(40)",
    u"ALTER TABLE Kunden ADD Bruttorechnung BOOLEAN",
    u"ALTER TABLE Dokumente ADD Zuschlag CHAR(40)",
    u"ALTER TABLE Kunden ADD Steuerfrei BOOLEAN",
    u"ALTER TABLE Dokumente ADD Steuerfrei BOOLEAN",
    u"ALTER TABLE Globals ADD Feldtrenner CHAR(6),ADD Texttrenner CHAR(6),ADD Feldnamen "
    u"BOOLEAN,ADD Uebergabe BOOLEAN",
    u"ALTER TABLE User ADD Jahr INTEGER",
    u"ALTER TABLE Dokumente ADD Status CHAR(30)",
    u"CREATE INDEX NumDatDesc ON Dokumente (Datum DESC, Nummer DESC)",
    u"ALTER TABLE User ADD NoUpdate Boolean",
    u"ALTER TABLE User ADD SortierungGAusw CHAR(32),ADD SortierungProjekte CHAR(32)",
    u"CREATE INDEX ASPInd on Ansprechpartner (Art,Nummer,Name)",
    u"CREATE UNIQUE INDEX PrjNum on Projekte (Nummer)",
    u"CREATE INDEX PrjDate on Projekte (Bezeichnung DESC)",
    u"ALTER TABLE User ADD SortierungAdr CHAR(32),ADD LastPrj1 INTEGER NOT NULL,ADD LastPrj2 "
    u"INTEGER NOT NULL,ADD LastPrj3 INTEGER NOT NULL,ADD LastPrj4 INTEGER NOT NULL,ADD LastPrj5 "
    u"INTEGER NOT NULL",
    u"ALTER TABLE Positionen ADD Lieferant Integer NOT NULL",
    u"CREATE INDEX PrjKA on KostenPrj (Projekt,Kostenart)",
    u"INSERT INTO \"Steuersaetze.dat\" (Bezeichnung0,Bezeichnung1,Bezeichnung2,Satz0,Satz1,"
    u"Satz2) VALUES ('Steuerfrei','voller Satz','ermäßigter Satz',0,19,7)",
    u"ALTER TABLE Dokumente ADD Netto3 DOUBLE PRECISION NOT NULL,ADD Ust3 DOUBLE PRECISION NOT "
    u"NULL,ADD Steuer3 DOUBLE PRECISION NOT NULL,ADD Netto9 DOUBLE PRECISION NOT NULL",
    u"ALTER TABLE User ADD ErfAlt BOOLEAN NOT NULL",
    u"ALTER TABLE User ADD Splitter Integer NOT NULL",
    u"ALTER TABLE Dokumente ADD Briefanrede CHAR(50) NOT NULL",
    u"ALTER TABLE User ADD FTop Integer NOT NULL,ADD FLeft Integer NOT NULL,ADD FWidth Integer "
    u"NOT NULL,ADD FHeight Integer NOT NULL,",
    u"ALTER TABLE User ADD KeineNotizen BOOLEAN NOT NULL,ADD Notizen LONGVARCHAR NOT NULL",
    u"CREATE INDEX BenDate on Termine (Benutzer,Datum)",
    u"ALTER TABLE Globals ADD DruckMitZusatztext BOOLEAN NOT NULL",
    u"CREATE INDEX GridInd on DBGrids (User,GridName,Nr)",
    u"ALTER TABLE Globals ADD GebVorlauf INTEGER NOT NULL,ADD WordSuchNeupos BOOLEAN NOT NULL,ADD "
    u"WordSuchHist BOOLEAN NOT NULL",
    u"ALTER TABLE Ansprechpartner ADD GebDatum Date,ADD GebPLZ CHAR(5) NOT NULL,ADD GebOrt "
    u"CHAR(40) NOT NULL",
    u"CREATE TABLE PosInd LEVEL 5 (Such VARCHAR(20), Glob BYTE, ID AUTOINC, PRIMARY KEY (ID) )",
    u"CREATE UNIQUE INDEX Such on PosInd (Such)",
    u"ALTER TABLE User ADD LetztPrj LONGVARCHAR, ADD Farbwechsel BOOLEAN NOT NULL",
    u"ALTER TABLE Globals ADD Absender CHAR(128) NOT NULL",
    u"ALTER TABLE Artikel ADD PreisVom DATE,ADD LetztVerkauf DATE,ADD LetztVK DOUBLE PRECISION "
    u"NOT NULL",
    u"CREATE INDEX KStrasse ON Kunden (Strasse)",
    u"ALTER TABLE Globals ADD Kleinunternehmer BOOLEAN NOT NULL",
    u"ALTER TABLE Dokumente ADD RechnungszeitraumVon DATE,ADD RechnungszeitraumBis DATE",
    u"ALTER TABLE Ansprechpartner ADD Strasse CHAR(40) NOT NULL,ADD PLZ CHAR(5) NOT NULL,ADD Ort "
    u"CHAR(40) NOT NULL",
    u"ALTER TABLE Lieferadressen ADD Telefon CHAR(40) NOT NULL,ADD EMail CHAR(50) NOT NULL",
    u"ALTER TABLE Lieferadressen ADD Lieferort INTEGER NOT NULL",
    u"ALTER TABLE Dokumente ADD Lieferort INTEGER NOT NULL",
    u"ALTER TABLE Kunden ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL,ADD LeitwegID "
    u"CHAR(16) NOT NULL",
    u"ALTER TABLE Adressen ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL",
    u"ALTER TABLE Journal ADD KopfFeld1 CHAR(50) NOT NULL",
    u"ALTER TABLE Kunden MODIFY DatevNr Char(20)",
    u"ALTER TABLE Lieferanten MODIFY DatevNr Char(20)",
    u"ALTER TABLE Kunden ADD LKZ CHAR(5) NOT NULL",
    u"UPDATE Positionen SET Dokument=-1 WHERE (Dokument=2100000000) AND (DokArt='R')",
    u"INSERT INTO \"Projekte.dat\" (Nummer,Bezeichnung,Datum,KKBez,KNr,Name1,Name2,ASP,Status,"
    u"Bemerkung) SELECT a.Nummer,a.Kurzbez,a.Datum,b.Kurzbez,a.Kundennummer,a.Name1,a.Name2,"
    u"a.ASP,a.Status,a.RichVortext FROM \"Dokumente.dat\" as a, \"Kunden.dat\" as b WHERE "
    u"(a.DokArt='P')and(a.Kundennummer=b.Nummer)",
    u"DELETE FROM \"Dokumente.dat\" WHERE DokArt='P'",
};

// Rows fill the members by position, and as Text and Sql have the same type, swapping them still
// compiles. Sql is the printed form, not a copy of Text: keywords become upper case, x AS z prints
// as x z, JOIN as INNER JOIN, b NOT IN (1, 2) as NOT b IN (1, 2), and ASC is dropped. ON follows a
// line break written \n\r, and a bracketed query is followed by a blank, which gives two blanks
// before UNION. Some clauses are parsed but not printed: TOP 5, RASTER, ALL after UNION and
// CORRESPONDING BY. Equal prints therefore don't prove equal trees.
struct TStatementCase {
    // The statement as a user would write it, with the freedoms the parser has to accept: lower
    // case keywords, optional words such as OUTER left out, brackets around a join, and both :p
    // and literal values. The fuzz test uses this member alone and ignores the expected results,
    // because a mutated text has no known print. Tables named here, such as c and d, need not
    // exist in a session, since parsing and printing come before any check of names. A row for a
    // new statement form also gives the fuzzing a new starting point.
    std::u16string_view Text;
    // The SQL text as the tree prints it (empty for data definition).
    std::u16string_view Sql;
    // The command: query, delete, insert, update, create table, alter
    // table, create index, create fulltext, update index, drop.
    std::string_view Command;
};

// Every row of the dispatch and the query forms.
inline constexpr TStatementCase kStatementCases[] = {
    {u"SELECT * FROM a, b", u"SELECT * FROM a, b", "query"},
    {u"select t.* from t", u"SELECT t.* FROM t", "query"},
    {u"SELECT x y, x AS z, t.w FROM t", u"SELECT x y, x z, t.w FROM t", "query"},
    {u"SELECT TOP 5 DISTINCT a FROM t WHERE a > 1 GROUP BY a, b RASTER FROM 1 TO 9 STEP 2 "
     u"HAVING COUNT(*) > 1 ORDER BY a DESC, t.b ASC",
     u"SELECT DISTINCT a FROM t WHERE a > 1 GROUP BY a, b HAVING COUNT(*) > 1 ORDER BY a DESC, "
     u"t.b",
     "query"},
    {u"SELECT * FROM a JOIN b ON a.x = b.x UNION SELECT * FROM d",
     u"SELECT * FROM a INNER JOIN b\n\rON (a.x = b.x) UNION SELECT * FROM d", "query"},
    {u"SELECT * FROM a x LEFT OUTER JOIN b ON x.k = b.k RIGHT JOIN c y ON b.k = y.k",
     u"SELECT * FROM a x LEFT OUTER JOIN b\n\rON (x.k = b.k) RIGHT OUTER JOIN c y\n\rON (b.k = "
     u"y.k)",
     "query"},
    {u"SELECT * FROM a FULL JOIN (b INNER JOIN c ON (b.k = c.k)) ON a.k = b.k",
     u"SELECT * FROM a FULL OUTER JOIN b INNER JOIN c\n\rON (b.k = c.k)\n\rON (a.k = b.k)",
     "query"},
    {u"TABLE a UNION ALL TABLE b EXCEPT CORRESPONDING BY (x, b.y) TABLE c INTERSECT TABLE d",
     u"TABLE a UNION TABLE b EXCEPT TABLE c INTERSECT TABLE d", "query"},
    {u"(SELECT * FROM t) UNION (SELECT * FROM u)", u"(SELECT * FROM t)  UNION (SELECT * FROM u) ",
     "query"},
    {u"SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = t.a) ORDER BY 1",
     u"SELECT a FROM t WHERE Exists(SELECT * FROM u WHERE u.a = t.a)  ORDER BY 1", "query"},
    {u"SELECT a FROM t WHERE NOT a IN (SELECT a FROM u) AND b NOT IN (1, 2)",
     u"SELECT a FROM t WHERE NOT a IN (SELECT a FROM u)  AND NOT b IN (1, 2)", "query"},
    {u"DELETE FROM t WHERE a = 1", u"DELETE FROM t WHERE a = 1", "delete"},
    {u"DELETE FROM t", u"DELETE FROM t", "delete"},
    {u"INSERT INTO t (a, b) VALUES (1, 'x')", u"INSERT INTO t (a, b) VALUES(1, 'x')", "insert"},
    {u"INSERT INTO t VALUES (:p, -2.5)", u"INSERT INTO t VALUES(:p, -2.5)", "insert"},
    {u"INSERT INTO t (a) SELECT a FROM u WHERE a > 0",
     u"INSERT INTO t (a) SELECT a FROM u WHERE a > 0", "insert"},
    {u"INSERT INTO t VALUES SELECT * FROM u", u"INSERT INTO t SELECT * FROM u", "insert"},
    {u"UPDATE t SET a = a + 1, s = 'x' WHERE b IS NULL",
     u"UPDATE t SET a = a + 1, s = 'x' WHERE b IS NULL", "update"},
    {u"CREATE TABLE t (a INTEGER)", u"", "create table"},
    {u"ALTER TABLE t ADD a INTEGER", u"", "alter table"},
    {u"CREATE INDEX i ON t (a)", u"", "create index"},
    {u"CREATE UNIQUE INDEX i ON t (a)", u"", "create index"},
    {u"CREATE FULLTEXTINDEX f ON t (s) DICTIONARY d", u"", "create fulltext"},
    {u"UPDATE INDEX t.i", u"", "update index"},
    {u"UPDATE FULLTEXTINDEX t.*", u"", "update index"},
    {u"DROP TABLE t", u"", "drop"},
    {u"DROP INDEX t.i", u"", "drop"},
    {u"DROP FULLTEXTINDEX t.f", u"", "drop"},
};

}  // namespace sqltest
