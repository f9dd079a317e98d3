/*
 * Exports the document selected in Rechnungen as a text file of bare values, one per line, without
 * field names. The click handler checks the user's right, has DokumentExportText build the text
 * and a suggested file name, asks for the target and writes it. The text is the document's header
 * lines followed by one block per position. A value is recognisable only by its place, so the
 * order of the calls is the file format.
 */
#include "app/shell/document_export.h"

#include <QString>

#include "app/shell/log_window.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "app/shell/user_rights.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace shell {

// Two upper-case digits per byte, high half first: the bytes 41 and 0A hex give "410A". Line
// breaks inside a value thus cannot split its line.
AnsiString HexKodieren(const AnsiString& bytes) {
    static constexpr char kZiffern[] = "0123456789ABCDEF";
    AnsiString out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Where char is signed, a byte from 0x80 on would be negative and index outside kZiffern.
        const auto b = static_cast<unsigned char>(ch);
        out += kZiffern[b >> 4];
        out += kZiffern[b & 0x0F];
    }
    return out;
}

namespace {

// The lines of one dataset row, each ending in CR LF.
class Zeilen {
public:
    explicit Zeilen(dac::TZadQuery& q) : q_(q) {}

    const AnsiString& Text() const { return text_; }
    void Zeile(const AnsiString& value) { text_ += value + "\r\n"; }
    void Feld(const char* name) { Zeile(F(name).AsString()); }
    void Datum(const char* name) {
        const db::TField& f = F(name);
        // A null date still writes an empty line, otherwise every later value would move up one
        // place.
        Zeile(f.IsNull() ? AnsiString() : rtl::DateToStr(f.AsDateTime()));
    }
    void Geld(const char* name) { Zeile(F(name).AsCurrency().ToString()); }
    void Flagge(const char* name, const char* ja, const char* nein) { Zeile(F(name).AsBoolean() ? ja : nein); }
    void Hex(const char* name) { Zeile(HexKodieren(F(name).AsString())); }

private:
    // Reads the row q_ stands on at the time of the call, so the query must be open and outlive
    // this object.
    const db::TField& F(const char* name) const { return *q_.FieldByName(name); }

    dac::TZadQuery& q_;
    AnsiString text_;
};

}  // namespace

// Returns false, with text and dateiname untouched, when no document has this id.
bool DokumentExportText(dac::TZadDatabase& db, int id, AnsiString& text, AnsiString& dateiname) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(db.DatabaseName());
    SqlSetzen(q, "SELECT * FROM Dokumente WHERE ID = :ID");
    q.Params().ParamByName("ID")->SetAsInteger(id);
    q.Open();
    if (q.IsEmpty()) return false;

    // Copied out now, because q is closed and reused for the positions, which need both values.
    const AnsiString art = q.FieldByName("DokArt")->AsString();
    const int nummer = q.FieldByName("Nummer")->AsInteger();
    const AnsiString version = kProgrammVersion;
    Zeilen z(q);
    // The last four characters of the program version, then kind and number: kind "P" and number
    // 12 end the line in "P12". The version needs at least four characters.
    z.Zeile(version.substr(version.size() - 4) + art + std::to_string(nummer));
    z.Datum("Datum");
    for (const char* f : {"Kundennummer", "VKNr", "Auftragsnummer", "Projekt"}) z.Feld(f);
    // The end of the service period is kept as the invoiced period's end.
    for (const char* f : {"Leistungsdatum", "RechnungszeitraumBis"}) z.Datum(f);
    z.Feld("KopfFeld1");
    z.Feld("Kurzbez");
    z.Geld("GesBrutto");
    z.Flagge("IstDauerrechnung", "j", "n");
    for (const char* f : {"Netto0", "Netto1", "Netto2", "Ust0", "Ust1", "Ust2", "GesNetto"}) z.Geld(f);
    for (const char* f : {"Name1", "Name2", "Asp", "Strasse", "PLZ", "Ort"}) z.Feld(f);
    const AnsiString formular = q.FieldByName("Formular")->AsString();
    // An empty form name is written as "Standard".
    z.Zeile(formular.empty() ? AnsiString("Standard") : formular);
    for (const char* f : {"RichVortext", "RichEndtext", "RichZB"}) z.Hex(f);
    z.Feld("ZuschlagText");
    z.Geld("ZuschlagProzent");
    z.Flagge("ZuschlagAbsolut", "j", "n");
    z.Feld("ZuschlagSteuer");
    for (const char* f : {"Steuer0", "Steuer1", "Steuer2", "Skonto"}) z.Geld(f);
    for (const char* f : {"SkontoTage", "NettoTage", "Zahlungsbedingungen", "ManNum", "GSzuRechNr"}) z.Feld(f);
    z.Datum("GSzuRechDat");
    z.Feld("Bruttorechnung");
    z.Feld("Zuschlag");
    z.Flagge("Steuerfrei", "T", "F");
    text = z.Text();
    q.Close();

    // Positions refer to their document by number and kind together, not by its ID; ID settles the
    // order of equal Pos values.
    SqlSetzen(q, "SELECT * FROM Positionen WHERE Dokument = :Nummer AND DokArt = :Art ORDER BY Pos, ID");
    q.Params().ParamByName("Nummer")->SetAsInteger(nummer);
    q.Params().ParamByName("Art")->SetAsString(art);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        // A fresh collector per row; its block is appended to text below. A document without
        // positions keeps just its header lines.
        Zeilen p(q);
        p.Zeile("[Position]-" + q.FieldByName("Pos")->AsString());
        for (const char* f : {"Bezeichnung", "Menge", "ME", "EPreis", "Rabatt", "GPreis", "SC"}) p.Feld(f);
        p.Hex("Langtext");
        for (const char* f : {"ArtNr", "PosArt", "BestNr", "Zusatz", "OZ"}) p.Feld(f);
        p.Hex("Masskette");
        p.Feld("DokArt");
        text += p.Text();
    }
    q.Close();
    dateiname = art + std::to_string(nummer) + ".txt";
    return true;
}

void Dokumentexportieren1Click(TFormHaupt& haupt) {
    if (haupt.Recht(kRechtExportImport) != 'J') {
        BerechtigungFehlt();
        return;
    }
    AnsiString text, dateiname;
    // The order matters: the ID is read only from an open dataset with a row. No selection and a
    // vanished document end in the same message.
    const bool gefunden = haupt.Rechnungen.Active() && !haupt.Rechnungen.IsEmpty() &&
                          DokumentExportText(haupt.Datenbank, haupt.Rechnungen.FieldByName("ID")->AsInteger(),
                                             text, dateiname);
    if (!gefunden) {
        ui::MessageDlg("Fehler...", "Dokument nicht gefunden!", ui::mtError, ui::mbOK);
        return;
    }
    QString name = ui::ToQt(haupt.Datenpfad + "/" + dateiname);
    // name goes in as the suggested path and comes back as the chosen one; cancelling ends without
    // a message.
    if (!ui::Dialogs().SaveFileName(&haupt, QStringLiteral("Auftragsdokument exportieren ..."),
                                    QStringLiteral("Auftragsdokument (*.txt *.TXT)"), name) ||
        name.isEmpty()) {
        return;
    }
    const AnsiString datei = ui::FromQt(name);
    // DateiSchreiben returns the reason for a failure; an empty result means the file was written.
    if (const AnsiString grund = DateiSchreiben(datei, text); !grund.empty()) {
        ui::MessageDlg("Fehler ...", "Die Datei " + datei + " kann nicht geschrieben werden: " + grund, ui::mtError,
                       ui::mbOK);
        return;
    }
    ui::ShowMessage(datei + " wurde exportiert.");
}

}  // namespace shell
