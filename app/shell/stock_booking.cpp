/*
 * Books a printed document's articles out of stock or raises the dunning level of a customer's
 * marked invoices. Lagerbuchung reads the stock setting and hands over to Lagerteil or Mahnteil by
 * the document's kind. Both ask the user first and then do their writes through InTransaktion,
 * which commits or rolls back as a whole. Lagerteil works through a Buchung object, which holds
 * the open tables and must be opened before stock is changed and closed afterwards.
 */
#include "app/shell/stock_booking.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <string>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/message_form.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/currency.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace shell {

using namespace rtl::literals;

std::function<void(const char* tabelle)> LagerbuchungSchreibt;

namespace {

constexpr int kMeldungDauer = 2000;  // ms the stock message stays

void Schreibt(const char* tabelle) {
    if (LagerbuchungSchreibt) LagerbuchungSchreibt(tabelle);
}

using TZeile = TPositionGrid::Row;

const AnsiString& Spalte(const TZeile& zeile, int spalte) {
    return zeile[static_cast<size_t>(spalte)];
}

// Strips blanks only; a text of nothing but blanks becomes empty, so such an article number counts
// as none.
AnsiString Getrimmt(const AnsiString& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == AnsiString::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The article rows with an article number.
std::vector<const TZeile*> Artikelzeilen(const TPositionGrid& grid) {
    // The pointers lead into the grid's own rows, so the grid must stay alive and unchanged while
    // they are in use.
    std::vector<const TZeile*> out;
    for (int r = 0; r < grid.RowCount(); ++r) {
        const TZeile& z = grid.Zeile(r);
        if (Spalte(z, kSpPosArt) == "MA" && !Getrimmt(Spalte(z, kSpArtNr)).empty()) {
            out.push_back(&z);
        }
    }
    return out;
}

// Whether any of the articles is kept in stock. The numbers go in as
// parameters, never as text of the statement.
bool BestandGefuehrt(dac::TZadQuery& q, const std::vector<const TZeile*>& zeilen) {
    // Three rows give ":A0,:A1,:A2", and the second loop binds the same names. The list must not
    // be empty, as "IN ()" would be left; Lagerteil returns before that.
    AnsiString liste;
    for (size_t i = 0; i < zeilen.size(); ++i) {
        // Appended piece by piece: g++ 12 warns falsely on "literal" + string.
        liste.append(i == 0 ? ":A" : ",:A").append(std::to_string(i));
    }
    SqlSetzen(q, "SELECT Nummer,Bestandfuehren FROM Artikel where Nummer IN (" + liste + ")");
    for (size_t i = 0; i < zeilen.size(); ++i) {
        const AnsiString name = AnsiString("A").append(std::to_string(i));
        q.Params().ParamByName(name)->SetAsString(Spalte(*zeilen[i], kSpArtNr));
    }
    q.Open();
    bool gefuehrt = false;
    // One article kept in stock is enough, so reading stops at the first.
    for (; !q.Eof() && !gefuehrt; q.Next()) gefuehrt = q.FieldByName("Bestandfuehren")->AsBoolean();
    q.Close();
    return gefuehrt;
}

// One booking run for one document and one movement kind. It keeps a reference to the data, which
// must outlive it. Verbucht needs only the query and may run before Oeffnen; Bestand and Bewegung
// need the tables open, and so does Zurueckbuchen, which calls Bestand.
class Buchung {
public:
    Buchung(TFormHaupt& h, const TLagerbuchung& d, const char* art) : d_(d), art_(art) {
        for (dac::TZadDataSet* ds : {static_cast<dac::TZadDataSet*>(&artikel_),
                                     static_cast<dac::TZadDataSet*>(&bewegungen_),
                                     static_cast<dac::TZadDataSet*>(&q_)}) {
            ds->SetDatabaseName(h.Datenbank.DatabaseName());
        }
        artikel_.SetTableName("Artikel");
        // FindKey in Bestand looks the article number up through this index.
        artikel_.SetIndexName("ANummer");
        bewegungen_.SetTableName("Lagerbewegungen");
    }

    // Earlier movements of this number: their articles and quantities.
    bool Verbucht() {
        Frueher();
        const bool da = !q_.Eof();
        q_.Close();
        return da;
    }

    // Gives the earlier movements' quantities back and deletes them.
    void Zurueckbuchen() {
        struct Rueck {
            AnsiString artikel;
            double menge;
        };
        // Collected before anything is changed, since the query that delivers the rows is used
        // again for the delete.
        std::vector<Rueck> rueck;
        Frueher();
        for (; !q_.Eof(); q_.Next()) {
            rueck.push_back({q_.FieldByName("ArtikelNr")->AsString(),
                             q_.FieldByName("Menge")->AsFloat()});
        }
        q_.Close();
        // Movements hold the quantity taken out as a positive number, so adding it gives it back:
        // stock 7 and a movement of 3 make 10. With false the quantity returns even if the article
        // is no longer kept in stock; an article that is gone is passed over.
        for (const Rueck& r : rueck) Bestand(r.artikel, r.menge, false);
        Schreibt("Lagerbewegungen");
        SqlSetzen(q_, "delete from Lagerbewegungen where Buchungsart=:A and Belegnummer=:B");
        q_.Params().ParamByName("A")->SetAsString(art_);
        q_.Params().ParamByName("B")->SetAsString(d_.SpeicherNummer);
        q_.ExecSQL();
    }

    // Changes the article's stock by change; false when the article is
    // missing, or not kept in stock while nurGefuehrte.
    bool Bestand(const AnsiString& nummer, double aenderung, bool nurGefuehrte) {
        // Both refusals come before Edit, so a false result leaves the article row untouched.
        if (!artikel_.FindKey({db::TVariant(nummer)})) return false;
        if (nurGefuehrte && !artikel_.FieldByName("Bestandfuehren")->AsBoolean()) return false;
        db::TField* bestand = artikel_.FieldByName("Bestand");
        // On four decimals, as money is kept.
        const rtl::Currency neu = rtl::Currency::FromDouble(bestand->AsFloat()) +
                                  rtl::Currency::FromDouble(aenderung);
        Schreibt("Artikel");
        artikel_.Edit();
        bestand->SetAsFloat(neu.ToDouble());
        artikel_.Post();
        return true;
    }

    // Expects the quantity taken out with a positive sign, although the caller lowers the stock by
    // its negative. Printed invoice 1234 gets the text "Lagerabgang aus Rechnung: 1234".
    void Bewegung(const AnsiString& nummer, double menge) {
        Schreibt("Lagerbewegungen");
        bewegungen_.Append();
        bewegungen_.FieldByName("ArtikelNr")->SetAsString(nummer);
        bewegungen_.FieldByName("Datum")->SetAsDateTime(Today());
        bewegungen_.FieldByName("Buchungsart")->SetAsString(art_);
        bewegungen_.FieldByName("Belegnummer")->SetAsString(d_.ReNr);
        bewegungen_.FieldByName("Buchungstext")
            ->SetAsString((d_.DokArt == 'R' ? "Lagerabgang aus Rechnung: "
                                            : "Lagerabgang aus Lieferschein: ") +
                          d_.ReNr);
        bewegungen_.FieldByName("Menge")->SetAsFloat(menge);
        bewegungen_.FieldByName("EK")->SetAsFloat(0);
        bewegungen_.Post();
    }

    void Oeffnen() {
        artikel_.Open();
        bewegungen_.Open();
    }

    // A write that failed between Edit or Append and Post leaves its table with a pending row; it
    // is cancelled so that closing meets no half-made change. Tables that were not opened skip
    // that test.
    void Schliessen() {
        for (dac::TZadDataSet* ds : {static_cast<dac::TZadDataSet*>(&artikel_),
                                     static_cast<dac::TZadDataSet*>(&bewegungen_),
                                     static_cast<dac::TZadDataSet*>(&q_)}) {
            if (ds->Active() && ds->State() != db::dsBrowse) ds->Cancel();
            ds->Close();
        }
    }

private:
    // Leaves the result open in q_; the caller reads it and closes it.
    void Frueher() {
        SqlSetzen(q_, "select * from Lagerbewegungen where Buchungsart=:A and Belegnummer=:B");
        q_.Params().ParamByName("A")->SetAsString(art_);
        q_.Params().ParamByName("B")->SetAsString(d_.SpeicherNummer);
        q_.Open();
    }

    const TLagerbuchung& d_;
    AnsiString art_;
    dac::TZadTable artikel_{nullptr};
    dac::TZadTable bewegungen_{nullptr};
    dac::TZadQuery q_{nullptr};
};

// Runs the writes as one transaction; a failure rolls all of it back and
// shows the message. True when committed.
bool InTransaktion(TFormHaupt& h, const std::function<void()>& schritte, const AnsiString& fehler) {
    // The inner try covers the steps and the commit and rolls back; the outer one turns every
    // failure, also that of starting the transaction, into the message and false. The message
    // comes after the rollback, so no transaction waits for the user's click.
    try {
        h.Datenbank.StartTransaction();
        try {
            schritte();
            h.Datenbank.Commit();
            return true;
        } catch (...) {
            h.Datenbank.Rollback();
            throw;
        }
    } catch (...) {
        ui::MessageDlg("Fehler ...", fehler, ui::mtError, ui::mbOK);
        return false;
    }
}

// Setting and kind must match: with "Rechnung" set, a delivery note leaves art null and nothing is
// asked or booked. The questions come before the transaction, so it is not held open while the
// user decides.
void Lagerteil(TFormHaupt& h, const TLagerbuchung& d, const AnsiString& fuehrung) {
    const char* art = nullptr;
    if (fuehrung == "Rechnung" && d.DokArt == 'R') art = "AR";
    if (fuehrung == "Lieferschein" && d.DokArt == 'L') art = "AL";
    if (art == nullptr) return;

    const std::vector<const TZeile*> zeilen = Artikelzeilen(d.Zeilen);
    if (zeilen.empty()) return;
    Buchung b(h, d, art);
    // Closes the tables on every way out, including the early returns. Declared after b, it is
    // destroyed before it.
    struct Ende {
        Buchung& b;
        ~Ende() { b.Schliessen(); }
    } ende{b};
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(h.Datenbank.DatabaseName());
        if (!BestandGefuehrt(q, zeilen)) return;
    }
    // For the question only, as in "'100','200'". It names every article row, also those not kept
    // in stock, which the booking skips.
    AnsiString liste;
    for (const TZeile* z : zeilen) {
        liste += (liste.empty() ? "'" : ",'") + Spalte(*z, kSpArtNr) + "'";
    }
    if (ui::MessageDlg("Frage ...",
                       "Soll das Material:\r\n(" + liste + ")\r\njetzt ausgebucht werden?",
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        return;
    }
    // Only remembers the answer: the old movements are deleted inside the transaction, so a
    // failure in the new booking brings them back too.
    bool zurueck = false;
    if (b.Verbucht()) {
        // No keeps the earlier booking and books nothing twice.
        if (ui::MessageDlg("Frage ...",
                           AnsiString("Rechnung/Lieferschein bereits verbucht! Löschen und erneut verbuchen?"_ansi),
                           ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
            return;
        }
        zurueck = true;
    }

    TFMeldung& meldung = h.Formular<TFMeldung>();
    meldung.Panel1().setText(QStringLiteral("Lagerbuchung"));
    meldung.Memo1().clear();
    meldung.Memo1().appendPlainText(QStringLiteral("Beginn Lagerbuchung -->"));
    meldung.show();

    b.Oeffnen();
    const bool gebucht = InTransaktion(h, [&] {
        // Giving back comes first, so the new quantities start from the stock before the earlier
        // booking: stock 7 with 3 booked goes to 10, and a new quantity of 5 leaves 5.
        if (zurueck) b.Zurueckbuchen();
        for (const TZeile* z : zeilen) {
            const AnsiString nummer = Spalte(*z, kSpArtNr);
            const double menge = Menge(Spalte(*z, kSpMenge));
            // A missing article, or one not kept in stock, is skipped without a movement and does
            // not stop the others.
            if (!b.Bestand(nummer, -menge, true)) continue;
            b.Bewegung(nummer, menge);
            meldung.Memo1().appendPlainText(ui::ToQt("Buche Artikel: " + nummer));
        }
    }, "Fehler bei der Lagerbuchung!");
    // The lines "Buche Artikel" written before a failure stay in the window, so this one tells
    // that they no longer hold.
    if (!gebucht) meldung.Memo1().appendPlainText(QStringLiteral("Lagerbuchung zurückgenommen"));
    meldung.Memo1().appendPlainText(QStringLiteral("Ende Lagerbuchung -->"));
    // The window closes itself; the program goes on meanwhile.
    QTimer::singleShot(kMeldungDauer, &meldung, [&meldung] { meldung.close(); });
}

void Mahnteil(TFormHaupt& h, const TLagerbuchung& d) {
    if (ui::MessageDlg("Frage ...", AnsiString("Druck in Ordnung?\r\nMahnstufe jetzt erhöhen?"_ansi),
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        return;
    }
    dac::TZadTable rechnungen(nullptr);
    rechnungen.SetDatabaseName(h.Datenbank.DatabaseName());
    rechnungen.SetTableName("Dokumente");
    // The index is searched by kind first and number second, the order in which FindKey below gets
    // its two values.
    rechnungen.SetIndexName("NumArt");
    rechnungen.Open();
    InTransaktion(h, [&] {
        for (const TMahnZeile& z : d.MahnZeilen) {
            // The list may hold rows of other customers. The mark is compared exactly, with its
            // leading blank.
            if (z.Kundennummer != d.MahnKundennummer || z.Markierung != " x") continue;
            int32_t nummer = 0;
            try {
                // stoi throws on text without a leading number; the catch here skips that row, so
                // it does not roll back the other invoices.
                nummer = std::stoi(Getrimmt(z.Rechnungsnummer));
            } catch (...) {
                continue;
            }
            if (!rechnungen.FindKey({db::TVariant("R"), db::TVariant(nummer)})) continue;
            Schreibt("Dokumente");
            rechnungen.Edit();
            rechnungen.FieldByName("Mahnstufe")
                ->SetAsInteger(rechnungen.FieldByName("Mahnstufe")->AsInteger() + 1);
            rechnungen.FieldByName("LetzteMahnung")->SetAsDateTime(Today());
            rechnungen.Post();
        }
    }, AnsiString("Fehler beim Erhöhen der Mahnstufe!"_ansi));
    // Reached after a failure too, as InTransaktion lets no exception of the steps out; the table
    // may then still be in edit state.
    if (rechnungen.State() != db::dsBrowse) rechnungen.Cancel();
    rechnungen.Close();
}

}  // namespace

// Reads through Currency, so the quantity has the same four decimals as the stock it is set
// against.
double Menge(const AnsiString& text) {
    rtl::Currency c;
    return rtl::Currency::TryParse(text, c) ? c.ToDouble() : 0.0;
}

void Lagerbuchung(TFormHaupt& haupt, const TLagerbuchung& daten) {
    // Closed and opened again so that the setting is read anew from the table.
    if (haupt.Globals.Active()) haupt.Globals.Close();
    haupt.Globals.Open();
    const AnsiString fuehrung = haupt.Globals.FieldByName("Bestandsfuehrung")->AsString();
    // These kinds never touch stock; among the rest, Lagerteil picks out 'R' and 'L' itself.
    if (daten.DokArt != 'F' && daten.DokArt != 'M' && daten.DokArt != 'Z') {
        Lagerteil(haupt, daten, fuehrung);
    }
    if (daten.DokArt == 'M') Mahnteil(haupt, daten);
}

}  // namespace shell
