// "Kassenbuch" at two workstations on one client folder, each a process of
// its own (the other is this test program started again, running a
// disabled helper test that takes its commands line by line): both type
// lines into the same month; the second save is refused, and the lines
// typed there stay in its window with the month as the other saved it, to
// be saved beside the other's lines, never over them.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/accounting/kasse_form.h"
#include "tests/app/accounting/kasse_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "ui_TFKasse.h"

namespace {

using accounting::TFKasse;
using testsupport::Melden;

constexpr const char* kOrdner = "KASSE_ARBEITSPLATZ_ORDNER";
const char* const kAchtung = "Achtung...";
const char* const kFrage = "Daten noch nicht gespeichert.\r\nSoll der aktuelle Monat jetzt gespeichert werden.";
const char* const kGeaendert =
    "Der Monat wurde inzwischen an einem anderen Arbeitsplatz ge\xE4ndert.\r\nBitte den Monat neu laden.";

TFKasse& Oeffnen(shell::TFormHaupt& h) {
    TFKasse& f = h.Formular<TFKasse>();
    f.resize(1140, 560);
    f.show();
    return f;
}

// A line typed at the grid's end as the keyboard does it: Down on a line
// with a day adds one, each cell opened with F2, typed and left with Enter.
void ZeileTippen(TFKasse& f, const std::vector<std::string>& zellen) {
    QTableWidget& g = *f.Controls().Positionen;
    g.setFocus();
    g.setCurrentCell(g.rowCount() - 1, 0);
    const QTableWidgetItem* tag = g.item(g.rowCount() - 1, 0);
    if (tag != nullptr && !tag->text().isEmpty()) QTest::keyClick(&g, Qt::Key_Down);
    for (const std::string& text : zellen) {
        QTest::keyClick(&g, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : g.findChildren<QLineEdit*>()) {
            if (e->isVisible()) editor = e;
        }
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Return);
    }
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

// The other workstation on the client KASSE_ARBEITSPLATZ_ORDNER, today
// 13.12.2026: "oeffnen" opens the cash book on December ("offen"), "zeile
// <tag> <beleg> <betrag> <text>" types a line ("getippt"), "schliessen"
// closes it, saving ("geschlossen").
TEST(KasseArbeitsplatz, DISABLED_Befehle) {
    shell::TFormHaupt h;
    shell::SetToday(rtl::EncodeDate(2026, 12, 13));
    testsupport::ClientVerbinden(h, std::getenv(kOrdner), false);
    h.AktBenutzer = "Admin";
    h.IstAdmin = true;
    h.Rechte = rtl::AnsiString(80, 'J');
    AllesJa ja;
    Melden("bereit");
    for (std::string zeile; std::getline(std::cin, zeile) && !zeile.empty();) {
        std::istringstream in(zeile);
        std::string befehl, tag, beleg, betrag, text;
        in >> befehl >> tag >> beleg >> betrag >> text;
        if (befehl == "oeffnen") {
            Oeffnen(h);
            Melden("offen");
        } else if (befehl == "zeile") {
            ZeileTippen(h.Formular<TFKasse>(), {tag, beleg, "", betrag, "0", text});
            Melden("getippt");
        } else if (befehl == "schliessen") {
            h.Formular<TFKasse>().done(1);
            Melden("geschlossen");
        }
    }
}

class KasseZweiArbeitsplaetze : public testsupport::KasseClientTest {
protected:
    void SetUp() override {
        KasseClientTest::SetUp();
        setenv(kOrdner, dir_.path().c_str(), 1);
        andere_ = testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                               "KasseArbeitsplatz.DISABLED_Befehle", "bereit");
    }
    void TearDown() override {
        andere_->CloseInput();
        EXPECT_EQ(andere_->Wait(), 0);
        KasseClientTest::TearDown();
    }
    void Dort(const std::string& befehl, const std::string& antwort) {
        ASSERT_TRUE(andere_->WriteLine(befehl));
        ASSERT_EQ(andere_->ReadLineUntil(antwort, 60000), antwort) << befehl;
    }
    // Column c of every line, joined by "|".
    static std::string Spalte(TFKasse& f, int c) {
        std::string out;
        for (int r = 0; r < f.Controls().Positionen->rowCount(); ++r) {
            const QTableWidgetItem* i = f.Controls().Positionen->item(r, c);
            out += (r == 0 ? "" : "|") + (i != nullptr ? i->text().toStdString() : std::string());
        }
        return out;
    }

    std::unique_ptr<testsupport::ChildProcess> andere_;
};

TEST_F(KasseZweiArbeitsplaetze, TheLinesTypedAtTheSecondWorkstationSurviveTheRefusal) {
    Dort("oeffnen", "offen");
    TFKasse& f = Oeffnen(h_);
    Dort("zeile 5 7 100 A-Zeile", "getippt");
    Dort("schliessen", "geschlossen");
    EXPECT_EQ(Monat(2026, 12), "5;7;;100");

    ZeileTippen(f, {"6", "7", "", "200", "0", "B-Zeile"});
    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    messages_.Expect(kAchtung, kGeaendert);
    f.done(1);
    messages_.Verify();
    // Nothing written over the other's line; the window stays with the
    // month as stored and the line typed here, not saved.
    EXPECT_EQ(Monat(2026, 12), "5;7;;100");
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(Spalte(f, 5), "A-Zeile|B-Zeile");
    EXPECT_EQ(Spalte(f, 3), "100,00|200,00");
    EXPECT_FALSE(f.KasseGespeichert);
    EXPECT_EQ(f.Controls().LEnd->text(), QStringLiteral("1.680,00"));
    Bild(f, "TFKasse-zwei-Arbeitsplaetze");

    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    f.done(1);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Monat(2026, 12), "5;7;;100|6;7;;200");
}

}  // namespace
