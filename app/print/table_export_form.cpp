/*
 * Turns database tables, or a query over invoice positions, into CSV text, shows it in MField and
 * offers to save it. The first button runs each ticked table through TabelleExportieren and
 * TabelleAlsCsv, the second builds its lines straight from q1, and both end in Speichern. Tbl1 and
 * q1 are shared by these paths, so each path closes them and sets them up anew before use. The CSV
 * is complete in memory before the save dialog opens, so no table or query has to stay open while
 * the user chooses a name.
 */
#include "app/print/table_export_form.h"

#include <QCheckBox>

#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFExport.h"

namespace print {

// Decides a column's fate by its type: Text is exported with its values, Keine is left out with
// its heading, Leer keeps the heading but has empty values. The switch has no default, so a
// compiler can warn when the enumeration gains a type; a type not listed ends as Leer.
TExportSpalte ExportSpalte(dac::TZadDataType typ) {
    using enum dac::TZadDataType;
    switch (typ) {
        case dtString:
        case dtInteger:
        case dtSmallInt:
        case dtFloat:
        case dtByte:
        case dtDate:
        case dtTime:
        case dtDateTime:
        case dtWideString: return TExportSpalte::Text;
        case dtMemo:
        case dtWideMemo:
        case dtBlob:
        case dtEnum:
        case dtAutoInc:
        case dtLink:
        case dtRelation:
        case dtGuid: return TExportSpalte::Keine;
        case dtBoolean:
        case dtLargeInt:
        case dtUnknown: break;
    }
    return TExportSpalte::Leer;
}

// Cuts at the first " - ": "12 - Schrauben" gives "12", and the entry "alle - (kein Filter)" gives
// "alle". A short name may contain the separator itself, a group number may not. Without a
// separator the result is empty.
AnsiString Gruppenfilter(const AnsiString& text) {
    const auto trenner = text.find(" - ");
    return trenner == AnsiString::npos ? AnsiString() : text.substr(0, trenner);
}

namespace {

// Makes a quoted filter literal. Quotes inside are doubled so that they do not end the literal
// early: O'Neil becomes 'O''Neil'.
AnsiString FilterText(const AnsiString& wert) {
    AnsiString text = "'";
    for (char c : wert) {
        if (c == '\'') text += '\'';
        text += c;
    }
    return text + "'";
}

}  // namespace

// Expects an open table with its filter already set, and leaves the cursor at the end. Field 0 is
// not exported; the loop starts at 1.
TCsvDatei TabelleAlsCsv(dac::TZadTable& tabelle, bool nurDokArtR) {
    // (field, whether its text goes out; else an empty value)
    std::vector<std::pair<db::TField*, bool>> spalten;
    TCsvDatei datei;
    for (int i = 1; i < tabelle.FieldCount(); ++i) {
        db::TField* feld = tabelle.Fields()[i];
        const TExportSpalte art = ExportSpalte(tabelle.FieldTypeZad(feld));
        // Heading and values are both driven by spalten, so a column skipped here is missing from
        // both and the rows stay aligned with the headings.
        if (art == TExportSpalte::Keine) continue;
        spalten.emplace_back(feld, art == TExportSpalte::Text);
        datei.Wert(feld->FieldName());
    }
    datei.ZeileEnde();
    // Looked up once before the loop; a null pointer means that no row is held back.
    db::TField* dokArt = nurDokArtR ? tabelle.FieldByName("DokArt") : nullptr;
    for (tabelle.First(); !tabelle.Eof(); tabelle.Next()) {
        if (dokArt && dokArt->AsString() != "R") continue;
        for (const auto& [feld, text] : spalten) datei.Wert(text ? feld->AsString() : AnsiString());
        datei.ZeileEnde();
    }
    return datei;
}

TFExport::TFExport(QWidget* parent, const AnsiString& datenbank, const AnsiString& datenpfad)
    : QDialog(parent), ui(std::make_unique<Ui::TFExport>()), datenpfad_(datenpfad) {
    ui->setupUi(this);
    Tbl1.SetDatabaseName(datenbank);
    q1.SetDatabaseName(datenbank);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
}

// Defined here because the unique_ptr needs the complete Ui::TFExport to delete it, and
// ui_TFExport.h is included in this file.
TFExport::~TFExport() = default;

void TFExport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// QDialog's accept and reject both end in done, so the query and the table are closed whichever
// way the dialog ends.
void TFExport::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFExport::FormShow() {
    ui->DateVon1->setDate(Heute);
    ui->DateBis1->setDate(Heute);
    // clear would lose the chosen group, so its text is kept and set again once the list is
    // refilled. The two dates, in contrast, start anew on each showing.
    const QString text = ui->CBGr->currentText();
    ui->CBGr->clear();
    // Has the same "key - text" shape as the group entries so that Gruppenfilter can take it
    // apart; TabelleExportieren tests for the key "alle".
    ui->CBGr->addItem(QStringLiteral("alle - (kein Filter)"));
    q1.Close();
    q1.SQL().Clear();
    q1.SQL().Add("SELECT * FROM AGR ORDER BY Nummer");
    q1.Open();
    for (; !q1.Eof(); q1.Next()) {
        ui->CBGr->addItem(ui::ToQt(q1.FieldByName("Nummer")->AsString() + " - " +
                                   q1.FieldByName("KurzBez")->AsString()));
    }
    q1.Close();
    ui->CBGr->setCurrentText(text);
}

void TFExport::SpeedButton1Click() {
    const std::pair<QCheckBox*, const char*> tabellen[] = {
        {ui->CBAdr, "Adressen.dat"},   {ui->CBLief, "Lieferanten.dat"}, {ui->CBKunden, "Kunden.dat"},
        {ui->CBArtikel, "Artikel.dat"}, {ui->CBAGR, "AGR.dat"},        {ui->CBDok, "Dokumente.dat"},
        {ui->CBPos, "Positionen.dat"},
    };
    // Each ticked table gets its own save dialog in turn; cancelling one does not stop those that
    // follow. MField ends up showing the last one.
    for (const auto& [box, datei] : tabellen) {
        if (box->isChecked()) TabelleExportieren(datei);
    }
}

void TFExport::TabelleExportieren(const AnsiString& tabellendatei) {
    ui->MField->clear();
    // "Artikel.dat" gives the table name "Artikel" and later the proposed file "Artikel.csv".
    const AnsiString name = tabellendatei.substr(0, tabellendatei.rfind('.'));
    Tbl1.Close();
    Tbl1.SetTableName(name);
    // Tbl1 is reused, so the article group filter of one export would otherwise still apply to the
    // next table, AGR.
    Tbl1.SetFilter("");
    Tbl1.SetFiltered(false);
    Tbl1.Open();

    if (tabellendatei == "Artikel.dat") {
        const AnsiString gruppe = Gruppenfilter(ui::FromQt(ui->CBGr->currentText()));
        if (gruppe != "alle") {
            Tbl1.SetFilter("AGR = " + FilterText(gruppe));
            Tbl1.SetFiltered(true);
        }
    }
    // The invoice-only choice is passed on for Dokumente.dat alone, since the row test reads that
    // table's DokArt field.
    const TCsvDatei datei = TabelleAlsCsv(Tbl1, tabellendatei == "Dokumente.dat" && ui->CBRG->isChecked());
    Tbl1.Close();
    Speichern(datei, name + ".csv");
}

void TFExport::SpeedButton2Click() {
    q1.Close();
    Tbl1.Close();
    const auto datum = [](const QDate& d) { return ui::FromQt(d.toString(QStringLiteral("dd.MM.yyyy"))); };
    q1.SQL().Clear();
    // Both days belong to the range, so equal dates select a single day. The tables are joined by
    // equality, so a position whose article number is not in artikel does not appear.
    q1.SQL().Add(
        "select d.Kundennummer as Kundennummer,p.ArtNr as Artikelnummer,a.AGR as AGR,p.Bezeichnung as "
        "Bezeichnung,p.Menge as Menge,p.ME as ME,p.EPreis as EPreis,p.Rabatt as Rabatt,d.Datum as Datum "
        "from positionen p, dokumente d, artikel a where p.PosArt='MA' and d.DokArt='R' and p.DokArt='R' "
        "and (Datum >= " + datum(ui->DateVon1->date()) + ") and (Datum <= " + datum(ui->DateBis1->date()) +
        ") and p.Dokument = d.Nummer and p.ArtNr = a.Nummer order by p.ArtNr");
    q1.Open();
    TCsvDatei datei;
    // These nine headings must keep the order of the nine columns in the select list; the values
    // below are written purely by position.
    datei.Zeile({"Kundennummer", "Artikelnummer", "Artikelgruppe", "Bezeichnung", "Menge", "Mengeneinheit",
                 "Preis", "Rabatt", "Datum"});
    for (; !q1.Eof(); q1.Next()) {
        // Starts at field 0, unlike TabelleAlsCsv, because here the first column is part of the
        // result.
        for (int i = 0; i < q1.FieldCount(); ++i) datei.Wert(q1.Fields()[i]->AsString());
        datei.ZeileEnde();
    }
    q1.Close();
    Speichern(datei, "Dokumente und Positionen.csv");
}

void TFExport::Speichern(const TCsvDatei& datei, const AnsiString& dateiname) {
    // Only the text for display gets plain line feeds; datei itself keeps its line ends for the
    // file.
    ui->MField->setPlainText(ui::ToQt(datei.Bytes()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Holds the proposed name at first and the path to write to after the dialog. Cancelling
    // writes nothing, but the text stays visible in MField.
    QString pfad = ui::ToQt(datenpfad_ + "/" + dateiname);
    if (!ui::Dialogs().SaveFileName(this, QStringLiteral("Tabelle speichern ..."),
                                    QStringLiteral("CSV-Datei (*.csv)"), pfad)) {
        return;
    }
    AnsiString fehler;
    if (!datei.Schreiben(ui::FromQt(pfad), fehler)) {
        ui::Messages().Show({"Fehler ...", "Die Datei " + ui::FromQt(pfad) + " konnte nicht geschrieben werden: " + fehler,
                             ui::mtError, ui::mbOK});
    }
}

// The normal paths have already closed both; this catches one that was left open when an action
// ended early.
void TFExport::FormClose() {
    if (q1.Active()) q1.Close();
    if (Tbl1.Active()) Tbl1.Close();
}

}  // namespace print
