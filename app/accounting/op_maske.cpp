/*
 * Drives one posting panel, from the item read by the form to the finished posting. Einrichten
 * stores the item and fills the controls; typing, "Rest ->" and the percentage then recompute the
 * three resulting values from the stored item and the typed texts. Because each computation starts
 * from posten_ and not from the previous result, repeating it never counts a payment twice. Buchen
 * checks the input, asks where needed and hands the posting to OPBuchen, starting over on fresh
 * amounts when the item has changed meanwhile.
 */
#include "app/accounting/op_maske.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWidget>

#include "app/shell/clock.h"
#include "app/shell/document_hold.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edit.h"
#include "platform/ui/qt_text.h"

namespace accounting {

namespace {

// Null when the form has no such control. Only the header panel and the percentage field are
// tested for that later; the other controls must exist, since they are used without a check.
template <typename W>
W* Kind(QWidget& form, const char* name, const char* suffix) {
    return form.findChild<W*>(QString::fromLatin1(name) + QString::fromLatin1(suffix));
}

// Disabled discount fields are grey ($808080), enabled ones white.
void Grau(QLineEdit* edit, bool aktiv) {
    if (edit == nullptr) return;
    edit->setEnabled(aktiv);
    edit->setStyleSheet(aktiv ? QStringLiteral("background-color: #ffffff;")
                              : QStringLiteral("background-color: #808080;"));
}

}  // namespace

void EingabeFehlerhaft() {
    ui::MessageDlg("Achtung!!!", "Eingabe fehlerhaft", ui::mtWarning, ui::mbOK);
}

TOPMaske::TOPMaske(QWidget& form, const char* suffix)
    : kopf_(Kind<QLabel>(form, "Panel1", "")),
      brutto_(Kind<QLabel>(form, "LBrutto", suffix)),
      offen_(Kind<QLabel>(form, "LOffen", suffix)),
      bez_(Kind<QLabel>(form, "LBez", suffix)),
      bezSkonto_(Kind<QLabel>(form, "LBezSkonto", suffix)),
      buchungstext_(Kind<QLineEdit>(form, "Buchungstext", suffix)),
      zahlbetrag_(Kind<QLineEdit>(form, "Zahlbetrag", suffix)),
      skontobetrag_(Kind<QLineEdit>(form, "Skontobetrag", suffix)),
      edSkonto_(Kind<QLineEdit>(form, "EdSkonto", suffix)),
      buchungsdatum_(Kind<QLineEdit>(form, "Buchungsdatum", suffix)),
      rest_(Kind<QPushButton>(form, "Rest", suffix)),
      kalender_(Kind<QCalendarWidget>(form, "Kalender", suffix)) {
    buchungstext_->setMaxLength(50);
    // The date is chosen in the calendar alone, and Buchung takes it from there; this field merely
    // displays it.
    buchungsdatum_->setReadOnly(true);
    // Checked when left, on Enter, Tab and "Buchen": refused by the field's
    // name under the form's own words.
    const std::pair<QLineEdit*, const char*> zahlen[] = {
        {zahlbetrag_, "Zahlbetrag"}, {skontobetrag_, "Skontobetrag"}, {edSkonto_, "Skonto %"}};
    for (const auto& [edit, name] : zahlen) {
        if (edit == nullptr) continue;
        auto* zahl = new ui::TZahlfeld(*edit, name);
        zahl->Titel = "Achtung!!!";
        zahl->Vorspann = "Eingabe fehlerhaft\r\n";
        zahlen_.push_back(zahl);
    }
    // The payment read shows as money does everywhere.
    zahlen_.front()->Anzeige = [](Currency betrag) {
        return rtl::ThousandsGrouped(betrag.FormatAmount());
    };
    // The handlers capture this, while form only limits how long the connections last. The panel
    // must therefore stay at its address as long as its controls can send signals.
    QObject::connect(zahlbetrag_, &QLineEdit::textChanged, &form, [this] { ZahlbetragChange(); });
    QObject::connect(rest_, &QPushButton::clicked, &form, [this] { RestClick(); });
    if (edSkonto_ != nullptr) {
        // Only the user's typing, not the set-up.
        QObject::connect(edSkonto_, &QLineEdit::textEdited, &form, [this] { EdSkontoChange(); });
    }
    // A double click can reach the handler more than once, which does no harm: it just writes the
    // same date again.
    QObject::connect(kalender_, &QCalendarWidget::clicked, &form, [this] { KalenderDblClick(); });
    QObject::connect(kalender_, &QCalendarWidget::activated, &form, [this] { KalenderDblClick(); });
}

void TOPMaske::Einrichten(const TOPPosten& p, TOPSeite seite, bool kopf) {
    posten_ = p;
    einrichtung_ = accounting::Einrichten(p, seite);
    betraege_ = {p.Offen, p.BezahltBrutto, p.BezahltSkonto};
    // Until this is true again ZahlbetragChange returns at once, so nothing is computed from a
    // half-filled panel.
    eingerichtet_ = false;
    brutto_->setText(ui::ToQt(WaehrungsText(p.GesBrutto)));
    // Must be reset before the computation at the end, which reads it; a discount left from the
    // previous item would otherwise be subtracted from this one.
    skontobetrag_->setText(QStringLiteral("0,00"));
    if (edSkonto_ != nullptr) edSkonto_->clear();
    Grau(skontobetrag_, einrichtung_.SkontoMoeglich);
    Grau(edSkonto_, einrichtung_.SkontoMoeglich);
    rest_->setEnabled(einrichtung_.SkontoMoeglich);
    if (kopf && kopf_ != nullptr) kopf_->setText(ui::ToQt(einrichtung_.Kopf));
    buchungstext_->setText(ui::ToQt(einrichtung_.Buchungstext));
    kalender_->setSelectedDate(shell::AlsQDate(shell::Today()));
    KalenderDblClick();
    eingerichtet_ = true;
    {
        // The signal is blocked and the handler called by hand below, because textChanged is not
        // sent when the new text equals the old. Two items in a row with 119,00 open would
        // otherwise leave the labels of the first standing.
        const QSignalBlocker b(zahlbetrag_);
        zahlbetrag_->setText(ui::ToQt(FestText(p.Offen)));
    }
    ZahlbetragChange();
}

bool TOPMaske::BetraegeBerechnen() {
    // With 119.00 open, a payment of 100,00 and a discount of 19,00 leave 0.00 open and raise the
    // paid amount by 100.00 and the discount by 19.00.
    const auto neu =
        accounting::BetraegeBerechnen(posten_, ui::FromQt(zahlbetrag_->text()), ui::FromQt(skontobetrag_->text()));
    if (!neu) {
        EingabeFehlerhaft();
        return false;
    }
    betraege_ = *neu;
    return true;
}

void TOPMaske::BetraegeAnzeigen() {
    offen_->setText(ui::ToQt(WaehrungsText(betraege_.Offen)));
    bez_->setText(ui::ToQt(WaehrungsText(betraege_.Bezahlt)));
    bezSkonto_->setText(ui::ToQt(WaehrungsText(betraege_.Skonto)));
}

void TOPMaske::ZahlbetragChange() {
    if (!eingerichtet_) return;
    const auto neu = accounting::BetraegeBerechnen(posten_, ui::FromQt(zahlbetrag_->text()),
                                                   ui::FromQt(skontobetrag_->text()));
    if (!neu) return;
    betraege_ = *neu;
    BetraegeAnzeigen();
}

void TOPMaske::RestClick() {
    // The payment stays and the discount takes what is left: 119.00 open and 100,00 typed give
    // 19,00. A discount entered before is replaced, not added to.
    skontobetrag_->setText(ui::ToQt(RestText(posten_, ui::FromQt(zahlbetrag_->text()))));
    // The panel does not follow changes of the discount field, so the values have to be computed
    // explicitly here.
    BetraegeBerechnen();
    BetraegeAnzeigen();
}

void TOPMaske::EdSkontoChange() {
    // Two percent of 119.00 open gives a discount of 2.38 and a payment of 116.62, which together
    // settle the item.
    const TOPProzent t = ProzentSkonto(posten_, ui::FromQt(edSkonto_->text()));
    skontobetrag_->setText(ui::ToQt(t.Skontobetrag));
    {
        // Blocked so that the values are computed once, below, and not also by ZahlbetragChange.
        const QSignalBlocker b(zahlbetrag_);
        zahlbetrag_->setText(ui::ToQt(t.Zahlbetrag));
    }
    BetraegeBerechnen();
    BetraegeAnzeigen();
}

void TOPMaske::KalenderDblClick() {
    buchungsdatum_->setText(
        ui::ToQt(rtl::FormatDateTime("dd.mm.yyyy", shell::AlsDatum(kalender_->selectedDate()))));
}

TOPBuchung TOPMaske::Buchung(bool dokumentAendern) const {
    TOPBuchung b;
    b.Nummer = posten_.Nummer;
    b.DokArt = posten_.DokArt;
    b.Buchungsart = einrichtung_.Buchungsart;
    b.JournalDokArt = einrichtung_.JournalDokArt;
    b.Buchungstext = ui::FromQt(buchungstext_->text());
    b.Datum = shell::AlsDatum(kalender_->selectedDate());
    // The results of both reads are ignored: the caller must have checked the texts first, as
    // Buchen does.
    BetragLesen(ui::FromQt(zahlbetrag_->text()), b.Zahlbetrag);
    BetragLesen(ui::FromQt(skontobetrag_->text()), b.Skonto);
    b.DokumentAendern = dokumentAendern;
    return b;
}

TOPMaske::TErgebnis TOPMaske::Buchen(dac::TZadDatabase& db, bool kundenseite) {
    // Stops at the first field refused.
    for (ui::TZahlfeld* zahl : zahlen_) {
        if (!zahl->Pruefen()) return TErgebnis::Eingabefehler;
    }
    // Computed again although typing already did so, because a discount typed by hand has not
    // reached betraege_ yet.
    if (!BetraegeBerechnen()) return TErgebnis::Eingabefehler;
    BetraegeAnzeigen();
    // Any difference from zero asks, an overpayment too: 120,00 paid on 100.00 open leaves -20.00.
    if (kundenseite && betraege_.Offen != Currency() &&
        ui::MessageDlg("Achtung...", RestFrage(betraege_.Offen), ui::mtConfirmation, ui::mbYes | ui::mbNo) !=
            ui::mrYes) {
        return TErgebnis::Nein;
    }
    bool aendern = true;
    if (kundenseite && posten_.IstDauerrechnung) {
        ui::MessageDlg("Achtung!", "Dauerrechnung -> OP bleibt offen.", ui::mtWarning, ui::mbOK);
        aendern = false;
    }
    // Left only by a return. Each pass builds the posting anew, so after a refusal Stand carries
    // the amounts Auffrischen has just stored; with the old ones the same refusal would come back.
    for (;;) {
        TOPBuchung b = Buchung(aendern);
        // Posted on the amounts the user saw, or not at all.
        b.Stand = TOPBetraege{posten_.Offen, posten_.BezahltBrutto, posten_.BezahltSkonto};
        // EOPVeraendert has to be caught before std::exception, from which it derives, or the
        // retry would never happen.
        try {
            OPBuchen(db, b);
            return TErgebnis::Gebucht;
        } catch (const EOPVeraendert& e) {
            // Another workstation posted on the item since it was read here:
            // the panel shows what the item holds now, and a payment that
            // does not settle it is asked about on those amounts (on either
            // side: what the user saw is no longer so).
            Auffrischen(e.Jetzt, e.GesBrutto);
            if (betraege_.Offen != Currency() &&
                ui::MessageDlg("Achtung...", RestFrage(betraege_.Offen), ui::mtConfirmation,
                               ui::mbYes | ui::mbNo) != ui::mrYes) {
                return TErgebnis::Nein;
            }
        } catch (const shell::EAnderswoGehalten& e) {
            ui::MessageDlg("Fehler...", e.what(), ui::mtError, ui::mbOK);
            return TErgebnis::Fehler;
        } catch (const std::exception& e) {
            ui::ShowException(e);
            return TErgebnis::Fehler;
        }
    }
}

void TOPMaske::Auffrischen(const TOPBetraege& jetzt, Currency gesBrutto) {
    // All stored amounts are replaced together, since both the next computation and the next Stand
    // start from them.
    posten_.GesBrutto = gesBrutto;
    posten_.Offen = jetzt.Offen;
    posten_.BezahltBrutto = jetzt.Bezahlt;
    posten_.BezahltSkonto = jetzt.Skonto;
    // Set here because BetraegeAnzeigen does not cover the gross amount.
    brutto_->setText(ui::ToQt(WaehrungsText(gesBrutto)));
    // The typed amounts stay; they read (Buchen checked them).
    BetraegeBerechnen();
    BetraegeAnzeigen();
}

}  // namespace accounting
