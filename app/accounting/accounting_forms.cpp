/*
 * Registers an opener under a form name for each accounting dialog and report, so that callers
 * elsewhere can open them by that name. An opener fetches its dialog or a master data card from
 * the main form through Formular when it runs, not when it is registered. Where a form works on a
 * card's data, the opener passes on the card's own table or query, so form and card share one
 * cursor. The two statement reports for customers, the one for suppliers and the history run
 * inside a wrapper that turns an exception into a message.
 */
#include "app/accounting/accounting_forms.h"

#include "app/accounting/auswertungen_form.h"
#include "app/accounting/buchungsjournal.h"
#include "app/accounting/kasse_form.h"
#include "app/accounting/kassen_protokoll.h"
#include "app/accounting/kassen_umsatz.h"
#include "app/accounting/konten_form.h"
#include "app/accounting/kontoauszug.h"
#include "app/accounting/mahnwesen.h"
#include "app/accounting/op_dialog.h"
#include "app/accounting/op_listen.h"
#include "app/accounting/op_verwaltung.h"
#include "app/accounting/rabuch_berichte.h"
#include "app/accounting/rabuch_start.h"
#include "app/accounting/rebuch.h"
#include "app/accounting/rechnungseingang.h"
#include "app/accounting/statistik_form.h"
#include "app/masterdata/customer_card.h"
#include "app/masterdata/supplier_card.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/qt_text.h"

#include <functional>
#include <memory>

namespace accounting {

void BuchhaltungsformulareAnmelden(shell::TFormHaupt& haupt) {
    // The openers run after this function has returned, so they copy this pointer and do not refer
    // to anything local. The main form has to exist whenever one of them is called.
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFOPBearbeiten", [h] {
        TFOPBearbeiten& d = h->Formular<TFOPBearbeiten>();
        // Has to be set before ShowModal, which returns once the dialog is closed. Posten points
        // at the card's live open-item table, so the dialog works on the row the card stands on.
        d.Posten = &h->Formular<masterdata::TKundenstamm>().OPTable;
        ui::Dialogs().ShowModal(d);
    });
    // The supplier card's "Ausbuchen": its open-item query holds every
    // column of Dokumente and stands on the item to pay.
    shell::RegisterForm("TFREBuchen", [h] {
        EingangsrechnungAusbuchen(*h, h->Formular<masterdata::TFLieferantenstamm>().OPTable);
    });
    shell::RegisterForm("TFOPVerw", [h] { ui::Dialogs().ShowModal(h->Formular<TFOPVerw>()); });
    shell::RegisterForm("TFMahnwesenStart", [h] { ui::Dialogs().ShowModal(h->Formular<TFMahnwesenStart>()); });
    shell::RegisterForm("TFOPListe", [h] {
        // Built anew on each call, so the sort choice and today's date are those of the moment of
        // opening. The list is destroyed when the opener returns.
        TFOPListe liste(h->Datenbank, h->SortierWahl, shell::Today());
        liste.Preview();
    });
    shell::RegisterForm("TFOPListeK", [h] {
        TFOPListeK liste(h->Datenbank, h->SortierWahl, shell::Today());
        liste.Preview();
    });
    shell::RegisterForm("TFRABuchStart", [h] { ui::Dialogs().ShowModal(h->Formular<TFRABuchStart>()); });
    // The customer card's "RA - Kunde": its qDruck1 on one customer's
    // documents and the heading it chose. The report lives as long as its
    // opener (the alternating band carries over between runs).
    auto kunde = std::make_shared<TFREADruck>();
    shell::RegisterForm("TFREADruck", [h, kunde] {
        masterdata::TKundenstamm& karte = h->Formular<masterdata::TKundenstamm>();
        // The same report object serves every call, so query and heading are both set again each
        // time; without that a second run would still carry the heading of the first.
        kunde->Auswahl = &karte.qDruck1;
        kunde->Label("QRLabel2").text = ui::ToQt(karte.ReaUeberschrift);
        kunde->Preview();
    });
    shell::RegisterForm("TFKasse", [h] { ui::Dialogs().ShowModal(h->Formular<TFKasse>()); });
    shell::RegisterForm("TFKassenprotokoll", [h] { ui::Dialogs().ShowModal(h->Formular<TFKassenprotokoll>()); });
    shell::RegisterForm("TFAuswertungen", [h] { ui::Dialogs().ShowModal(h->Formular<TFAuswertungen>()); });
    shell::RegisterForm("TFKassenumsatzStart",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFKassenumsatzStart>()); });
    // The supplier card's "Rechnungseingang" and "Drucken": the supplier in
    // focus.
    shell::RegisterForm("TFRechnungseingang", [h] {
        TFRechnungseingang& d = h->Formular<TFRechnungseingang>();
        // Passed on each opening and before ShowModal, because the dialog reads the supplier
        // through this pointer to the card's table.
        d.Lieferant = &h->Formular<masterdata::TFLieferantenstamm>().Lieferanten1;
        ui::Dialogs().ShowModal(d);
    });
    // The cards' statements and the customer's history; a failure is told.
    const auto melden = [](const std::function<void()>& bericht) {
        // Catches what derives from std::exception and shows it; the opener then returns normally.
        // Anything else thrown passes through to the caller.
        try {
            bericht();
        } catch (const std::exception& e) {
            ui::ShowException(e);
        }
    };
    shell::RegisterForm("TFKontoauszug", [h, melden] {
        melden([h] {
            masterdata::TKundenstamm& karte = h->Formular<masterdata::TKundenstamm>();
            // The report is a temporary that lives to the end of this statement, which covers the
            // whole Preview call. It works on the card's own tables, so the card must stay loaded
            // meanwhile.
            TFKontoauszug(karte.OPTable, karte.Kunden1, h->GlobEinst.Absender).Preview();
        });
    });
    shell::RegisterForm("TFKontoauszugBuch", [h, melden] {
        melden([h] {
            masterdata::TKundenstamm& karte = h->Formular<masterdata::TKundenstamm>();
            // Unlike the plain statement this one also gets the card's Buchungen.
            TFKontoauszugBuch(karte.OPTable, karte.Kunden1, h->GlobEinst.Absender, karte.Buchungen).Preview();
        });
    });
    shell::RegisterForm("TFKontoauszugLief", [h, melden] {
        melden([h] {
            masterdata::TFLieferantenstamm& karte = h->Formular<masterdata::TFLieferantenstamm>();
            TFKontoauszugLief auszug(karte.OPTable, karte.Lieferanten1, h->GlobEinst.Absender);
            // The card's flag chooses between direct printing and the preview, which is why the
            // report is a named object here and not a temporary.
            if (karte.KontoauszugOhneVorschau) auszug.Print(true);
            else auszug.Preview();
        });
    });
    shell::RegisterForm("TFHistorie", [h, melden] {
        melden([h] {
            masterdata::TKundenstamm& karte = h->Formular<masterdata::TKundenstamm>();
            // The customer comes from the card's two Historie fields and not from the row of
            // Kunden1, so those fields must be filled before this opener is called.
            TFHistorie(h->Datenbank, karte.HistorieKunde, karte.HistorieKundennummer).Preview();
        });
    });
    shell::RegisterForm("TFREBuchStart", [h] { ui::Dialogs().ShowModal(h->Formular<TFREBuchStart>()); });
    shell::RegisterForm("TFREBuchStartKred", [h] {
        TFREBuchStartKred& d = h->Formular<TFREBuchStartKred>();
        // Same pattern as for the incoming invoice: the supplier table of the card is handed over
        // before the dialog is shown.
        d.Lieferanten = &h->Formular<masterdata::TFLieferantenstamm>().Lieferanten1;
        ui::Dialogs().ShowModal(d);
    });
    shell::RegisterForm("TFBuchungsjurnalStart",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFBuchungsjurnalStart>()); });
    // The day is left in JournalLoeschDatum; the main form deletes.
    shell::RegisterForm("TFBuchungsjurnalloeschen",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFBuchungsjurnalloeschen>()); });
    // The settings dialog's "Konten bearbeiten", with its refusals.
    shell::RegisterForm("TFKonten", [h] { KontenBearbeiten(*h); });
    shell::RegisterForm("TFStatistik", [h] { ui::Dialogs().ShowModal(h->Formular<TFStatistik>()); });
}

}  // namespace accounting
