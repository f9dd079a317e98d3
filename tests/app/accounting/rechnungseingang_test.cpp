// Capturing a supplier invoice or credit note from the supplier card: the
// dialog's start state, the taxes and totals computed from the typed nets,
// the kind, number and supplier data of the stored document, a failed
// write that stores nothing, and the counter between real processes.

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/rechnungseingang.h"
#include "app/masterdata/supplier_card.h"
#include "platform/ui/qt_text.h"
#include "tests/app/accounting/eingang_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"
#include "ui_TFLieferantenstamm.h"
#include "ui_TFRechnungseingang.h"

namespace {

using accounting::TFRechnungseingang;
using rtl::Currency;
using testsupport::Child;
using testsupport::Click;
using testsupport::Melden;
using testsupport::SetText;
using testsupport::Umgebung;

// toStdString gives UTF-8, so the result compares directly with literals such as "ermäßigter Satz"
// in this source.
std::string S(const QString& text) { return text.toStdString(); }

// Stands on the supplier card with supplier 70001 chosen. Erfassen clicks the card's button and
// runs a script on the dialog it opens, and Buchen is the usual script: fill in, book, dialog
// closed. The tests then look at the stored rows through Werte and at the number counter through
// Zaehler. The counter starts at 5000, so the first document booked is 5001.
class EingangTest : public testsupport::EingangClientTest {
protected:
    void SetUp() override {
        EingangClientTest::SetUp();
        accounting::BuchhaltungsformulareAnmelden(h_);
        karte_ = &h_.Formular<masterdata::TFLieferantenstamm>();
        karte_->show();
        // karte_ is set before this check. If the supplier is missing, the test body is skipped,
        // but TearDown still runs and needs the pointer.
        ASSERT_TRUE(karte_->Lieferanten1.Locate("Nummer", db::TVariant(70001), {}));
        karte_->Controls().PageControl1->setCurrentIndex(masterdata::TFLieferantenstamm::tsDokumente);
    }
    void TearDown() override {
        // The hook is global and outlives the fixture. Left set, it would run inside the bookings
        // of later tests.
        accounting::EingangsrechnungHaken = nullptr;
        // The card came from h_, so it is closed before the base fixture takes its own things
        // down.
        karte_->done(0);
        EingangClientTest::TearDown();
    }

    // "Rechnungseingang" on the card; fill runs on the shown dialog.
    void Erfassen(const testsupport::ScriptedDialogs::Fill& fill) {
        // The expectation has to be registered before the click, because the dialog opens, is
        // filled and closes while Click is still running. That is also why fill may capture the
        // caller's locals by reference.
        testsupport::ScriptedDialogs dialoge;
        dialoge.Expect(QStringLiteral("TFRechnungseingang"), fill);
        // A failed ASSERT leaves this helper only. The calling test goes on and will then report
        // missing rows as well.
        ASSERT_TRUE(karte_->Controls().BBRe->isEnabled());
        Click(*karte_->Controls().BBRe);
        dialoge.Verify();
    }
    // Types the nets (edit name, text) and books.
    void Buchen(std::vector<std::pair<const char*, const char*>> betraege, const char* art = "Rechnung",
                const char* nr = "RE-4711-A") {
        Erfassen([&](QDialog& d) {
            SetText(d, "ENr", nr);
            SetText(d, "CBReGut", art);
            for (const auto& [feld, text] : betraege) SetText(d, feld, text);
            Click(d, "SBBuchen");
            // The dialog has to close after booking even when the write failed:
            // AFailedWriteStoresNothingAndKeepsTheCounter comes through here too.
            EXPECT_FALSE(d.isVisible());
        });
    }

    masterdata::TFLieferantenstamm* karte_ = nullptr;
};

TEST_F(EingangTest, OpensEmptyWithTheTaxNamesTodayAndFocusOnTheNumber) {
    Erfassen([&](QDialog& d) {
        // Leaves something behind in the number, a net and the kind, so that the second showing
        // has something to reset.
        SetText(d, "ENr", "alt");
        SetText(d, "Evoll", "5");
        SetText(d, "CBReGut", "Gutschrift");
        // Showing the same dialog object again has to run its start once more. The number and the
        // nets come back empty, while the kind chosen last is kept.
        d.hide();
        d.show();
        EXPECT_EQ(S(Child<QLineEdit>(d, "ENr").text()), "");
        for (const char* e : {"Efrei", "Evoll", "Eerm", "Ed3", "Ed9"}) EXPECT_EQ(S(Child<QLineEdit>(d, e).text()), "") << e;
        EXPECT_EQ(S(Child<QLabel>(d, "Lsc0").text()), "Steuerfrei");
        EXPECT_EQ(S(Child<QLabel>(d, "Lsc2").text()), "ermäßigter Satz");
        EXPECT_EQ(S(Child<QLabel>(d, "Lsc9").text()), "SC9");
        EXPECT_EQ(Child<QDateEdit>(d, "Datum").date(), QDate(2026, 11, 30));
        EXPECT_EQ(Child<QDateEdit>(d, "LDatum").date(), QDate(2026, 11, 30));
        EXPECT_EQ(S(Child<QComboBox>(d, "CBReGut").currentText()), "Gutschrift");
        // QWidget::focusWidget names the child that gets the focus once the window is active, so
        // the check does not depend on the window really being activated.
        EXPECT_EQ(d.focusWidget(), &Child<QLineEdit>(d, "ENr"));
        testsupport::SaveScreenshot(d, "TFRechnungseingang.png");
    });
}

TEST_F(EingangTest, TaxesAndTotalsFromTheTypedNets) {
    struct Fall {
        std::vector<std::pair<const char*, const char*>> betraege;
        const char* erwartet;  // Ust0;Ust1;Ust2;Ust3;GesNetto;GesBrutto;Offen;Steuer0
    };
    // The rates are 19, 7 and 10 percent for Evoll, Eerm and Ed3. First case: 100 gives 19 and 50
    // gives 3,5, so net 150 and gross 172,5. Halves go away from zero: 10 percent of 0,05 is 0,005
    // and becomes 0,01, and of -0,05 becomes -0,01. A net with three decimals is itself rounded,
    // 12,345 to 12,35. The dot in "1.234,56" groups thousands, but the one in "12.50" is a decimal
    // point.
    const Fall faelle[] = {
        {{{"Evoll", "100,00"}, {"Eerm", "50,00"}}, "0;19;3,5;0;150;172,5;172,5;0"},
        {{{"Ed3", "0,05"}}, "0;0;0;0,01;0,05;0,06;0,06;0"},
        {{{"Ed3", "-0,05"}}, "0;0;0;-0,01;-0,05;-0,06;-0,06;0"},
        {{{"Evoll", "2,50"}}, "0;0,48;0;0;2,5;2,98;2,98;0"},
        {{{"Evoll", "1.234,56"}}, "0;234,57;0;0;1234,56;1469,13;1469,13;0"},
        {{{"Evoll", "12,345"}}, "0;2,35;0;0;12,35;14,7;14,7;0"},
        {{{"Efrei", "20,00"}}, "0;0;0;0;20;20;20;0"},
        {{{"Evoll", "12.50"}}, "0;2,38;0;0;12,5;14,88;14,88;0"},
    };
    // All cases book into the same database, so each one finds its row by the next number after
    // 5000. If one booking fails, the cases after it look for the wrong numbers too.
    int nummer = 5000;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.erwartet);
        Buchen(fall.betraege);
        ++nummer;
        EXPECT_EQ(Werte("SELECT Ust0, Ust1, Ust2, Ust3, GesNetto, GesBrutto, Offen, Steuer0 FROM Dokumente WHERE "
                        "Nummer = " +
                        std::to_string(nummer)),
                  fall.erwartet);
    }
}

TEST_F(EingangTest, StoresTheSupplierKindAndNumberAndReloadsTheCard) {
    Buchen({{"Evoll", "100"}, {"Eerm", "50"}});
    // Only the number, the kind and two nets were typed. The supplier's name and terms, the tax
    // rates and the three dates have to be filled in by the booking itself.
    EXPECT_EQ(Werte("SELECT Nummer, DokArt, KopfFeld1, Kundennummer, Kurzbez, Skonto, SkontoTage, NettoTage, "
                    "Steuer1, Steuer2, Steuer3, Datum, Leistungsdatum, Druckdatum FROM Dokumente"),
              "5001;S;RE-4711-A;70001;Meier GmbH;2;10;30;19;7;10;30.11.2026;30.11.2026;30.11.2026");
    EXPECT_EQ(Zaehler(), "5001");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Positionen"), "0");
    // The card's document list shows the new one.
    EXPECT_TRUE(karte_->DOCTable.Locate("Nummer", db::TVariant(5001), {}));

    Buchen({}, "Gutschrift", "GS-12");
    // Only the exact text "Rechnung" gave kind S above. In lower case or with a trailing blank it
    // is stored as T, just like "Gutschrift". These three bookings have no nets at all and are
    // stored all the same.
    Buchen({}, "rechnung");
    Buchen({}, "Rechnung ");
    EXPECT_EQ(Werte("SELECT Nummer, DokArt FROM Dokumente WHERE Nummer > 5001 ORDER BY Nummer"),
              "5002;T|5003;T|5004;T");
    EXPECT_EQ(Zaehler(), "5004");
}

// A net that is no number is refused by its tax's name: nothing is booked
// until it is mended.
TEST_F(EingangTest, ANetThatIsNoNumberKeepsTheDialog) {
    Erfassen([&](QDialog& d) {
        SetText(d, "ENr", "RE-1");
        SetText(d, "Evoll", "1.2.3");
        // Expected before the click, since the message is shown and answered inside it. The text
        // starts with the tax name belonging to the edit, not with the edit's own name.
        messages_.Expect("Fehler...", "voller Satz: '1.2.3' ist keine Zahl.");
        Click(d, "SBBuchen");
        messages_.Verify();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente"), "0");
        // The same dialog goes on after the correction. A dot before three digits groups
        // thousands, so this is 1000 and not 1.
        SetText(d, "Evoll", "1.000");
        Click(d, "SBBuchen");
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(Werte("SELECT GesNetto FROM Dokumente"), "1000");
}

TEST_F(EingangTest, NumbersAlreadyHeldAreSkipped) {
    // Supplier invoices and credit notes (S and T) share one range of numbers, even across
    // suppliers, so this T document blocks 5001. The R document with 5002 is of another range and
    // blocks nothing, so the new invoice gets 5002 and the counter follows to 5002.
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer) VALUES (5001, 'T', '70002')");
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer) VALUES (5002, 'R', '10001')");
    Buchen({{"Evoll", "1"}});
    EXPECT_EQ(Werte("SELECT Nummer FROM Dokumente WHERE DokArt = 'S'"), "5002");
    EXPECT_EQ(Zaehler(), "5002");
}

TEST_F(EingangTest, AFailedWriteStoresNothingAndKeepsTheCounter) {
    // The hook runs after the row is written and before the counter is. Throwing here shows that
    // the row is taken back again and does not stay without its counter.
    accounting::EingangsrechnungHaken = [] { throw std::runtime_error("Datenträger voll"); };
    messages_.Expect("Fehler ...", "Fehler beim Speichern. Nummernkreis -Eingangsrechnung- kontrollieren!");
    Buchen({{"Evoll", "100"}});
    messages_.Verify();
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente"), "0");
    EXPECT_EQ(Zaehler(), "5000");
    accounting::EingangsrechnungHaken = nullptr;
    Buchen({{"Evoll", "100"}});
    // The failed attempt used up no number: the next booking gets 5001.
    EXPECT_EQ(Werte("SELECT Nummer FROM Dokumente"), "5001");
}

TEST(EingangBetraege, TaxIsRoundedOnceHalfAwayFromZero) {
    struct Fall {
        const char* netto;
        const char* satz;
        const char* ust;
    };
    // 10 percent of 0,0495 is 0,00495 and has to give 0. Rounding to four places first would make
    // it 0,0050 and then 0,01, which is the double rounding this case catches.
    const Fall faelle[] = {{"0,05", "10", "0,01"},   {"-0,05", "10", "-0,01"}, {"2,50", "19", "0,48"},
                           {"0,0495", "10", "0"},    {"1234,56", "19", "234,57"},
                           {"99999999,99", "19", "18999999,9981"}};
    for (const Fall& f : faelle) {
        const Currency ust = accounting::SteuerBetrag(Currency::Parse(f.netto), Currency::Parse(f.satz));
        // The expected value is rounded as well, because the last case lists its exact product:
        // 18999999,9981 becomes 19000000.
        EXPECT_EQ(ust.ToString(), rtl::RoundCurrency(Currency::Parse(f.ust), 2).ToString()) << f.netto;
    }
}

// ---- Between processes ----------------------------------------------------------

// One workstation capturing EINGANG_ANZAHL invoices in EINGANG_ORDNER;
// EINGANG_LANGSAM > 0 waits that many ms between the row and the counter.
TEST(EingangProzess, DISABLED_Erfasser) {
    // The DISABLED_ prefix keeps this out of ordinary runs. Starten runs it by name in a second
    // process of the same test program.
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("EINGANG_ORDNER"), false);
    const int langsam = Umgebung("EINGANG_LANGSAM", 0);
    if (langsam > 0) {
        accounting::EingangsrechnungHaken = [langsam] {
            std::this_thread::sleep_for(std::chrono::milliseconds(langsam));
        };
    }
    accounting::TEingangsbeleg beleg;
    beleg.Lieferant = 70001;
    beleg.Kurzbez = "Meier GmbH";
    beleg.Netto[1] = Currency::FromInt(100);
    // Printed after connecting and before the first save. The kill test waits for this line, so
    // the start of the process is not part of what it interrupts.
    Melden("los");
    const int anzahl = Umgebung("EINGANG_ANZAHL", 1);
    // The same document is saved again and again, and each save draws a number of its own.
    for (int i = 0; i < anzahl; ++i) accounting::EingangsrechnungSpeichern(h.Datenbank, beleg);
    Melden("fertig");
}

class EingangProzessTest : public testsupport::EingangClientTest {
protected:
    // The parent lets go of the database before helpers work on it, closing the queries first and
    // then the connection they use.
    void Trennen() {
        h_.qreadonly.Close();
        h_.TmpQuery.Close();
        h_.Datenbank.Close();
    }
    std::unique_ptr<testsupport::ChildProcess> Starten(int anzahl, int langsam) {
        // The helper inherits the environment, so the settings have to be in place before it is
        // started.
        setenv("EINGANG_ORDNER", dir_.path().c_str(), 1);
        setenv("EINGANG_ANZAHL", std::to_string(anzahl).c_str(), 1);
        setenv("EINGANG_LANGSAM", std::to_string(langsam).c_str(), 1);
        return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                        "EingangProzess.DISABLED_Erfasser");
    }
};

// BELVORA_CRASH_ROUNDS kills (4 in the suite) at moments drawn from
// BELVORA_FUZZ_SEED: the documents are always exactly the numbers up to the
// counter.
TEST_F(EingangProzessTest, KilledAtAnyMomentDocumentAndCounterBothOrNeither) {
    Trennen();
    testsupport::SeededKillRounds(
        0, 2500, [&] { return Starten(200, 10); }, "los",
        [&](int runde) {
            h_.Datenbank.Open();
            // Nothing here resets the database between rounds, so the counter goes on from where
            // the last round left it.
            const int zaehler = std::stoi(Zaehler());
            const rtl::AnsiString stand = Werte("SELECT COUNT(*), MIN(Nummer), MAX(Nummer) FROM Dokumente");
            if (zaehler == 5000) {
                // Without rows, MIN and MAX are null and print as empty text.
                EXPECT_EQ(stand, "0;;") << stand;
            } else {
                // With the counter at 5037 this expects "37;5001;5037". A row that survived
                // without its counter would give "38;5001;5038" instead.
                EXPECT_EQ(stand, std::to_string(zaehler - 5000) + ";5001;" + std::to_string(zaehler));
            }
            std::printf("round %d: counter %d\n", runde, zaehler);
            Trennen();
        });
}

TEST_F(EingangProzessTest, TwoWorkstationsDrawDistinctNumbers) {
    Trennen();
    // Both helpers are started before either is waited for, so that their bookings overlap.
    auto a = Starten(100, 0);
    auto b = Starten(100, 0);
    EXPECT_EQ(a->ReadLineUntil("fertig", 120000), "fertig");
    EXPECT_EQ(b->ReadLineUntil("fertig", 120000), "fertig");
    EXPECT_EQ(a->Wait(), 0);
    EXPECT_EQ(b->Wait(), 0);
    h_.Datenbank.Open();
    std::stringstream nummern(std::string(Werte("SELECT Nummer FROM Dokumente")));
    std::set<int> verschieden;
    int zeilen = 0;
    // Werte separates rows with '|'. The set drops duplicates while zeilen counts every row, so a
    // number given out twice shows as a difference between the two.
    for (std::string n; std::getline(nummern, n, '|'); ++zeilen) verschieden.insert(std::stoi(n));
    EXPECT_EQ(zeilen, 200);
    // An ASSERT, because the lines below dereference the ends of the set. 200 distinct numbers
    // from 5001 to 5200 also leave no room for a gap.
    ASSERT_EQ(verschieden.size(), 200u);
    EXPECT_EQ(*verschieden.begin(), 5001);
    EXPECT_EQ(*verschieden.rbegin(), 5200);
    EXPECT_EQ(Zaehler(), "5200");
}

}  // namespace
