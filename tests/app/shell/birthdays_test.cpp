/*
 * Checks two things that share no state: which contacts the birthday query returns for a given day
 * and lead time, and whether the main form switches all texts to German. The first test builds a
 * real client database in a temporary folder, fills in three contacts and runs the generated SQL
 * for one case after another, comparing the names in the order the query delivers them. The second
 * needs no database, since constructing the form is what sets the formats that the following calls
 * use.
 */
#include "app/shell/birthdays.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include <string>
#include <vector>

#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_format.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rtl::literals;

// The birthday window run on a client with two contacts: 02.01.1980 and
// 29.02.1980.
TEST(Geburtstage, TheWindowRunsOverTheTurnOfTheYearAndTakes29FebruaryIn) {
    testsupport::TempDir dir;
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Geburtstage");
    db.SetLocation(dir.path().string());
    db.SetPrivateDir(dir.path().string());
    db.Open();
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Geburtstage");
    auto run = [&](const std::string& sql) {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        q.ExecSQL();
    };
    for (const char* table : {"Kunden", "Ansprechpartner"}) {
        run(shell::CreateTableStatement(*shell::ClientTable(table)));
    }
    run("INSERT INTO Kunden (Nummer, Name1) VALUES ('1', 'Kunde')");
    run("INSERT INTO Ansprechpartner (Art, Nummer, Name, GebDatum) VALUES ('D', '1', 'Januar', "
        "'02.01.1980')");
    run("INSERT INTO Ansprechpartner (Art, Nummer, Name, GebDatum) VALUES ('D', '1', 'Schalttag', "
        "'29.02.1980')");
    // This contact has the same birthday as "Januar" but another Art, so it would turn up in the
    // January cases if the query stopped filtering by Art.
    run("INSERT INTO Ansprechpartner (Art, Nummer, Name, GebDatum) VALUES ('L', '1', 'Lieferant', "
        "'02.01.1980')");

    struct Fall {
        int year, month, day, vorlauf;
        std::vector<std::string> names;
    };
    // From 30.12.2026 five days reach 04.01.2027, past the turn of the year. In 2027, which has no
    // 29 February, that birthday already counts on the 28th. A lead of -3 still finds the day
    // itself, and 400 days list each contact only once.
    for (const Fall& f : {Fall{2026, 12, 30, 5, {"Januar"}},
                          Fall{2027, 2, 25, 5, {"Schalttag"}},
                          Fall{2027, 2, 28, 0, {"Schalttag"}},
                          Fall{2028, 3, 1, 0, {}},
                          Fall{2028, 2, 29, 0, {"Schalttag"}},
                          Fall{2027, 1, 2, -3, {"Januar"}},
                          Fall{2027, 7, 1, 400, {"Januar", "Schalttag"}}}) {
        SCOPED_TRACE(std::to_string(f.day) + "." + std::to_string(f.month) + "." +
                     std::to_string(f.year) + " n=" + std::to_string(f.vorlauf));
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(shell::GeburtstagsSql(rtl::EncodeDate(f.year, f.month, f.day), f.vorlauf));
        q.Open();
        std::vector<std::string> names;
        for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName("Name")->AsString());
        EXPECT_EQ(names, f.names);
    }
    q.Close();
    db.Close();
}

// The main form installs the German settings whatever the system's locale
// (this suite runs with LANG=en_US.UTF-8).
TEST(Gebietsschema, TextsAreGermanWhateverTheSystemSays) {
    shell::TFormHaupt haupt;
    EXPECT_EQ(rtl::Currency::FromDouble(1234.56).FormatMoney(), "1.234,56 \x80");
    EXPECT_EQ(rtl::Currency::FromDouble(-1234.56).FormatMoney(), "-1.234,56 \x80");
    const rtl::TDateTime day = rtl::EncodeDate(2026, 12, 13) + rtl::EncodeTime(9, 5, 0, 0);
    EXPECT_EQ(rtl::DateToStr(day), "13.12.2026");
    EXPECT_EQ(rtl::FormatDateTime("dddd, d. mmmm yyyy", day), "Sonntag, 13. Dezember 2026");
    EXPECT_EQ(rtl::FormatDateTime("hh:nn", day), "09:05");
    // Qt formats by its own default locale, so it is checked apart from the rtl functions; its
    // dayName counts from Monday as 1, which makes 7 Sunday.
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 2).toStdString(), "1.234,50");
    EXPECT_EQ(QLocale().dayName(7).toStdString(), "Sonntag");
}

}  // namespace
