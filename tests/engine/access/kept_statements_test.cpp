// Prepared statements kept between uses (TZadQuery::KeepPrepared): every
// use rebinds its parameters; two callers of one text never share a
// statement; a structure change, a rollback, closing the tables and the
// disconnect free the kept ones; a failed run is not kept; the cache keeps
// the most recently used up to its capacity.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/statement_list.h"
#include "engine/access/zad_query.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace db;

// How often each text was prepared since the counter was set up.
std::map<std::u16string, int>* g_prepared = nullptr;
std::map<int16_t, std::u16string> g_texts;

int16_t RecordSql(int16_t statement, const char16_t* sql) {
    g_texts[statement] = sql;
    return zad::ZadSetSql(statement, sql);
}

int16_t CountPrepare(int16_t statement, int16_t mode) {
    if (g_prepared != nullptr) ++(*g_prepared)[g_texts[statement]];
    return zad::ZadPrepare(statement, mode);
}

class KeptStatementTest : public ComponentTest {
protected:
    KeptStatementTest() {
        Sql({u"CREATE TABLE Posten LEVEL 5 (Nummer INTEGER, Art VARCHAR(1), Betrag FLOAT)",
             u"CREATE UNIQUE INDEX NumArt ON Posten (Nummer, Art)",
             u"INSERT INTO Posten VALUES (1, 'R', 10)", u"INSERT INTO Posten VALUES (2, 'R', 20)",
             u"INSERT INTO Posten VALUES (3, 'G', 30)"});
        database = Connect();
        g_prepared = &prepared;
    }
    ~KeptStatementTest() override { g_prepared = nullptr; }

    std::unique_ptr<TZadQuery> Kept(std::string_view sql) {
        auto query = std::make_unique<TZadQuery>(nullptr);
        query->SetDatabaseName("Datenbank");
        query->KeepPrepared = true;
        query->SQL().SetText(sql);
        return query;
    }
    // The Betrag of every row of the open query, joined by " ".
    static std::string Amounts(TZadQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            out += (out.empty() ? "" : " ") + std::to_string(q.FieldByName("Betrag")->AsInteger());
        }
        return out;
    }
    std::string Select(std::string_view sql) {
        auto q = Kept(sql);
        q->KeepPrepared = false;
        q->Open();
        return Amounts(*q);
    }
    // How often the text was prepared (the query's text ends in a line
    // break).
    int Prepared(const std::u16string& text) {
        int count = 0;
        for (const auto& [sql, n] : prepared) {
            if (sql.rfind(text, 0) == 0 && sql.find_first_not_of(u"\r\n", text.size()) == sql.npos) {
                count += n;
            }
        }
        return count;
    }

    std::map<std::u16string, int> prepared;
    ScopedHandleCall<decltype(&zad::ZadSetSql)> recordSql{&TZadHandleCalls::ZadSetSql, &RecordSql};
    ScopedHandleCall<decltype(&zad::ZadPrepare)> countPrepare{&TZadHandleCalls::ZadPrepare, &CountPrepare};
    std::unique_ptr<TZadDatabase> database;
};

constexpr std::u16string_view kByArt = u"SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer";

TEST_F(KeptStatementTest, OneStatementServesEveryUseWithItsOwnParameters) {
    {
        auto q = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
        for (const char* art : {"R", "G", "R", "X"}) {
            q->Params().ParamByName("Art")->SetAsString(art);
            q->Open();
            EXPECT_EQ(Amounts(*q), std::string(art) == "R" ? "10 20" : std::string(art) == "G" ? "30" : "")
                << art;
            EXPECT_FALSE(q->Prepared());
            q->Close();
        }
    }
    // Another query of the same text and types takes the kept statement.
    auto again = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    again->Params().ParamByName("Art")->SetAsString("G");
    again->Open();
    EXPECT_EQ(Amounts(*again), "30");
    again->Close();
    EXPECT_EQ(Prepared(std::u16string(kByArt)), 1);
    EXPECT_EQ(database->KeptStatements().Count(), 1u);

    // A write run again and again: each run writes its own values, a
    // parameter cleared is NULL and not the last run's value.
    auto write = Kept("UPDATE Posten SET Betrag = :Betrag WHERE Nummer = :Nummer AND Art = :Art");
    for (int n = 1; n <= 3; ++n) {
        write->Params().ParamByName("Betrag")->SetAsFloat(100 * n);
        write->Params().ParamByName("Nummer")->SetAsInteger(n);
        write->Params().ParamByName("Art")->SetAsString(n == 3 ? "G" : "R");
        if (n == 2) write->Params().ParamByName("Betrag")->Clear();
        write->ExecSQL();
        EXPECT_EQ(write->RowsAffected(), 1) << n;
    }
    EXPECT_EQ(Select("SELECT * FROM Posten WHERE Betrag IS NULL"), "0");
    EXPECT_EQ(Select("SELECT * FROM Posten ORDER BY Nummer"), "100 0 300");
    EXPECT_EQ(Prepared(u"UPDATE Posten SET Betrag = :Betrag WHERE Nummer = :Nummer AND Art = :Art"), 1);

    // Other parameter types, another result mode or an untyped parameter
    // prepare a statement of their own; the last two are never kept.
    auto typed = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    typed->Params().ParamByName("Art")->SetAsInteger(1);
    typed->Open();
    typed->Close();
    auto copy = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    copy->RequestLive = false;
    copy->Params().ParamByName("Art")->SetAsString("G");
    copy->Open();
    EXPECT_EQ(Amounts(*copy), "300");
    copy->Close();
    auto untyped = Kept("SELECT * FROM Posten WHERE Nummer = :Nummer");
    untyped->Open();
    untyped->Close();
    EXPECT_EQ(Prepared(std::u16string(kByArt)), 3);
    EXPECT_EQ(database->KeptStatements().Count(), 3u);
}

TEST_F(KeptStatementTest, TwoCursorsOnOneTextEachReadTheirOwnRows) {
    auto first = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    auto second = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    first->Params().ParamByName("Art")->SetAsString("R");
    first->Open();
    first->First();
    second->Params().ParamByName("Art")->SetAsString("G");
    second->Open();
    EXPECT_NE(first->StatementHandle(), second->StatementHandle());
    EXPECT_EQ(Amounts(*second), "30");
    EXPECT_EQ(Amounts(*first), "10 20");
    first->Close();
    // The first's statement is kept; a third query takes it while the second
    // still reads, and the second's rows stay its own.
    auto third = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    third->Params().ParamByName("Art")->SetAsString("R");
    third->Open();
    EXPECT_EQ(database->KeptStatements().Count(), 0u);
    EXPECT_EQ(Amounts(*third), "10 20");
    EXPECT_EQ(Amounts(*second), "30");
    second->Close();
    third->Close();
    EXPECT_EQ(database->KeptStatements().Count(), 2u);
    EXPECT_EQ(Prepared(std::u16string(kByArt)), 2);
}

TEST_F(KeptStatementTest, AStructureChangeFreesTheKeptStatementsFirst) {
    struct Case {
        const char* change;
        const char* after;  // read through a kept statement afterwards
        std::string rows;
    };
    const Case cases[] = {
        {"ALTER TABLE Posten ADD Notiz VARCHAR(10)", "SELECT * FROM Posten WHERE Notiz IS NULL", "10 20 30"},
        {"CREATE INDEX Betraege ON Posten (Betrag)", "SELECT * FROM Posten WHERE Betrag > 15", "20 30"},
        {"DROP INDEX Posten.NumArt", "SELECT * FROM Posten WHERE Nummer = 2", "20"},
        {"ALTER TABLE Fehlt ADD Notiz VARCHAR(10)", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        auto read = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
        read->Params().ParamByName("Art")->SetAsString("R");
        read->Open();
        read->Close();
        ASSERT_GE(database->KeptStatements().Count(), 1u);
        auto change = Kept(c.change);
        change->KeepPrepared = false;
        if (c.after[0] == 0) {
            // Refused: the kept statements went all the same.
            EXPECT_THROW(change->ExecSQL(), std::exception);
            EXPECT_EQ(database->KeptStatements().Count(), 0u);
            continue;
        }
        change->ExecSQL();
        EXPECT_EQ(database->KeptStatements().Count(), 0u);
        auto after = Kept(c.after);
        after->Open();
        EXPECT_EQ(Amounts(*after), c.rows);
    }
    // A DROP TABLE of a table a kept statement read, and the table made anew.
    auto read = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    read->Params().ParamByName("Art")->SetAsString("G");
    read->Open();
    EXPECT_EQ(Amounts(*read), "30");
    read->Close();
    for (const char* sql : {"DROP TABLE Posten",
                            "CREATE TABLE Posten LEVEL 5 (Nummer INTEGER, Art VARCHAR(1), Betrag FLOAT)",
                            "INSERT INTO Posten VALUES (7, 'G', 70)"}) {
        auto q = Kept(sql);
        q->KeepPrepared = false;
        q->ExecSQL();
    }
    read->Open();
    EXPECT_EQ(Amounts(*read), "70");
}

// Rows another session (another workstation) writes between two uses of a
// kept statement are read by the next use, also where the statement's
// prepare made an index of its own over the table.
TEST_F(KeptStatementTest, AnotherSessionsRowsAreReadByTheNextUse) {
    std::vector<std::u16string> fill;
    for (int i = 0; i < 12; ++i) fill.push_back(u"INSERT INTO Posten SELECT Nummer + " + rtl::AnsiToWide(std::to_string(3 << i)) + u", Art, Betrag + 1 FROM Posten");
    Sql(fill);
    auto read = Kept("SELECT * FROM Posten WHERE Betrag = :Betrag AND Art = :Art");
    const auto rows = [&](double betrag) {
        read->Params().ParamByName("Betrag")->SetAsFloat(betrag);
        read->Params().ParamByName("Art")->SetAsString("G");
        read->Open();
        int n = 0;
        for (read->First(); !read->Eof(); read->Next()) ++n;
        read->Close();
        return n;
    };
    const int before = rows(31);
    ASSERT_GT(before, 0);
    ASSERT_EQ(database->KeptStatements().Count(), 1u);
    bool ownIndex = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (zad::IsSpareFileName(entry.path().filename().string())) continue;
        ownIndex |= entry.path().filename().string().find("!tmp") != std::string::npos;
    }
    EXPECT_TRUE(ownIndex);
    Sql({u"INSERT INTO Posten VALUES (999999, 'G', 31)", u"UPDATE Posten SET Betrag = 0 WHERE Nummer = 3"});
    EXPECT_EQ(rows(31), before + 1);
    EXPECT_EQ(rows(30), 0);
    EXPECT_EQ(rows(0), 1);
}

TEST_F(KeptStatementTest, AFailedRunIsNotKept) {
    auto insert = Kept("INSERT INTO Posten VALUES (:Nummer, :Art, :Betrag)");
    const auto run = [&](int nummer) {
        insert->Params().ParamByName("Nummer")->SetAsInteger(nummer);
        insert->Params().ParamByName("Art")->SetAsString("R");
        insert->Params().ParamByName("Betrag")->SetAsFloat(nummer * 10);
        insert->ExecSQL();
    };
    run(4);
    EXPECT_EQ(database->KeptStatements().Count(), 1u);
    EXPECT_THROW(run(4), std::exception);  // the unique index refuses it
    EXPECT_EQ(database->KeptStatements().Count(), 0u);
    run(5);
    EXPECT_EQ(Select("SELECT * FROM Posten WHERE Art = 'R' ORDER BY Nummer"), "10 20 40 50");
    EXPECT_EQ(Prepared(u"INSERT INTO Posten VALUES (:Nummer, :Art, :Betrag)"), 2);
}

TEST_F(KeptStatementTest, TransactionsAndTheirEnds) {
    auto write = Kept("UPDATE Posten SET Betrag = Betrag + :Plus WHERE Art = :Art");
    auto read = Kept("SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer");
    const auto add = [&](int plus) {
        write->Params().ParamByName("Plus")->SetAsInteger(plus);
        write->Params().ParamByName("Art")->SetAsString("R");
        write->ExecSQL();
    };
    const auto rows = [&] {
        read->Params().ParamByName("Art")->SetAsString("R");
        read->Open();
        const std::string out = Amounts(*read);
        read->Close();
        return out;
    };
    database->StartTransaction();
    add(1);
    EXPECT_EQ(rows(), "11 21");
    database->Commit();
    EXPECT_EQ(database->KeptStatements().Count(), 2u);
    database->StartTransaction();
    add(100);
    EXPECT_EQ(rows(), "111 121");
    database->Rollback();
    EXPECT_EQ(database->KeptStatements().Count(), 0u);
    EXPECT_EQ(rows(), "11 21");
    add(1);
    EXPECT_EQ(rows(), "12 22");
}

TEST_F(KeptStatementTest, TheMostRecentlyUsedAreKeptUpToTheCapacity) {
    const int texts = static_cast<int>(TZadStatementCache::kCapacity) + 8;
    const auto text = [](int i) {
        return "SELECT * FROM Posten WHERE Nummer = :Nummer AND " + std::to_string(i) + " = " + std::to_string(i);
    };
    const int statementsBefore = zad::StatementList().Count();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < texts; ++i) {
            auto q = Kept(text(i));
            q->Params().ParamByName("Nummer")->SetAsInteger(3);
            q->Open();
            EXPECT_EQ(Amounts(*q), "30");
        }
    }
    EXPECT_EQ(database->KeptStatements().Count(), TZadStatementCache::kCapacity);
    EXPECT_EQ(zad::StatementList().Count(),
              statementsBefore + static_cast<int>(TZadStatementCache::kCapacity));
    // Round two found none kept (the oldest went as the newest came), so
    // every text was prepared twice; the last texts once more are kept.
    EXPECT_EQ(Prepared(rtl::AnsiToWide(text(0))), 2);
    auto last = Kept(text(texts - 1));
    last->Params().ParamByName("Nummer")->SetAsInteger(1);
    last->Open();
    EXPECT_EQ(Amounts(*last), "10");
    last->Close();
    EXPECT_EQ(Prepared(rtl::AnsiToWide(text(texts - 1))), 2);

    // Closing the tables and the disconnect free them.
    database->CloseTables();
    EXPECT_EQ(database->KeptStatements().Count(), 0u);
    EXPECT_EQ(zad::StatementList().Count(), statementsBefore);
    last->Open();
    last->Close();
    EXPECT_EQ(database->KeptStatements().Count(), 1u);
    database->SetConnected(false);
    EXPECT_EQ(database->KeptStatements().Count(), 0u);
    EXPECT_EQ(zad::StatementList().Count(), 0);
}

}  // namespace
}  // namespace componenttest
