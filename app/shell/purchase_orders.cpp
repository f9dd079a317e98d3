/*
 * Splits an open purchase order into one draft order per supplier. SBBestErzeugClick collects the
 * supplier texts from the grid, asks about rows that lack one, and drops suppliers the table does
 * not hold. It then has Aufteilung write a document row and its position rows for each remaining
 * supplier, all inside one numbering lock. The supplier's cell text serves as the key throughout,
 * and the supplier table's current row carries the address from Lieferant to Schreiben.
 */
#include "app/shell/purchase_orders.h"

#include <QPlainTextEdit>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/shell/clock.h"
#include "app/shell/document_numbers.h"
#include "app/shell/main_form.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFBestProt.h"

namespace shell {

using namespace rtl::literals;

std::function<void(const char* tabelle)> BestellungSchreibt;

namespace {

using TZeile = TPositionGrid::Row;

const AnsiString& Zelle(const TZeile& z, int spalte) { return z[static_cast<size_t>(spalte)]; }

// The whole text as an integer; false for anything else.
bool Ganzzahl(const AnsiString& text, int& wert) {
    // Only spaces are trimmed, and a cell of nothing but spaces is no number.
    size_t a = text.find_first_not_of(' ');
    if (a == AnsiString::npos) return false;
    const AnsiString t = text.substr(a, text.find_last_not_of(' ') - a + 1);
    try {
        size_t ende = 0;
        wert = std::stoi(t, &ende);
        // "12a" stops after two characters and is refused, though wert is already 12 by then, so
        // callers must go by the result. A number too large for int throws and ends in false as
        // well.
        return ende == t.size();
    } catch (...) {
        return false;
    }
}

// Empty, non-numeric, zero and negative cells all give 0, which stands for "no supplier".
int Lieferantennummer(const TZeile& z) {
    int n = 0;
    return Ganzzahl(Zelle(z, kSpLieferant), n) && n > 0 ? n : 0;
}

// A cell that cannot be read as an amount counts as zero.
rtl::Currency Geld(const AnsiString& text) {
    rtl::Currency c;
    return rtl::Currency::TryParse(text, c) ? c : rtl::Currency();
}

rtl::Currency Cent(rtl::Currency c) { return rtl::RoundCurrency(c, 2); }

// Runs before the row is appended; an exception from the hook passes through Schreiben and ends
// the whole run.
void Schreibt(const char* tabelle) {
    if (BestellungSchreibt) BestellungSchreibt(tabelle);
}

// Rows of these kinds are written with quantity, unit, unit price and article number, and are
// numbered afresh; other rows keep their own position number.
bool Artikelart(const AnsiString& art) { return art == "MA" || art == "EV" || art == "AL"; }

// The lowest draft number of the kind, or -1.
int Basisnummer(TFormHaupt& h, char art) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(h.Datenbank.DatabaseName());
    q.SQL().Add("SELECT Nummer FROM Dokumente WHERE Nummer < 0 AND DokArt=:A ORDER BY Nummer");
    q.Params().ParamByName("A")->SetAsString(AnsiString(1, art));
    q.Open();
    // Ascending order puts the lowest number first: drafts -1 and -4 give -4, and the caller
    // counts down before use, so the next order is -5. With no drafts the first order becomes -2.
    const int nummer = q.Eof() ? -1 : q.FieldByName("Nummer")->AsInteger();
    q.Close();
    return nummer;
}

// Cuts the text to the field's size, so that a longer grid or address text still fits; a size of 0
// sets no limit.
void SetzeText(dac::TZadTable& t, const char* feld, const AnsiString& wert) {
    db::TField* f = t.FieldByName(feld);
    const int groesse = f->Size();
    f->SetAsString(groesse > 0 && wert.size() > static_cast<size_t>(groesse)
                       ? wert.substr(0, static_cast<size_t>(groesse))
                       : wert);
}

// Holds the three tables for one run. Oeffnen comes first, then Lieferant to stand on a supplier,
// then Schreiben for that supplier. The order data and the log are held by reference and must
// outlive the object.
class Aufteilung {
public:
    Aufteilung(TFormHaupt& h, const TBestellung& b, QPlainTextEdit& log) : b_(b), log_(log) {
        for (dac::TZadTable* t : {&lieferanten_, &dokumente_, &positionen_}) {
            t->SetDatabaseName(h.Datenbank.DatabaseName());
        }
        lieferanten_.SetTableName("Lieferanten");
        lieferanten_.SetIndexName("Nummer");
        dokumente_.SetTableName("Dokumente");
        positionen_.SetTableName("Positionen");
    }
    ~Aufteilung() {
        for (dac::TZadTable* t : {&lieferanten_, &dokumente_, &positionen_}) {
            // An exception between Append and Post leaves a half-filled row; it is cancelled so
            // that closing does not meet a pending edit.
            if (t->Active() && t->State() != db::dsBrowse) t->Cancel();
            t->Close();
        }
    }

    void Oeffnen() {
        for (dac::TZadTable* t : {&lieferanten_, &dokumente_, &positionen_}) t->Open();
    }

    // Searches by the index "Nummer" set in the constructor. On success the table stands on the
    // row whose address Schreiben copies.
    bool Lieferant(int nummer) { return lieferanten_.FindKey({db::TVariant(int32_t{nummer})}); }

    // The order of the supplier the supplier table stands on.
    void Schreiben(int nummer, const AnsiString& s) {
        // The editor's sums over this supplier's rows, on a copy: the open
        // document stays as it is.
        TPositionGrid zeilen = b_.Zeilen;
        const TDokumentsummen summe =
            PositionenAnzeigen(zeilen, b_.Vorgaben, b_.Rechnung, true, s);
        Schreibt("Dokumente");
        dokumente_.Append();
        dokumente_.FieldByName("Nummer")->SetAsInteger(nummer);
        dokumente_.FieldByName("Auftragsnummer")->SetAsInteger(b_.Auftragsnummer);
        dokumente_.FieldByName("ManNum")->SetAsInteger(b_.ManNum);
        dokumente_.FieldByName("Projekt")->SetAsInteger(b_.Projekt);
        dokumente_.FieldByName("Lieferort")->SetAsInteger(0);
        for (const char* feld : {"Name1", "Name2", "Strasse", "PLZ", "Ort", "Kurzbez"}) {
            SetzeText(dokumente_, feld, lieferanten_.FieldByName(feld)->AsString());
        }
        SetzeText(dokumente_, "Asp", lieferanten_.FieldByName("ASP")->AsString());
        dokumente_.FieldByName("Kundennummer")
            ->SetAsString(std::to_string(lieferanten_.FieldByName("Nummer")->AsInteger()));
        dokumente_.FieldByName("Datum")->SetAsDateTime(Today());
        dokumente_.FieldByName("DokArt")->SetAsString(AnsiString(1, b_.DokArt));
        SetzeText(dokumente_, "Formular", b_.Formular);
        dokumente_.FieldByName("GesBrutto")->SetAsFloat(Cent(summe.GesBrutto).ToDouble());
        // A new order starts with its whole gross sum open.
        dokumente_.FieldByName("Offen")->SetAsFloat(Cent(summe.GesBrutto).ToDouble());
        dokumente_.FieldByName("GesNetto")->SetAsFloat(Cent(summe.GesNetto).ToDouble());
        // One set of fields per tax rate, "Netto0" to "Netto9" and likewise for the others. The
        // amounts are rounded to cents, the rates are stored as given.
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            dokumente_.FieldByName("Netto" + n)->SetAsFloat(Cent(summe.Netto[i]).ToDouble());
            dokumente_.FieldByName("Ust" + n)->SetAsFloat(Cent(summe.Ust[i]).ToDouble());
            dokumente_.FieldByName("Steuer" + n)->SetAsFloat(b_.Vorgaben.Steuer[i].ToDouble());
        }
        dokumente_.FieldByName("Skonto")->SetAsFloat(b_.Skonto.ToDouble());
        dokumente_.FieldByName("SkontoTage")->SetAsInteger(b_.SkontoTage);
        dokumente_.FieldByName("NettoTage")->SetAsInteger(b_.NettoTage);
        SetzeText(dokumente_, "Zahlungsbedingungen", b_.Zahlungsbedingungen);
        dokumente_.FieldByName("RichVortext")->SetAsString(b_.RichVortext);
        dokumente_.FieldByName("RichEndtext")->SetAsString(b_.RichEndtext);
        dokumente_.FieldByName("RichZB")->SetAsString(b_.RichZB);
        dokumente_.Post();
        // Logged before the transaction is finished, so after a failure these lines can stand
        // above the "abgebrochen" message although no order was kept.
        log_.appendPlainText(ui::ToQt("Speichere Bestellung:" + std::to_string(nummer) +
                                      "  f\xfcr Lieferant:" + s));

        // pos counts every row written, from 0; oz counts article rows only, from 1. An article, a
        // text row and another article get Pos 0, 1, 2, and the articles get OZ "1" and "2".
        int pos = 0, oz = 1;
        for (int r = 0; r < b_.Zeilen.RowCount(); ++r) {
            const TZeile& z = b_.Zeilen.Zeile(r);
            const AnsiString art = Zelle(z, kSpPosArt);
            // Compares the cell's text, not its number, because s was collected as text from the
            // same column. Rows without a kind are left out.
            if (art.empty() || Zelle(z, kSpLieferant) != s) continue;
            Schreibt("Positionen");
            positionen_.Append();
            positionen_.FieldByName("Dokument")->SetAsInteger(nummer);
            positionen_.FieldByName("DokArt")->SetAsString(AnsiString(1, b_.DokArt));
            positionen_.FieldByName("Pos")->SetAsInteger(pos++);
            SetzeText(positionen_, "Bezeichnung", Zelle(z, kSpBezeichnung));
            positionen_.FieldByName("GPreis")->SetAsFloat(Geld(Zelle(z, kSpGPreis)).ToDouble());
            if (Artikelart(art)) {
                positionen_.FieldByName("Menge")->SetAsFloat(Geld(Zelle(z, kSpMenge)).ToDouble());
                SetzeText(positionen_, "ME", Zelle(z, kSpME));
                positionen_.FieldByName("EPreis")
                    ->SetAsFloat(Geld(Zelle(z, kSpEPreis)).ToDouble());
                int sc = 0;
                // The field is left unset when the cell holds no whole number.
                if (Ganzzahl(Zelle(z, kSpSC), sc)) positionen_.FieldByName("SC")->SetAsInteger(sc);
                SetzeText(positionen_, "ArtNr", Zelle(z, kSpArtNr));
                positionen_.FieldByName("OZ")->SetAsString(std::to_string(oz++));
            } else {
                SetzeText(positionen_, "OZ", Zelle(z, kSpPosNr));
            }
            positionen_.FieldByName("Rabatt")->SetAsFloat(Geld(Zelle(z, kSpRabatt)).ToDouble());
            positionen_.FieldByName("Langtext")->SetAsString(Zelle(z, kSpLangtext));
            positionen_.FieldByName("PosArt")->SetAsString(art);
            SetzeText(positionen_, "BestNr", Zelle(z, kSpBestNr));
            SetzeText(positionen_, "Zusatz", Zelle(z, kSpZusatz));
            positionen_.FieldByName("Masskette")->SetAsString(Zelle(z, kSpMasskette));
            positionen_.FieldByName("Lieferant")->SetAsInteger(Lieferantennummer(z));
            positionen_.Post();
        }
    }

private:
    const TBestellung& b_;
    QPlainTextEdit& log_;
    dac::TZadTable lieferanten_{nullptr};
    dac::TZadTable dokumente_{nullptr};
    dac::TZadTable positionen_{nullptr};
};

}  // namespace

TFBestProt::TFBestProt(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFBestProt>()) {
    ui->setupUi(this);
}

TFBestProt::~TFBestProt() = default;

void SBBestErzeugClick(TFormHaupt& h, const TBestellung& b) {
    // Any other kind of document is left alone, without a message.
    if (b.DokArt != 'C') return;
    AnsiString ohne;
    std::vector<AnsiString> lieferanten;
    for (int r = 0; r < b.Zeilen.RowCount(); ++r) {
        const TZeile& z = b.Zeilen.Zeile(r);
        // Only "MA" rows decide which suppliers get an order. Rows of other kinds are still copied
        // later if they name one of these suppliers.
        if (Zelle(z, kSpPosArt) != "MA") continue;
        if (Lieferantennummer(z) == 0) {
            // Builds a list such as "1,4,7" for the question below.
            ohne += (ohne.empty() ? "" : ",") + Zelle(z, kSpPosNr);
            continue;
        }
        const AnsiString s = Zelle(z, kSpLieferant);
        // Keeps the order of first appearance, which later decides the draft numbers.
        if (std::find(lieferanten.begin(), lieferanten.end(), s) == lieferanten.end()) {
            lieferanten.push_back(s);
        }
    }
    // Any answer but Yes leaves before a table is opened or the log is touched. After Yes, the
    // rows without a supplier are simply not part of any order.
    if (!ohne.empty() &&
        ui::MessageDlg("Frage ...",
                       "In den Positionen: " + ohne + " kein Lieferant eingetragen.\n\rTrotzdem weiter?",
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        return;
    }
    TFBestProt& prot = h.Formular<TFBestProt>();
    QPlainTextEdit& log = *prot.Controls().Memo1;
    log.clear();
    prot.show();

    Aufteilung a(h, b, log);
    a.Oeffnen();
    // Unknown suppliers are reported before anything is written.
    std::vector<std::pair<AnsiString, int>> bekannte;
    for (const AnsiString& s : lieferanten) {
        int n = 0;
        // The result needs no check: each collected text has already passed Lieferantennummer, so
        // n is positive.
        Ganzzahl(s, n);
        if (a.Lieferant(n)) {
            bekannte.emplace_back(s, n);
        } else {
            ui::MessageDlg("Fehler ...", "Lieferant: " + s + " nicht vorhanden.", ui::mtError,
                           ui::mbOK);
        }
    }
    try {
        // The numbers are taken inside the transaction that writes them,
        // under the lock every workstation numbers by.
        const bool geschrieben = MitNummernsperre(h.Datenbank, [&] {
            int nummer = Basisnummer(h, b.DokArt);
            for (const auto& [s, n] : bekannte) {
                // Needed again, because the check above left the table on the last supplier it
                // looked up.
                a.Lieferant(n);
                // With -4 as the lowest draft, the first supplier gets -5 and the second -6.
                a.Schreiben(--nummer, s);
            }
        });
        // A refused lock raises no exception by itself; throwing here sends it down the same path
        // as a failed write.
        if (!geschrieben) throw std::runtime_error("Nummernsperre");
        log.appendPlainText(QStringLiteral("\r\n\r\nfertig ..."));
    } catch (...) {
        log.appendPlainText(QStringLiteral("\r\n\r\nabgebrochen: keine Bestellung gespeichert"));
        ui::MessageDlg("Fehler ...", "Fehler beim Erzeugen der Bestellungen!", ui::mtError, ui::mbOK);
    }
    // Runs after success and after a reported failure alike, since the exception is not passed on.
    if (b.SummenNeu) b.SummenNeu();
}

}  // namespace shell
