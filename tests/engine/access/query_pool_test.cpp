// Queries kept with their fields between runs (TZadQueryPool, and
// TZadDataSet::KeepFields): the next open of the same columns takes the same
// fields and reads the new rows through them; columns that changed in
// between (a structure change, another text) get fields made anew; a query
// is taken by one caller at a time (a lease gives it back when it goes or
// takes another text); the pool is bounded and goes with the disconnect.

#include <memory>
#include <string>

#include "engine/access/query_pool.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

constexpr const char* kByArt = "SELECT * FROM Posten WHERE Art = :Art ORDER BY Nummer";

class QueryPoolTest : public ComponentTest {
protected:
    QueryPoolTest() {
        Sql({u"CREATE TABLE Posten LEVEL 5 (Nummer INTEGER, Art VARCHAR(1), Betrag FLOAT)",
             u"INSERT INTO Posten VALUES (1, 'R', 10)", u"INSERT INTO Posten VALUES (2, 'R', 20)",
             u"INSERT INTO Posten VALUES (3, 'G', 30)"});
        database = Connect();
    }

    // The pool's query of the text, or a new one as the routines make it.
    std::unique_ptr<TZadQuery> Take(const char* sql) {
        std::unique_ptr<TZadQuery> query = database->KeptQueries().Take(sql);
        if (query != nullptr) return query;
        query = std::make_unique<TZadQuery>(nullptr);
        query->SetDatabaseName("Datenbank");
        query->KeepPrepared = true;
        query->KeepFields = true;
        query->SQL().SetText(sql);
        return query;
    }
    // Opens the query for one Art and joins the Betrag of its rows by " ".
    static std::string Amounts(TZadQuery& q, const char* art) {
        q.Params().ParamByName("Art")->SetAsString(art);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            if (!out.empty()) out += ' ';
            out += std::to_string(q.FieldByName("Betrag")->AsInteger());
        }
        return out;
    }
    void Run(const char16_t* sql) {
        TZadQuery q(nullptr);
        q.SetDatabaseName("Datenbank");
        q.SQL().SetText(rtl::WideToAnsi(sql));
        q.ExecSQL();
    }

    std::unique_ptr<TZadDatabase> database;
};

TEST_F(QueryPoolTest, TheNextOpenOfTheSameColumnsTakesTheSameFields) {
    std::unique_ptr<TZadQuery> q = Take(kByArt);
    EXPECT_EQ(Amounts(*q, "R"), "10 20");
    const db::TField* betrag = q->FieldByName("Betrag");
    const int fields = q->FieldCount();
    database->KeptQueries().Give(kByArt, std::move(q));
    EXPECT_EQ(database->KeptQueries().Count(), 1u);

    // Rows written in between are read through the kept fields.
    Run(u"INSERT INTO Posten VALUES (4, 'G', 40)");
    q = Take(kByArt);
    EXPECT_EQ(database->KeptQueries().Count(), 0u);
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(Amounts(*q, "G"), "30 40");
    EXPECT_EQ(q->FieldByName("Betrag"), betrag);
    EXPECT_EQ(q->FieldCount(), fields);
    EXPECT_EQ(q->FieldByName("Nummer")->AsInteger(), 4);
    q->Close();
    // A query that does not keep its fields loses them at the close.
    q->KeepFields = false;
    q->Open();
    q->Close();
    EXPECT_EQ(q->FieldCount(), 0);
}

TEST_F(QueryPoolTest, ChangedColumnsGetFieldsMadeAnew) {
    struct Case {
        const char16_t* change[3];
        const char* field;    // a field the new columns have
        db::TFieldType type;  // and its type
        int columns;
        std::string amounts;  // of Art "R"
    };
    const Case cases[] = {
        {{u"ALTER TABLE Posten ADD Notiz VARCHAR(10)"}, "Notiz", db::ftString, 4, "10 20"},
        {{u"DROP TABLE Posten",
          u"CREATE TABLE Posten LEVEL 5 (Nummer INTEGER, Art VARCHAR(1), Betrag INTEGER)",
          u"INSERT INTO Posten VALUES (5, 'R', 50)"},
         "Betrag",
         db::ftInteger,
         3,
         "50"},
        {{u"ALTER TABLE Posten ADD Stufe INTEGER"}, "Stufe", db::ftInteger, 4, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::unique_ptr<TZadQuery> q = Take(kByArt);
        Amounts(*q, "R");
        database->KeptQueries().Give(kByArt, std::move(q));
        for (const char16_t* sql : c.change) {
            if (sql != nullptr) Run(sql);
        }
        q = Take(kByArt);
        EXPECT_EQ(Amounts(*q, "R"), c.amounts);
        ASSERT_NE(q->FindField(c.field), nullptr);
        EXPECT_EQ(q->FindField(c.field)->DataType(), c.type);
        EXPECT_EQ(q->FieldCount(), c.columns);
        database->KeptQueries().Give(kByArt, std::move(q));
    }

    // Another text of other columns on the same query.
    std::unique_ptr<TZadQuery> q = Take(kByArt);
    Amounts(*q, "R");
    q->Close();
    q->SQL().SetText("SELECT Nummer AS N FROM Posten WHERE Art = :Art");
    q->Params().ParamByName("Art")->SetAsString("R");
    q->Open();
    EXPECT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->Fields()[0]->FieldName(), "N");
    EXPECT_EQ(q->Fields()[0]->AsInteger(), 5);
}

TEST_F(QueryPoolTest, ALeaseTakesThePoolsQueryOfItsTextAndGivesItBack) {
    const db::TField* betrag = nullptr;
    {
        TZadKeptQuery q(*database);
        EXPECT_EQ(Amounts(q.Sql(kByArt), "R"), "10 20");
        betrag = q->FieldByName("Betrag");
        // The same text again only closes the query.
        EXPECT_EQ(&q.Sql(kByArt), &*q);
        EXPECT_FALSE(q->Active());
        EXPECT_EQ(database->KeptQueries().Count(), 0u);
        q.Sql("SELECT Nummer FROM Posten");
        EXPECT_EQ(database->KeptQueries().Count(), 1u);
        q->Open();
        EXPECT_EQ(q->FieldCount(), 1);
    }
    EXPECT_EQ(database->KeptQueries().Count(), 2u);
    TZadKeptQuery again(*database);
    EXPECT_EQ(Amounts(again.Sql(kByArt), "G"), "30");
    EXPECT_EQ(again->FieldByName("Betrag"), betrag);
}

TEST_F(QueryPoolTest, OneCallerAtATimeAndBounded) {
    TZadQueryPool& pool = database->KeptQueries();
    EXPECT_EQ(pool.Take(kByArt), nullptr);
    std::unique_ptr<TZadQuery> first = Take(kByArt);
    std::unique_ptr<TZadQuery> second = Take(kByArt);
    EXPECT_EQ(Amounts(*first, "R"), "10 20");
    EXPECT_EQ(Amounts(*second, "G"), "30");
    EXPECT_EQ(first->FieldByName("Betrag")->AsInteger(), 20);
    TZadQuery* a = first.get();
    TZadQuery* b = second.get();
    pool.Give(kByArt, std::move(first));
    pool.Give(kByArt, std::move(second));
    EXPECT_EQ(pool.Count(), 2u);
    std::unique_ptr<TZadQuery> again = pool.Take(kByArt);
    std::unique_ptr<TZadQuery> other = pool.Take(kByArt);
    EXPECT_EQ(again.get(), b);  // the last given back first
    EXPECT_EQ(other.get(), a);
    EXPECT_EQ(pool.Take(kByArt), nullptr);

    for (size_t i = 0; i < TZadQueryPool::kCapacity + 4; ++i) {
        const std::string sql = "SELECT Betrag FROM Posten WHERE Nummer = " + std::to_string(i);
        pool.Give(sql, Take(sql.c_str()));
    }
    EXPECT_EQ(pool.Count(), TZadQueryPool::kCapacity);
    EXPECT_EQ(pool.Take("SELECT Betrag FROM Posten WHERE Nummer = 0"), nullptr);
    EXPECT_NE(pool.Take("SELECT Betrag FROM Posten WHERE Nummer = 19"), nullptr);

    database->SetConnected(false);
    EXPECT_EQ(pool.Count(), 0u);
}

}  // namespace
}  // namespace componenttest
