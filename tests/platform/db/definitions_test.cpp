/*
 * Pins down how the SQL parameter list, the string list and the field and index definitions
 * behave. A test fills an object, changes it and reads it back through lookups by name, ID or
 * position. Names are compared without regard to case, and wrong names are checked by the exact
 * German message caught with MessageOf. The definition collections hang on a MemDataSet that is
 * never opened, so no data is involved.
 */
#include "platform/db/db_messages.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "tests/platform/db/dataset_fixture.h"

namespace dbtest {
namespace {

TEST(Params, ParseSQLFindsThePlacesOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* parsed;
        std::vector<std::string> names;
    };
    // A name used twice gives one parameter but keeps a ? at each place: the second case has three
    // marks and the names a and b. A doubled colon comes out as one plain colon, a quoted name may
    // hold blanks, and a colon inside a word or with no name behind it is left as it stands.
    const Case cases[] = {
        {"SELECT * FROM Kunden WHERE Nummer = :Nr", "SELECT * FROM Kunden WHERE Nummer = ?", {"Nr"}},
        {"UPDATE t SET a = :a, b = :b WHERE a = :a", "UPDATE t SET a = ?, b = ? WHERE a = ?",
         {"a", "b"}},
        {"SELECT ':x', \":y\" FROM t WHERE z = :z", "SELECT ':x', \":y\" FROM t WHERE z = ?", {"z"}},
        {"SELECT * FROM t -- :nicht\nWHERE a = :ja /* :auch_nicht */",
         "SELECT * FROM t -- :nicht\nWHERE a = ? /* :auch_nicht */", {"ja"}},
        {"SELECT '10:30', a::b FROM t WHERE c = :\"mit Blank\"",
         "SELECT '10:30', a:b FROM t WHERE c = ?", {"mit Blank"}},
        {"SELECT a FROM t WHERE b = 1", "SELECT a FROM t WHERE b = 1", {}},
        {"SELECT a:b, :", "SELECT a:b, :", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TParams params;
        EXPECT_EQ(params.ParseSQL(c.sql, true), c.parsed);
        std::vector<std::string> names;
        for (int i = 0; i < params.Count(); ++i) names.push_back(params[i]->Name());
        EXPECT_EQ(names, c.names);
        // With false the call must leave the parameter list alone, here empty.
        TParams untouched;
        untouched.ParseSQL(c.sql, false);
        EXPECT_EQ(untouched.Count(), 0);
    }
}

TEST(Params, ValuesByNameTypesAndCarriedValues) {
    TParams params;
    params.ParseSQL("SELECT * FROM t WHERE a = :A AND b = :B AND c = :C", true);
    params.ParamByName("a")->SetAsInteger(5);
    params.ParamByName("B")->SetAsDate(rtl::EncodeDate(2024, 1, 31));
    EXPECT_EQ(params[0]->DataType(), ftInteger);
    EXPECT_TRUE(params[0]->Bound);
    EXPECT_EQ(params[1]->DataType(), ftDate);
    EXPECT_FALSE(params[2]->Bound);
    EXPECT_TRUE(params[2]->IsNull());
    EXPECT_EQ(MessageOf([&] { params.ParamByName("D"); }), "Parameter 'D' nicht gefunden");

    TParams rebuilt;
    rebuilt.ParseSQL("SELECT * FROM t WHERE b = :b AND d = :d", true);
    // Values travel by name, not by position: b was second in params and is first here. d has no
    // counterpart and stays unbound.
    rebuilt.AssignValues(params);
    EXPECT_EQ(rebuilt[0]->AsDateTime(), rtl::EncodeDate(2024, 1, 31));
    EXPECT_EQ(rebuilt[0]->DataType(), ftDate);
    EXPECT_FALSE(rebuilt[1]->Bound);
    TParams copy;
    copy.Assign(params);
    EXPECT_TRUE(copy.IsEqual(params));
    // The copy holds its own values, so a change to it must not reach params.
    copy[0]->SetAsInteger(6);
    EXPECT_FALSE(copy.IsEqual(params));
}

TEST(StringList, TextAndCommaTextRoundTrip) {
    TStringList list;
    list.SetCommaText("Kunden, \"Mit Blank\",\"Zitat \"\"x\"\"\",,Ende");
    // The blank after the first comma is skipped, a doubled quote inside quotes stands for one,
    // and two commas in a row give an empty item. Writing back quotes just the items that need it.
    EXPECT_EQ(list.Items(),
              (std::vector<std::string>{"Kunden", "Mit Blank", "Zitat \"x\"", "", "Ende"}));
    EXPECT_EQ(list.CommaText(), "Kunden,\"Mit Blank\",\"Zitat \"\"x\"\"\",,Ende");
    // CRLF, a lone LF and a lone CR each end a line, and the break at the end adds no empty fourth
    // line.
    list.SetText("SELECT *\r\nFROM t\nWHERE a = 1\r");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Text(), "SELECT *\r\nFROM t\r\nWHERE a = 1\r\n");
    EXPECT_EQ(list.IndexOf("from T"), 1);
}

TEST(StringList, ChangesAreReportedOncePerUpdateBracket) {
    TStringList list;
    int changes = 0;
    int changing = 0;
    list.OnChange = [&](TStringList*) { ++changes; };
    list.OnChanging = [&](TStringList*) { ++changing; };
    list.Add("a");
    EXPECT_EQ(changes, 1);
    list.BeginUpdate();
    list.Add("b");
    list.Add("c");
    list.Delete(0);
    EXPECT_EQ(changes, 1);
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    // One for the first Add and one for the whole bracket; the three changes inside it count as
    // one.
    EXPECT_EQ(changing, 2);
    list.SetText("x\r\ny");
    EXPECT_EQ(changes, 3);
}

TEST(FieldDefs, ItemsKeepTheirIdsAndAGoneItemIsNotFound) {
    MemDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    TFieldDef* a = defs.Add("A", ftInteger);
    TFieldDef* b = defs.Add("B", ftString, 12, true);
    const int idA = a->ID();
    const int idB = b->ID();
    EXPECT_NE(idA, idB);
    // FieldNo is the position counted from 1, so it drops to 1 once A is deleted, while the ID
    // stays.
    EXPECT_EQ(b->FieldNo(), 2);
    EXPECT_TRUE(b->Required());
    EXPECT_EQ(defs.FindById(idB), b);
    defs.Delete(0);
    EXPECT_EQ(defs.FindById(idA), nullptr);
    EXPECT_EQ(defs.FindById(idB), b);
    EXPECT_EQ(b->FieldNo(), 1);
    TFieldDef* c = defs.Add("C", ftFloat);
    EXPECT_NE(c->ID(), idA);
    EXPECT_EQ(defs.Find("b"), b);
    EXPECT_EQ(MessageOf([&] { defs.Find("X"); }), "Feld 'X' nicht gefunden");

    int updates = 0;
    defs.OnUpdate = [&](TCollectionItem*) { ++updates; };
    defs.BeginUpdate();
    c->SetSize(4);
    c->SetPrecision(2);
    defs.EndUpdate();
    EXPECT_EQ(updates, 1);
}

TEST(FieldDefs, NamesAndIdsAreFoundAfterMovesRenamesAndDeletions) {
    MemDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    TFieldDef* a = defs.Add(AnsiString("Größe"_ansi), ftInteger);
    TFieldDef* b = defs.Add(AnsiString("GRÖßE"_ansi), ftInteger);
    TFieldDef* c = defs.Add("C", ftInteger);
    EXPECT_EQ(defs.IndexOfName(AnsiString("größe"_ansi)), 0);
    // The ß has no capital in the code page and is not treated as SS.
    EXPECT_EQ(defs.IndexOfName(AnsiString("GRÖSSE"_ansi)), -1);

    defs.Move(0, 2);  // b, c, a: the first of the equal names is b now
    EXPECT_EQ(defs.Find(AnsiString("größe"_ansi)), b);
    // Kept now because Delete destroys b, and its pointer may not be used after that.
    const int idB = b->ID();
    b->SetName("B");
    EXPECT_EQ(defs.Find(AnsiString("größe"_ansi)), a);
    EXPECT_EQ(defs.IndexOfName("b"), 0);
    defs.Delete(0);  // c, a
    EXPECT_EQ(defs.IndexOfName("B"), -1);
    EXPECT_EQ(defs.IndexOfName("c"), 0);
    EXPECT_EQ(defs.IndexOfName(AnsiString("Größe"_ansi)), 1);
    // The move left the IDs out of order.
    EXPECT_EQ(defs.FindById(a->ID()), a);
    EXPECT_EQ(defs.FindById(c->ID()), c);
    EXPECT_EQ(defs.FindById(idB), nullptr);
    defs.BeginUpdate();
    a->SetName("X");
    // Lookups must see the new name before the bracket is closed.
    EXPECT_EQ(defs.IndexOfName("x"), 1);
    defs.EndUpdate();

    // An item added after one made later.
    MemDataSet other;
    TFieldDefs& more = other.FieldDefs();
    auto early = std::make_unique<TFieldDef>(&more);
    auto late = std::make_unique<TFieldDef>(&more);
    TCollectionItem* added = more.AddItem(std::move(late));
    TCollectionItem* addedLast = more.AddItem(std::move(early));
    EXPECT_EQ(more.FindById(added->ID()), added);
    EXPECT_EQ(more.FindById(addedLast->ID()), addedLast);
    EXPECT_EQ(more.FindById(addedLast->ID() + 5), nullptr);
}

TEST(IndexDefs, FindByNameAndByLeadingFields) {
    MemDataSet ds;
    TIndexDefs defs(&ds);
    defs.Add("Nummer", "Nummer", ixPrimary | ixUnique);
    defs.Add("NumDatDesc", "Nummer;Datum", ixDescending);
    defs.Add("Ausdruck", "UPPER(Name)", ixExpression);
    EXPECT_EQ(defs.Find("numdatdesc")->Fields(), "Nummer;Datum");
    EXPECT_EQ(defs.Find("Ausdruck")->Expression(), "UPPER(Name)");
    EXPECT_EQ(defs.FindIndexForFields("nummer;datum"), defs.Items(1));
    // Whole field names are compared; Num is merely the beginning of Nummer.
    EXPECT_EQ(defs.FindIndexForFields("Num"), nullptr);
    EXPECT_EQ(MessageOf([&] { defs.Find("X"); }), "Index 'X' nicht gefunden");
}

}  // namespace
}  // namespace dbtest
