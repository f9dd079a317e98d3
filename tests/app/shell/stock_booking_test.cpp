// Booking a printed invoice or delivery note out of stock and raising the
// dunning levels of a printed dunning letter, on a fresh client.

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <stdexcept>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/message_form.h"
#include "app/shell/stock_booking.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using shell::TPositionGrid;
using shell::TLagerbuchung;
using testsupport::ScriptedMessages;

// Each test fills a TLagerbuchung by hand, scripts the message boxes it expects together with
// their answers, calls shell::Lagerbuchung and compares the tables, read back as text, with the
// expected rows. DokArt and the Bestandsfuehrung setting decide whether stock is asked about; 'M'
// leads to the dunning question instead. The LagerbuchungSchreibt hook lets a test throw at a
// chosen write, to show that a booking takes effect as a whole or leaves the earlier state. Hook
// and current date live outside the fixture, so both are reset after each test.
const std::string kVerbucht(
    rtl::AnsiString("Rechnung/Lieferschein bereits verbucht! Löschen und erneut verbuchen?"_ansi));
const std::string kMahnfrage(rtl::AnsiString("Druck in Ordnung?\r\nMahnstufe jetzt erhöhen?"_ansi));

// A grid row: position number, quantity, article number, kind.
TPositionGrid::Row Zeile(const char* pos, const char* menge, const char* artikel, const char* art) {
    TPositionGrid::Row z;
    z[shell::kSpPosNr] = pos;
    z[shell::kSpMenge] = menge;
    z[shell::kSpArtNr] = artikel;
    z[shell::kSpPosArt] = art;
    return z;
}

// The row count is set first, as the rows are then filled by index, starting at 0.
TPositionGrid Grid(std::initializer_list<TPositionGrid::Row> zeilen) {
    TPositionGrid g;
    g.SetRowCount(static_cast<int>(zeilen.size()));
    int r = 0;
    for (const auto& z : zeilen) g.Zeile(r++) = z;
    return g;
}

// The question names the article numbers in quotes as they read, so 4'11 appears with its single
// apostrophe and not doubled as in SQL.
std::string Frage(const char* liste) {
    return std::string("Soll das Material:\r\n(") + liste + ")\r\njetzt ausgebucht werden?";
}

// Gives each test a client with three articles: 4711 and 4'11 keep stock, 0815 does not. The tests
// compare whole tables as text, so the starting stock set here is part of their expected values.
class StockBookingTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClientVerbinden(h_, dir_.path());
        // A fixed day makes the date of a booking predictable: it must read 02.03.2026 in the
        // movements and as the last dunning date.
        shell::SetToday(rtl::EncodeDate(2026, 3, 2));
        Sql("INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('4711', 10, TRUE)");
        // The doubled apostrophe is SQL's escape, the stored number is 4'11. Such a number breaks
        // a booking that puts it into a statement unescaped.
        Sql("INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('4''11', 5, TRUE)");
        // Bestandfuehren is FALSE here, so this stock has to stay 3 even when the document sells
        // the article.
        Sql("INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('0815', 3, FALSE)");
    }
    void TearDown() override {
        // The tests' hooks capture local variables by reference; one left installed would reach
        // into a finished test at the next booking.
        shell::LagerbuchungSchreibt = nullptr;
        shell::SetToday(0);
    }

    void Sql(std::string_view sql) { testsupport::Ausfuehren(h_, sql); }
    // Has to run before Lagerbuchung, as the setting decides which kind of document is booked out
    // of stock.
    void Fuehrung(const char* art) {
        Sql(rtl::AnsiString("UPDATE Globals SET Bestandsfuehrung='") + art + "'");
    }

    // Each article's stock, "Nummer=Bestand" joined by "|".
    rtl::AnsiString Bestaende() { return Liste("SELECT Nummer, Bestand FROM Artikel ORDER BY Nummer"); }
    // Fields are joined by ";" and rows by "|". Sorting by article number keeps the text
    // independent of the booking order; 4'11 comes before 4711, since the apostrophe sorts before
    // the digit 7.
    rtl::AnsiString Bewegungen() {
        return Liste("SELECT ArtikelNr, Buchungsart, Belegnummer, Buchungstext, Menge, Datum "
                     "FROM Lagerbewegungen ORDER BY ArtikelNr");
    }
    rtl::AnsiString Liste(const char* sql) { return testsupport::Zeilen(h_, sql); }

    // Four positions cover the cases of a booking: 2,5 pieces of 4711 with a decimal comma, one
    // 0815 without stock keeping, a row of kind FT without an article, and one 4'11. The number
    // 1042 is the same in each call, so a second booking meets the movements of the first.
    TLagerbuchung Rechnung(char art = 'R') {
        TLagerbuchung d;
        d.DokArt = art;
        d.ReNr = "1042";
        d.SpeicherNummer = "1042";
        d.Zeilen = Grid({Zeile("1", "2,5", "4711", "MA"), Zeile("2", "1", "0815", "MA"),
                         Zeile("3", "", "", "FT"), Zeile("4", "1", "4'11", "MA")});
        return d;
    }

    // Members are destroyed in reverse order, so the main form goes before the folder its database
    // lies in.
    testsupport::TempDir dir_;
    shell::TFormHaupt h_;
};

// Stock before and after one booking of Rechnung(): 4711 goes from 10 to 10 - 2,5 = 7,5 and 4'11
// from 5 to 4, while 0815 stays at 3.
const char* const kVorher = "0815;3|4'11;5|4711;10";
const char* const kNachher = "0815;3|4'11;4|4711;7,5";

// Runs setting and document kind against each other. The cases without a question must leave both
// the movements and the stock alone.
TEST_F(StockBookingTest, BooksStockedArticlesByTheSettingsKind) {
    struct Fall {
        const char* fuehrung;
        char art;
        bool gefragt;
        const char* bewegungen;
    };
    // Booking needs the setting to name the document's own kind: "Rechnung" with 'R' or
    // "Lieferschein" with 'L'. Crossed pairs, "keine" and kind 'G' book nothing. The kind also
    // shows in the movement, as AR or AL and in its text.
    const Fall faelle[] = {
        {"Rechnung", 'R', true,
         "4'11;AR;1042;Lagerabgang aus Rechnung: 1042;1;02.03.2026|"
         "4711;AR;1042;Lagerabgang aus Rechnung: 1042;2,5;02.03.2026"},
        {"Lieferschein", 'L', true,
         "4'11;AL;1042;Lagerabgang aus Lieferschein: 1042;1;02.03.2026|"
         "4711;AL;1042;Lagerabgang aus Lieferschein: 1042;2,5;02.03.2026"},
        {"Rechnung", 'L', false, ""},
        {"Lieferschein", 'R', false, ""},
        {"keine", 'R', false, ""},
        {"Rechnung", 'G', false, ""},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.fuehrung) + " " + f.art);
        // Every case has to start from kVorher with no movement for 1042, or an earlier case's
        // booking would count as a repeat and bring up the second question.
        Sql("DELETE FROM Lagerbewegungen");
        Sql("UPDATE Artikel SET Bestand=10 WHERE Nummer='4711'");
        Sql("UPDATE Artikel SET Bestand=5 WHERE Nummer='4''11'");
        Fuehrung(f.fuehrung);
        ScriptedMessages messages;
        // The list also names 0815, though only the other two are booked; the row without an
        // article is left out.
        if (f.gefragt) messages.Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrYes);
        shell::Lagerbuchung(h_, Rechnung(f.art));
        messages.Verify();
        EXPECT_EQ(Bewegungen(), f.bewegungen);
        EXPECT_EQ(Bestaende(), f.gefragt ? kNachher : kVorher);
    }
    shell::TFMeldung& meldung = h_.Formular<shell::TFMeldung>();
    EXPECT_TRUE(meldung.isVisible()) << "closes itself after two seconds";
    // Two of the cases booked, yet the memo holds the lines of a single run, so each booking
    // starts the log anew. It follows the order of the grid, 4711 before 4'11, and has no line for
    // 0815.
    EXPECT_EQ(meldung.Memo1().toPlainText(),
              QStringLiteral("Beginn Lagerbuchung -->\nBuche Artikel: 4711\nBuche Artikel: 4'11\n"
                             "Ende Lagerbuchung -->"));
}

// Covers two ways to book nothing: no position qualifies, so no question comes, or the user
// answers no.
TEST_F(StockBookingTest, NoQuestionWithoutStockedArticlesAndNoBookingOnNo) {
    Fuehrung("Rechnung");
    TLagerbuchung d = Rechnung();
    // One article keeps no stock and the other is not in Artikel at all; neither is enough to
    // raise the question.
    d.Zeilen = Grid({Zeile("1", "1", "0815", "MA"), Zeile("2", "1", "fehlt", "MA")});
    shell::Lagerbuchung(h_, d);
    ScriptedMessages messages;
    messages.Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrNo);
    shell::Lagerbuchung(h_, Rechnung());
    messages.Verify();
    EXPECT_EQ(Bewegungen(), "");
    EXPECT_EQ(Bestaende(), kVorher);
}

// Yes gives the first booking back before booking again, so 4711 runs 10, 7,5, 10, 7,5; no leaves
// the first booking alone. Both answers therefore end in the same stock and two movements. A
// repeat that skipped the giving back would end at 5 with four movements.
TEST_F(StockBookingTest, PrintedTwiceRebooksOnlyWhenAskedTo) {
    Fuehrung("Rechnung");
    for (int antwort : {ui::mrYes, ui::mrNo}) {
        SCOPED_TRACE(antwort);
        Sql("DELETE FROM Lagerbewegungen");
        Sql("UPDATE Artikel SET Bestand=10 WHERE Nummer='4711'");
        Sql("UPDATE Artikel SET Bestand=5 WHERE Nummer='4''11'");
        ScriptedMessages messages;
        // The second call asks the material question again and only after its yes the one about
        // the earlier booking.
        messages.Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrYes)
            .Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrYes)
            .Expect("Frage ...", kVerbucht, antwort);
        shell::Lagerbuchung(h_, Rechnung());
        shell::Lagerbuchung(h_, Rechnung());
        messages.Verify();
        EXPECT_EQ(Bestaende(), kNachher);
        EXPECT_EQ(Liste("SELECT COUNT(*) FROM Lagerbewegungen"), "2");
    }
}

// The hook's exception must not leave Lagerbuchung: it ends in the error message, and the writes
// already made are undone.
TEST_F(StockBookingTest, AFailingWriteLeavesStockAndMovementsAsBefore) {
    Fuehrung("Rechnung");
    // Fails at the first stock update, at the last movement, and while
    // giving back an earlier booking.
    for (int bei : {1, 4}) {
        SCOPED_TRACE(bei);
        // The count starts anew in each round. With bei = 4 three writes have passed before the
        // failure, and all of them have to be taken back to reach kVorher again.
        int schreibt = 0;
        shell::LagerbuchungSchreibt = [&](const char*) {
            if (++schreibt == bei) throw std::runtime_error("Platte voll");
        };
        ScriptedMessages messages;
        messages.Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrYes)
            .Expect("Fehler ...", "Fehler bei der Lagerbuchung!");
        shell::Lagerbuchung(h_, Rechnung());
        messages.Verify();
        EXPECT_EQ(Bestaende(), kVorher);
        EXPECT_EQ(Bewegungen(), "");
    }
    // The first booking here must succeed, and the loop's hook still refers to variables that
    // ended with their round.
    shell::LagerbuchungSchreibt = nullptr;
    ScriptedMessages messages;
    messages.Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrYes);
    shell::Lagerbuchung(h_, Rechnung());
    // Kept for comparison: when the repeat fails while giving back, exactly these movements have
    // to be there again, not an empty table.
    const rtl::AnsiString gebucht = Bewegungen();
    // Counting begins after the first booking, so the third write belongs to the repeat.
    int schreibt = 0;
    shell::LagerbuchungSchreibt = [&](const char*) {
        if (++schreibt == 3) throw std::runtime_error("Platte voll");
    };
    messages.Expect("Frage ...", Frage("'4711','0815','4'11'"), ui::mrYes)
        .Expect("Frage ...", kVerbucht, ui::mrYes)
        .Expect("Fehler ...", "Fehler bei der Lagerbuchung!");
    shell::Lagerbuchung(h_, Rechnung());
    messages.Verify();
    EXPECT_EQ(Bestaende(), kNachher);
    EXPECT_EQ(Bewegungen(), gebucht);
}

// Adds four invoices at dunning level 1 and a letter to customer 10001. Hook and date are reset by
// the inherited TearDown.
class DunningLevelTest : public StockBookingTest {
protected:
    void SetUp() override {
        // Has to come first: it connects the client that the inserts below write to.
        StockBookingTest::SetUp();
        for (int nr : {1042, 1043, 1044, 1045}) {
            Sql("INSERT INTO Dokumente (Nummer, DokArt, Mahnstufe, Lieferort) VALUES (" +
                std::to_string(nr) + ", 'R', 1, 0)");
        }
        d_.DokArt = 'M';
        d_.MahnKundennummer = "10001";
        // Each row holds mark, customer and invoice. Only 1042 and 1045 are both marked and of
        // customer 10001; 1043 belongs to another customer and 1044 has no mark.
        d_.MahnZeilen = {{" x", "10001", "1042"},
                         {" x", "10002", "1043"},
                         {"", "10001", "1044"},
                         {" x", "10001", "1045"}};
    }
    // An invoice never dunned has no date, so its row ends in the bare ";" as in "1044;1;".
    rtl::AnsiString Stufen() {
        return Liste("SELECT Nummer, Mahnstufe, LetzteMahnung FROM Dokumente ORDER BY Nummer");
    }
    TLagerbuchung d_;
};

// Goes through no, a failure and yes on the same data. As the first two must change nothing, the
// final yes still starts from level 1.
TEST_F(DunningLevelTest, RaisesTheMarkedInvoicesOfTheLettersCustomerAtOnce) {
    ScriptedMessages messages;
    messages.Expect("Frage ...", kMahnfrage, ui::mrNo);
    shell::Lagerbuchung(h_, d_);
    EXPECT_EQ(Stufen(), "1042;1;|1043;1;|1044;1;|1045;1;");

    int schreibt = 0;
    shell::LagerbuchungSchreibt = [&](const char*) {
        // Two invoices are to be raised, so a failure at the second write comes after a first one
        // has passed; that one must fall back to level 1 too.
        if (++schreibt == 2) throw std::runtime_error("gesperrt");
    };
    messages.Expect("Frage ...", kMahnfrage, ui::mrYes)
        .Expect("Fehler ...", rtl::AnsiString("Fehler beim Erhöhen der Mahnstufe!"_ansi));
    shell::Lagerbuchung(h_, d_);
    EXPECT_EQ(Stufen(), "1042;1;|1043;1;|1044;1;|1045;1;");

    shell::LagerbuchungSchreibt = nullptr;
    messages.Expect("Frage ...", kMahnfrage, ui::mrYes);
    shell::Lagerbuchung(h_, d_);
    messages.Verify();
    // The two chosen invoices go from 1 to 2 and get today's date, the others keep level and empty
    // date.
    EXPECT_EQ(Stufen(), "1042;2;02.03.2026|1043;1;|1044;1;|1045;2;02.03.2026");
}

}  // namespace
