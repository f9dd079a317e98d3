// Payments at two workstations on one client folder, each a process of its
// own (the other is this test program started again, running a disabled
// helper test that takes its commands line by line): a payment booked from
// a window whose amounts another workstation changed since is asked about
// on the amounts stored, as on one workstation, and Offen never goes below
// 0 without that question; the amount typed stays after the refusal of an
// item open for editing elsewhere.

#include <QCoreApplication>
#include <QPushButton>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/accounting/op_dialog.h"
#include "app/accounting/op_verwaltung.h"
#include "app/shell/document_hold.h"
#include "platform/ui/db_grid.h"
#include "tests/app/accounting/op_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "ui_TFOPVerw.h"

namespace {

using testsupport::Child;
using testsupport::Click;
using testsupport::Melden;
using testsupport::SetText;

constexpr const char* kOrdner = "OP_ARBEITSPLATZ_ORDNER";
const std::string kEuro = "\xE2\x82\xAC";  // UTF-8, as the labels hold it

std::string Frage(const char* rest) {
    return std::string("Es verbleibt ein offener Betrag:\r\n") + rest + " \x80\r\n\r\nTrotzdem weiter?";
}

// Clicks the row of the item in the grid; false when it is not listed.
bool ZeileWaehlen(ui::TDBGrid& g, int nummer) {
    for (int r = 0; r < g.model()->rowCount(); ++r) {
        if (g.model()->index(r, 1).data().toInt() != nummer) continue;
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(r, 1)).center());
        return true;
    }
    return false;
}

// Answers every question with Yes and says it on the output.
class AllesJa : public ui::IMessageService {
public:
    AllesJa() { ui::SetMessageService(this); }
    ~AllesJa() override { ui::SetMessageService(nullptr); }
    int Show(const ui::TMessage& m) override {
        Melden(("meldung " + m.Text).c_str());
        return ui::mrYes;
    }
};

// The other workstation on the client OP_ARBEITSPLATZ_ORDNER: "buchen
// <D|K> <nummer> <betrag>" books the amount on the item through its own
// "OP - Verwaltung" (debtors' or creditors' page), every question answered
// Yes ("gebucht"); "halten <nummer>" holds the invoice as the editor does
// while the document is open ("gehalten"), "loslassen" lets it go
// ("losgelassen").
TEST(OPArbeitsplatz, DISABLED_Befehle) {
    shell::TFormHaupt h;
    shell::SetToday(rtl::EncodeDate(2026, 12, 10));
    testsupport::ClientVerbinden(h, std::getenv(kOrdner), false);
    h.AktBenutzer = "Admin";
    h.IstAdmin = true;
    h.Rechte = rtl::AnsiString(80, 'J');
    AllesJa ja;
    shell::TDokumentHalter halter(h.Datenbank);
    Melden("bereit");
    for (std::string zeile; std::getline(std::cin, zeile) && !zeile.empty();) {
        std::istringstream in(zeile);
        std::string befehl, seite, betrag;
        int nummer = 0;
        in >> befehl >> seite;
        if (befehl == "buchen") {
            in >> nummer >> betrag;
            const bool kunde = seite == "D";
            accounting::TFOPVerw& v = h.Formular<accounting::TFOPVerw>();
            v.resize(1180, 720);
            v.show();
            v.Controls().PageControl1->setCurrentIndex(kunde ? 0 : 1);
            ASSERT_TRUE(ZeileWaehlen(kunde ? *v.Controls().DBGrid1 : *v.Controls().DBGrid2, nummer));
            SetText(v, kunde ? "Zahlbetrag" : "Zahlbetrag2", betrag);
            Click(kunde ? *v.Controls().SBBuchen : *v.Controls().SBBuchen2);
            v.done(0);
            Melden("gebucht");
        } else if (befehl == "halten") {
            dac::TZadQuery q(nullptr);
            q.SetDatabaseName(h.Datenbank.DatabaseName());
            q.SQL().Add("SELECT ID FROM Dokumente WHERE Nummer = " + seite + " AND DokArt = 'R'");
            q.Open();
            const int id = q.FieldByName("ID")->AsInteger();
            q.Close();
            ASSERT_EQ(halter.Halten(id), shell::THalten::Gehalten);
            Melden("gehalten");
        } else if (befehl == "loslassen") {
            halter.Loslassen();
            Melden("losgelassen");
        }
    }
}

class OPZweiArbeitsplaetze : public testsupport::OPClientTest {
protected:
    void SetUp() override {
        OPClientTest::SetUp();
        setenv(kOrdner, dir_.path().c_str(), 1);
        andere_ = testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                               "OPArbeitsplatz.DISABLED_Befehle", "bereit");
    }
    void TearDown() override {
        if (andere_ != nullptr) {
            andere_->CloseInput();
            EXPECT_EQ(andere_->Wait(), 0);
        }
        OPClientTest::TearDown();
    }
    // The other workstation does it and answers antwort.
    void Dort(const std::string& befehl, const std::string& antwort) {
        ASSERT_TRUE(andere_->WriteLine(befehl));
        ASSERT_EQ(andere_->ReadLineUntil(antwort, 60000), antwort) << befehl;
    }
    accounting::TFOPVerw& Verw() {
        accounting::TFOPVerw& v = h_.Formular<accounting::TFOPVerw>();
        v.resize(1180, 720);
        v.show();
        return v;
    }
    static std::string S(const QString& q) { return q.toStdString(); }

    std::unique_ptr<testsupport::ChildProcess> andere_;
};

// Each case: this workstation's window shows the item, the other one books
// on it, then this one books what its window shows or what is typed.
TEST_F(OPZweiArbeitsplaetze, AStalePaymentIsAskedOnTheStoredAmounts) {
    enum Fenster { Debitoren, Kreditoren, Dialog };
    struct Fall {
        const char* name;
        Fenster fenster;
        int nummer;
        char art;
        const char* dort;      // the other workstation's payment
        const char* getippt;   // typed here; nullptr: the amount shown
        const char* gefragt;   // the question here on the stale amounts; nullptr: none
        const char* jetzt;     // the question on the stored amounts; nullptr: none
        int antwort;
        const char* posten;    // the item afterwards
    };
    const Fall faelle[] = {
        {"list, No", Debitoren, 1041, 'R', "buchen D 1041 100", nullptr, nullptr, "-100,00", ui::mrNo,
         "19;100;0;10.12.2026"},
        {"list, Yes", Debitoren, 1041, 'R', "buchen D 1041 100", nullptr, nullptr, "-100,00", ui::mrYes,
         "-100;219;0;10.12.2026"},
        {"settled now", Debitoren, 1041, 'R', "buchen D 1041 100", "19", "100,00", nullptr, ui::mrYes,
         "0;119;0;10.12.2026"},
        {"creditors", Kreditoren, 7, 'S', "buchen K 7 38", nullptr, nullptr, "-38,00", ui::mrNo,
         "200;38;0;10.12.2026"},
        {"dialog", Dialog, 1041, 'R', "buchen D 1041 19", nullptr, nullptr, "-19,00", ui::mrNo,
         "100;19;0;10.12.2026"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Sql("UPDATE Dokumente SET Offen = GesBrutto, BezahltBrutto = 0, BezahltSkonto = 0, BezahltAm = NULL");
        Sql("DELETE FROM Journal");
        const bool kreditor = f.fenster == Kreditoren;
        const char* zahlbetrag = kreditor ? "Zahlbetrag2" : "Zahlbetrag";
        QWidget* fenster = nullptr;
        QPushButton* buchen = nullptr;
        if (f.fenster == Dialog) {
            accounting::TFOPBearbeiten& d = h_.Formular<accounting::TFOPBearbeiten>();
            d.Posten = &Posten(f.nummer, f.art);
            d.show();
            fenster = &d;
            buchen = &Child<QPushButton>(d, "BBuchen");
        } else {
            accounting::TFOPVerw& v = Verw();
            v.Controls().PageControl1->setCurrentIndex(kreditor ? 1 : 0);
            ASSERT_TRUE(ZeileWaehlen(kreditor ? *v.Controls().DBGrid2 : *v.Controls().DBGrid1, f.nummer));
            fenster = &v;
            buchen = kreditor ? v.Controls().SBBuchen2 : v.Controls().SBBuchen;
        }
        Dort(f.dort, "gebucht");
        if (f.getippt != nullptr) SetText(*fenster, zahlbetrag, f.getippt);
        if (f.gefragt != nullptr) messages_.Expect("Achtung...", Frage(f.gefragt), ui::mrYes);
        if (f.jetzt != nullptr) messages_.Expect("Achtung...", Frage(f.jetzt), f.antwort);
        Click(*buchen);
        messages_.Verify();
        EXPECT_EQ(Item(f.nummer, f.art), f.posten);
        if (f.fenster == Dialog) {
            // It asked on the stored amounts and shows them.
            EXPECT_EQ(S(Text(*fenster, "LOffen")), "-19,00 " + kEuro);
            EXPECT_EQ(S(Text(*fenster, "LBez")), "138,00 " + kEuro);
        }
        if (f.fenster != Dialog && f.antwort == ui::mrNo) {
            // Read again: the window shows what is open now.
            accounting::TFOPVerw& v = Verw();
            ASSERT_TRUE(ZeileWaehlen(kreditor ? *v.Controls().DBGrid2 : *v.Controls().DBGrid1, f.nummer));
            EXPECT_EQ(S(Text(v, zahlbetrag)), kreditor ? "200,00" : "19,00");
        }
        static_cast<QDialog*>(fenster)->done(0);
    }
}

// The invoice open for editing at the other workstation: the payment typed
// here is refused and stays as typed; once the other lets it go, the next
// "Buchen" books it, asked about as before.
TEST_F(OPZweiArbeitsplaetze, TheTypedAmountStaysAfterTheRefusalOfAnItemOpenElsewhere) {
    Dort("halten 1041", "gehalten");
    accounting::TFOPVerw& v = Verw();
    ASSERT_TRUE(ZeileWaehlen(*v.Controls().DBGrid1, 1041));
    QLineEdit& zahlbetrag = *v.Controls().Zahlbetrag;
    SetText(v, "Zahlbetrag", "100");
    messages_.Expect("Achtung...", Frage("19,00"), ui::mrYes);
    messages_.Expect("Fehler...", shell::AnderswoBearbeitetBuchenMeldung());
    Click(*v.Controls().SBBuchen);
    messages_.Verify();
    EXPECT_EQ(S(zahlbetrag.text()), "100,00");
    EXPECT_EQ(S(Text(v, "LOffen")), "19,00 " + kEuro);
    EXPECT_EQ(Item(1041, 'R'), "119;0;0;");

    Dort("loslassen", "losgelassen");
    messages_.Expect("Achtung...", Frage("19,00"), ui::mrYes);
    Click(*v.Controls().SBBuchen);
    EXPECT_EQ(Item(1041, 'R'), "19;100;0;10.12.2026");
    EXPECT_EQ(Journal(), "ZE;ZE zu Rechnung: 1041;1041;R;10.12.2026;100;0");
    v.done(0);
}

}  // namespace
