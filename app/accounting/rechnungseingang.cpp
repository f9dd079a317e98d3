/*
 * Takes the input of the entry dialog through to a stored row in Dokumente. On showing, the dialog
 * empties its fields and labels the amounts; a booking click checks the amounts, gathers a
 * TEingangsbeleg from the controls and the supplier's current row, and passes it to
 * EingangsrechnungSpeichern. That function draws the number, reads the tax rates, lets
 * EingangBerechnen work out taxes and totals, and appends the row, all inside the callback of
 * shell::MitNummernsperre. The arrays of nets, rates, edits and labels share one index, the tax
 * code, so their order must stay the same everywhere.
 */
#include "app/accounting/rechnungseingang.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <string>

#include "app/accounting/transaktion.h"
#include "app/shell/clock.h"
#include "app/shell/document_numbers.h"
#include "app/shell/main_form.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edit.h"
#include "platform/ui/qt_text.h"
#include "ui_TFRechnungseingang.h"

namespace accounting {

using namespace rtl::literals;

std::function<void()> EingangsrechnungHaken;

// The result of ReadTypedAmount decides: on false wert is ignored and zero returned, so a caller
// cannot tell a bad text from an empty one. SBBuchenClick therefore runs Pruefen on the fields
// first.
Currency EingabeBetrag(const AnsiString& text) {
    Currency wert;
    if (!rtl::ReadTypedAmount(text, wert)) return Currency();
    return rtl::RoundCurrency(wert, 2);
}

// The product of two raw values can outgrow 64 bits, hence the 128-bit integer. Since the rate is
// in percent, net times rate is already the tax in cents: 100.00 at 19 gives 1900.
Currency SteuerBetrag(Currency netto, Currency satz) {
    // netto x satz / 100 in cents is raw x raw / scale^2; one rounding.
    const __int128 n = static_cast<__int128>(netto.Raw()) * satz.Raw();
    // The raw value of cent holds whole cents, not an amount. The next line scales it up to a true
    // Currency: 0.50 at 19 is 9.5 cents, rounded to 10, and so becomes 0.10.
    const Currency cent = Currency::FromQuotient(n, static_cast<__int128>(Currency::kScale) * Currency::kScale);
    return Currency::FromRaw(cent.Raw() * (Currency::kScale / 100));
}

// Each tax is rounded by itself and the rounded taxes are added, so the total always equals the
// sum of the stored Ust values. With 50.00 in code 0 and 100.00 in code 1 at 19, GesNetto is
// 150.00, Ust[1] 19.00 and GesBrutto 169.00.
TEingangsBetraege EingangBerechnen(const std::array<Currency, kSteuercodes>& netto,
                                   const std::array<Currency, kSteuercodes>& saetze) {
    TEingangsBetraege b;
    b.Netto = netto;
    for (int k = 0; k < kSteuercodes; ++k) {
        b.GesNetto += netto[k];
        // Code 0 counts towards the net total but keeps the zero Steuer and Ust it was initialised
        // with.
        if (k == 0) continue;
        b.Steuer[k] = saetze[k];
        b.Ust[k] = SteuerBetrag(netto[k], saetze[k]);
        b.GesBrutto += b.Ust[k];
    }
    // Until here GesBrutto holds just the taxes; the net is added once, after the loop.
    b.GesBrutto += b.GesNetto;
    return b;
}

// The callback fills nummer by reference, and the value counts only when MitNummernsperre returns
// true. An exception inside the callback passes through to the caller.
int EingangsrechnungSpeichern(dac::TZadDatabase& db, const TEingangsbeleg& beleg) {
    int nummer = 0;
    const bool ok = shell::MitNummernsperre(db, [&] {
        // The result of Dokumentkreis is dereferenced unchecked, so DokArt must be a kind it
        // knows; the dialog sets 'S' or 'T'.
        nummer = shell::NummerZiehen(db, *shell::Dokumentkreis(beleg.DokArt));
        Abfrage q(db);
        std::array<Currency, kSteuercodes> saetze{};
        q.Sql("SELECT * FROM Steuersaetze").Open();
        // With no row in Steuersaetze every rate stays 0, and the document is stored with gross
        // equal to net.
        if (!q.Q().IsEmpty()) {
            for (int k = 1; k < kSteuercodes; ++k)
                saetze[k] = Geldwert(q.Q().FieldByName("Satz" + std::to_string(k))->AsFloat());
        }
        q.Schliessen();
        const TEingangsBetraege b = EingangBerechnen(beleg.Netto, saetze);

        dac::TZadTable dok(nullptr);
        dok.SetDatabaseName(db.DatabaseName());
        dok.SetTableName("Dokumente");
        dok.Open();
        dok.Append();
        const auto feld = [&dok](const std::string& name) { return dok.FieldByName(name); };
        feld("Nummer")->SetAsInteger(nummer);
        feld("DokArt")->SetAsString(AnsiString(1, beleg.DokArt));
        feld("Kundennummer")->SetAsString(std::to_string(beleg.Lieferant));
        feld("Kurzbez")->SetAsString(beleg.Kurzbez);
        feld("Skonto")->SetAsFloat(beleg.Skonto);
        feld("SkontoTage")->SetAsInteger(beleg.SkontoTage);
        feld("NettoTage")->SetAsInteger(beleg.NettoTage);
        feld("KopfFeld1")->SetAsString(beleg.KopfFeld1);
        feld("Datum")->SetAsDateTime(beleg.Datum);
        feld("Leistungsdatum")->SetAsDateTime(beleg.Leistungsdatum);
        feld("Druckdatum")->SetAsDateTime(beleg.Druckdatum);
        for (int k = 0; k < kSteuercodes; ++k) {
            const std::string i = std::to_string(k);
            feld("Netto" + i)->SetAsFloat(b.Netto[k].ToDouble());
            feld("Steuer" + i)->SetAsFloat(b.Steuer[k].ToDouble());
            feld("Ust" + i)->SetAsFloat(b.Ust[k].ToDouble());
        }
        feld("GesNetto")->SetAsFloat(b.GesNetto.ToDouble());
        feld("GesBrutto")->SetAsFloat(b.GesBrutto.ToDouble());
        // Nothing is paid yet, so the open amount starts as the full gross.
        feld("Offen")->SetAsFloat(b.GesBrutto.ToDouble());
        dok.Post();
        dok.Close();

        // An empty std::function throws when called, hence the test.
        if (EingangsrechnungHaken) EingangsrechnungHaken();
    });
    if (!ok) throw rtl::Exception("Die Nummernvergabe ist gesperrt.");
    return nummer;
}

TFRechnungseingang::TFRechnungseingang(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFRechnungseingang>()), haupt_(*haupt) {
    ui->setupUi(this);
    setWindowFlag(::Qt::Window);
    connect(ui->SBBuchen, &QPushButton::clicked, this, [this] { SBBuchenClick(); });
    // Each number field is tied to the edit of its code. The name "SC0", "SC1" and so on is a
    // placeholder until FormShow sets the label's text.
    const auto felder = Betragsfelder();
    for (int k = 0; k < kSteuercodes; ++k) {
        zahlen_[k] = new ui::TZahlfeld(*felder[k], "SC" + std::to_string(k));
    }
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the full type
// to delete it.
TFRechnungseingang::~TFRechnungseingang() = default;

// Position is the tax code: Efrei is code 0, Evoll code 1. Namensfelder has to list its labels in
// the same order, or amounts would stand beside the wrong names.
std::array<QLineEdit*, kSteuercodes> TFRechnungseingang::Betragsfelder() const {
    return {ui->Efrei, ui->Evoll, ui->Eerm, ui->Ed3, ui->Ed4, ui->Ed5, ui->Ed6, ui->Ed7, ui->Ed8, ui->Ed9};
}

std::array<QLabel*, kSteuercodes> TFRechnungseingang::Namensfelder() const {
    return {ui->Lsc0, ui->Lsc1, ui->Lsc2, ui->Lsc3, ui->Lsc4, ui->Lsc5, ui->Lsc6, ui->Lsc7, ui->Lsc8, ui->Lsc9};
}

void TFRechnungseingang::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Running FormShow for them would wipe what the user has typed.
    if (!event->spontaneous()) FormShow();
}

// QDialog brings accept, reject and the closing of a visible dialog through done, so FormClose is
// placed here once for all of them.
void TFRechnungseingang::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFRechnungseingang::FormShow() {
    ui->ENr->clear();
    for (QLineEdit* e : Betragsfelder()) e->clear();
    const auto namen = Namensfelder();
    for (int k = 0; k < kSteuercodes; ++k) {
        namen[k]->setText(ui::ToQt(haupt_.GlobEinst.Bezeichnung[k]));
        // The amount is named as its label names it.
        const AnsiString& name = haupt_.GlobEinst.Bezeichnung[k];
        zahlen_[k]->SetName(name.empty() ? "SC" + std::to_string(k) : name);
    }
    const QDate heute = shell::AlsQDate(shell::Today());
    ui->Datum->setDate(heute);
    ui->LDatum->setDate(heute);
    ui->ENr->setFocus();
}

void TFRechnungseingang::SBBuchenClick() {
    for (ui::TZahlfeld* zahl : zahlen_) {
        // The first field that fails ends the click before anything is stored, and the dialog
        // stays open with its input.
        if (!zahl->Pruefen()) return;
    }
    try {
        // This text is not shown; the handler below answers every exception with the same message.
        if (Lieferant == nullptr) throw rtl::Exception("kein Lieferant");
        TEingangsbeleg beleg;
        // Any entry other than "Rechnung" is stored as a credit note.
        beleg.DokArt = ui->CBReGut->currentText() == QStringLiteral("Rechnung") ? 'S' : 'T';
        beleg.KopfFeld1 = ui::FromQt(ui->ENr->text());
        // Reads whichever row the supplier dataset stands on now. The terms are copied into the
        // document, so later changes to the supplier do not alter it.
        db::TDataSet& l = *Lieferant;
        beleg.Lieferant = l.FieldByName("Nummer")->AsInteger();
        beleg.Kurzbez = l.FieldByName("Kurzbez")->AsString();
        beleg.Skonto = l.FieldByName("Skonto")->AsFloat();
        beleg.SkontoTage = l.FieldByName("SkontoTage")->AsInteger();
        beleg.NettoTage = l.FieldByName("NettoTage")->AsInteger();
        beleg.Datum = shell::AlsDatum(ui->Datum->date());
        beleg.Leistungsdatum = shell::AlsDatum(ui->LDatum->date());
        beleg.Druckdatum = shell::Today();
        const auto felder = Betragsfelder();
        for (int k = 0; k < kSteuercodes; ++k) beleg.Netto[k] = EingabeBetrag(ui::FromQt(felder[k]->text()));
        EingangsrechnungSpeichern(haupt_.Datenbank, beleg);
    } catch (const std::exception&) {
        ui::MessageDlg("Fehler ...", "Fehler beim Speichern. Nummernkreis -Eingangsrechnung- kontrollieren!",
                       ui::mtError, ui::mbOK);
    }
    close();
}

void TFRechnungseingang::FormClose() {
    if (haupt_.Globals.Active()) haupt_.Globals.Close();
}

}  // namespace accounting
