// The table, record and bookmark built-ins, run as compiled code on the
// fakes (hand-assembled where the compiler cannot name the variable).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/column_defs.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/fake_engine_table.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad {
namespace {

using testsupport::FakeEngineTable;
using testsupport::MemRelation;
using testsupport::SessionAccessor;

constexpr int16_t kArtikel = 1;  // engine table: Id, Name, Notiz (nullable), Preis, Text (memo)
constexpr int16_t kKunden = 2;   // plain relation: Id, Name, Ort
constexpr int16_t kLager = 3;    // engine table without RecordId: Ort
constexpr int16_t kArtikelKunden = 4;  // relation table: Artikel -> Kunden

// Column numbers count from 1 in the order of the AddColumn calls in the fixture's constructor, so
// moving a column there changes these. kName serves Kunden as well, where Name is also the second
// column.
constexpr int32_t kName = 2;
constexpr int32_t kNotiz = 3;
constexpr int32_t kText = 5;

// Packs {column, size, type} triples into the byte layout of a key field list: the column as a
// word at offset 0, the size as a word at 2, the type as a byte at 4. The next triple starts
// kKeyFieldEntrySize further on. The list starts zeroed, so what follows the last triple stays
// zero. The triples passed have to fit the list.
TZadKeyFieldList Fields(std::initializer_list<std::array<int, 3>> fields) {
    TZadKeyFieldList list{};
    size_t at = 0;
    for (const auto& f : fields) {
        TzfMemory::WriteWord(list.data(), at, static_cast<uint16_t>(f[0]));
        TzfMemory::WriteWord(list.data(), at + 2, static_cast<uint16_t>(f[1]));
        list[at + 4] = static_cast<uint8_t>(f[2]);
        at += kKeyFieldEntrySize;
    }
    return list;
}

struct Result {
    int16_t error = 0;
    TZadVariant value;
    WideString text;

    // A value of another kind gives -999999, which no test expects, so an empty or string result
    // cannot pass for an expected 0.
    int64_t Int() const { return value.Kind == kVariantInteger ? value.Value : -999999; }
};

// Sets up four in-memory tables, opens the language on them and gives the tests two ways in: Run
// compiles source text and hands the code to RunCode, while hand-built code goes to RunCode
// directly. Both return a Result with error, value and error text, and the tests then look at
// accessors and tables to see what really changed. GoogleTest builds a new fixture for each test,
// so every test starts with three Artikel and three Kunden records.
class TableFunctionsTest : public ::testing::Test {
protected:
    TableFunctionsTest() {
        artikel.AddColumn("Id", kColumnRecordId);
        artikel.AddColumn("Name", kColumnString, 0, 40);
        artikel.AddColumn("Notiz", kColumnString, kColumnFlagNullable, 40);
        artikel.AddColumn("Preis", kColumnFloat);
        artikel.AddColumn("Text", kColumnMemo);
        kunden.AddColumn("Id", kColumnRecordId);
        kunden.AddColumn("Name", kColumnString, 0, 40);
        kunden.AddColumn("Ort", kColumnString, 0, 30);
        lager.AddColumn("Ort", kColumnString, 0, 30);
        artikelKunden.AddColumn(
            std::make_unique<TZadAdlColumnDef>("Artikel", "Artikel", 0, kColumnLink));
        artikelKunden.AddColumn(
            std::make_unique<TZadAdlColumnDef>("Kunde", "Kunden", 0, kColumnLink));
        artikelKunden.RelationTable = true;
        for (MemRelation* r :
             std::initializer_list<MemRelation*>{&artikel, &kunden, &lager, &artikelKunden}) {
            r->Activate(0);
        }
        // The numbers given here are the ones the source strings pass as table arguments:
        // FirstRec(1) reaches artikel through artikelAccessor. Numbers such as 7, 8 and 9 are left
        // unattached so that tests can use them for a table that is not open.
        session.Attach(kArtikel, &artikel, &artikelAccessor);
        session.Attach(kKunden, &kunden, &kundenAccessor);
        session.Attach(kLager, &lager, &lagerAccessor);
        session.Attach(kArtikelKunden, &artikelKunden, &relationAccessor);
        session.OpenLanguage(std::make_unique<TZadCoreCoder>(services),
                             std::make_unique<TZadCoreSolver>(&services));
        // The index is made while the table is still empty, so the appends below have to enter
        // their keys into it. The FindRec tests rely on that.
        EXPECT_EQ(artikel.CreateIndex(
                      "NachName", Fields({{kName, artikel.GetColumnSize(kName), kColumnString}}),
                      {}, 0, false),
                  0);
        // Apfel, Birne and Dattel become records 1, 2 and 3, so name order and record order agree.
        // The gaps matter too: "Banane" falls between 1 and 2, and the range "B" to "C" holds
        // Birne alone.
        for (const char* name : {"Apfel", "Birne", "Dattel"}) AddArtikel(name);
        for (const char* name : {"Meier", "Schulze", "Huber"}) AddKunde(name);
    }

    // The cast holds because the constructor passed a TZadCoreSolver to OpenLanguage. It gives
    // access to members such as RunAllowed, Sandbox and MarkRelated.
    TZadCoreSolver& Solver() { return *static_cast<TZadCoreSolver*>(services.Solver()); }

    // Writes through the relation itself instead of an accessor or compiled code, so the starting
    // data does not depend on the built-ins under test.
    int32_t AddArtikel(const char* name) {
        std::vector<uint8_t> record(static_cast<size_t>(artikel.GetRecordSize()));
        artikel.InitRecord(record.data());  // with a new RecordId
        artikel.SetString(record.data(), kName, name);
        return artikel.AppendRecord(record.data(), nullptr);
    }
    int32_t AddKunde(const char* name) {
        std::vector<uint8_t> record(static_cast<size_t>(kunden.GetRecordSize()));
        kunden.InitRecord(record.data());
        kunden.SetString(record.data(), kName, name);
        return kunden.AppendRecord(record.data(), nullptr);
    }

    // Evaluates compiled code from position 1. RunAllowed is raised for this one evaluation and
    // put back to 0, so a permission does not carry over to later direct calls on the solver. The
    // error text is copied at once, before another run can replace it. Checking runs pass
    // kModeCheck together with run 0.
    Result RunCode(const std::string& code, uint8_t mode = kModeExecute, uint8_t run = 1) {
        TZadCoreSolver& solver = Solver();
        solver.RunAllowed = run;
        Result r;
        uint16_t usage = 0;
        int32_t position = 1;
        r.error = solver.Evaluate(0, code, usage, r.value, mode, position);
        r.text = solver.LastErrorText;
        solver.RunAllowed = 0;
        return r;
    }
    // Compiles with Artikel as the main table, then runs the code. A compile error is reported
    // with its source text but does not end the test, because GoogleTest's ASSERT macros cannot be
    // used in a function that returns a value.
    Result Run(std::u16string_view source, uint8_t mode = kModeExecute, uint8_t run = 1) {
        std::string code;
        TZadTableSet tables;
        const int16_t compiled =
            services.Coder()->Compile(0, kArtikel, WideString(source), tables, code);
        EXPECT_EQ(compiled, 0) << rtl::WideToUtf8(source);
        return RunCode(code, mode, run);
    }
    // A built-in of family 0xCB with the table and an array variable.
    static std::string WithArray(uint8_t number, int16_t table, uint16_t variable,
                                 uint8_t rank = 1) {
        // The variable number goes in low byte first: 300 (0x012C) becomes 0x2C, 0x01. The braces
        // build the string from single characters, so a zero high byte is kept and does not end
        // it. The tests use number 49 to set bookmarks from an array, 50 to fetch them, 51 and 52
        // to copy the record buffer out and back, 53 for AndMarks and 54 for NotMarks.
        return std::string{static_cast<char>(kFamilyTable),
                           static_cast<char>(number),
                           '(',
                           'D',
                           static_cast<char>(table),
                           ',',
                           static_cast<char>(kOpArrayElement),
                           static_cast<char>(variable & 0xFF),
                           static_cast<char>(variable >> 8),
                           static_cast<char>(rank),
                           ')'};
    }
    // Adds a one-dimensional array and returns its variable number. The bound is the highest
    // index, so there is one element more than it says: bound 3 for integers gives 4 * 8 = 32
    // bytes. A Bit array has element size 0 and packs eight records to a byte: bound 15 gives 15 /
    // 8 + 1 = 2 bytes, enough for bits 0 to 15.
    uint16_t Array(const char* name, uint16_t type, int32_t bound) {
        TZadArrayShape shape;
        shape.Rank = 1;
        shape.Bounds[0] = bound;
        shape.ElementSize = type == kVarTypeMarks ? 0 : type == kVariantString ? 4 : 8;
        shape.DataSize = type == kVarTypeMarks ? bound / 8 + 1 : (bound + 1) * shape.ElementSize;
        const int32_t n = services.Variables.AddArray(name, false, shape, type);
        EXPECT_GT(n, 0);
        return static_cast<uint16_t>(n);
    }
    // Collects the bookmarks in slot order, passing over slots that hold no positive record
    // number. Nothing is sorted, so comparing with an expected vector also checks the order in the
    // list.
    std::vector<int32_t> Marks(IZadAccessor& accessor) {
        std::vector<int32_t> marks;
        TZadBookmarkList& list = accessor.GetBookmarks();
        for (int32_t s = 0; s < list.Top(); ++s) {
            if (list.GetItem(s) > 0) marks.push_back(list.GetItem(s));
        }
        return marks;
    }

    // Members are built in the order of declaration and destroyed in reverse. The accessors take
    // references to the tables and addresses of services and the session's context, so they must
    // stay below all of these.
    TZadServices services{1};
    FakeEngineTable artikel{&services, 5, "Artikel.dat"};
    MemRelation kunden{&services, 5, "Kunden.dat"};
    FakeEngineTable lager{&services, 5, "Lager.dat"};
    FakeEngineTable artikelKunden{&services, 5, "ArtikelKunden.dat"};
    testsupport::TestSession session{1, &services};
    SessionAccessor artikelAccessor{artikel, kArtikel, &services, &session.Context()};
    SessionAccessor kundenAccessor{kunden, kKunden, &services, &session.Context()};
    SessionAccessor lagerAccessor{lager, kLager, &services, &session.Context()};
    SessionAccessor relationAccessor{artikelKunden, kArtikelKunden, &services, &session.Context()};
};

// ---- Moving and reading records ------------------------------------------------------

TEST_F(TableFunctionsTest, MovesThatReturnAndRecordNumbers) {
    // Record 2 is the start for the four moves that follow. They return a record number without
    // moving the accessor, which is why NextRec gives 3 and PrevRec gives 1 although LastRec and
    // FirstRec ran before them.
    artikelAccessor.GotoRecord(2);
    EXPECT_EQ(Run(u"FirstRec(1)").Int(), 1);
    EXPECT_EQ(Run(u"LastRec(1)").Int(), 3);
    EXPECT_EQ(Run(u"NextRec(1)").Int(), 3);
    EXPECT_EQ(Run(u"PrevRec(1)").Int(), 1);
    EXPECT_EQ(artikelAccessor.GetRecNo(), 2);
    EXPECT_EQ(Run(u"RecNo(1)").Int(), 2);
    EXPECT_EQ(Run(u"FileSize(1)").Int(), 3);
    // While checking: RecNo of a table that is not open gives 1, IsMark its
    // argument, FirstRec 0.
    EXPECT_EQ(Run(u"RecNo(9)", kModeCheck, 0).Int(), 1);
    EXPECT_EQ(Run(u"IsMark(9, 7)", kModeCheck, 0).Int(), 7);
    EXPECT_EQ(Run(u"FirstRec(1)", kModeCheck, 0).Int(), 0);
    // ReadNext does move: from record 2 it goes to 3 and answers 1, and with no record left it
    // answers 0. MoveBegin then leaves the accessor without a current record, seen as record
    // number -1.
    EXPECT_EQ(Run(u"ReadNext(1)").Int(), 1);
    EXPECT_EQ(artikelAccessor.GetRecNo(), 3);
    EXPECT_EQ(Run(u"ReadNext(1)").Int(), 0);
    EXPECT_EQ(Run(u"MoveBegin(1)").Int(), 0);
    EXPECT_EQ(artikelAccessor.GetRecNo(), -1);
}

TEST_F(TableFunctionsTest, ReadWriteAndDeleteRecords) {
    // Record 0 is accepted and answers 0 without an error, while 4 with three records in the table
    // is error 49 naming the argument. WriteRec treats the same number 4 differently, as an
    // append.
    Result r = Run(u"ReadRec(1, 0)");
    EXPECT_EQ(r.Int(), 0);
    EXPECT_EQ(artikel.GetString(artikelAccessor.GetRecordBuffer(), kName), "");
    r = Run(u"ReadRec(1, 4)");
    EXPECT_EQ(r.error, 49);
    EXPECT_EQ(r.text, u"RecNo");
    EXPECT_EQ(Run(u"ReadRec(1, 2)").Int(), 2);
    EXPECT_EQ(Run(u"GetField(1, 2)").value.Str, u"Birne");
    // Beyond the count: appended with a new RecordId.
    EXPECT_EQ(Run(u"WriteRec(1, 4)").Int(), 4);
    EXPECT_EQ(artikel.GetRecordCount(), 4);
    // The buffer held Birne, RecordId 2, when it was written. The append gave it the next free id,
    // 4, so two records do not share one.
    EXPECT_EQ(Run(u"CurrentRecordId(1)").Int(), 4);
    EXPECT_EQ(Run(u"Contains(1, \"Birne\")").Int(), 0);
    EXPECT_EQ(Run(u"FullTextRank(1, \"Birne\")").Int(), 0);

    // Without the delete right DelRec is refused, not passed over.
    artikel.SetFlags(kRelationRightAppend | kRelationRightModify);
    r = Run(u"DelRec(1, 4)");
    EXPECT_EQ(r.error, 34);
    EXPECT_EQ(artikel.GetRecordCount(), 4);
    artikel.SetFlags(kRelationRightsMask);
    EXPECT_EQ(Run(u"DelRec(1, 9)").error, 49);
    EXPECT_EQ(Run(u"DelRec(1, 4)").error, 0);
    EXPECT_EQ(artikel.GetRecordCount(), 3);

    // PostRec needs a NewRec or ModifyRec before it, otherwise it is error 181. ModifyRec in turn
    // needs a current record, hence 182 after ResetPosition. NewRec needs none.
    EXPECT_EQ(Run(u"PostRec(1)").error, 181);
    artikelAccessor.ResetPosition();
    EXPECT_EQ(Run(u"ModifyRec(1)").error, 182);
    EXPECT_EQ(Run(u"NewRec(1)").error, 0);
    Run(u"SetField(1, 2, \"Erdbeere\")");
    // The new record gets number 4 again because the DelRec above had brought the table back to
    // three records.
    EXPECT_EQ(Run(u"PostRec(1)").Int(), 4);
    EXPECT_EQ(Run(u"LabelNo(1, \"Preis\")").Int(), 4);
    EXPECT_EQ(Run(u"Label(1, 2)").value.Str, u"Name");
    EXPECT_EQ(Run(u"MaxLabel(1)").Int(), 5);
    r = Run(u"GetField(1, 9)");
    EXPECT_EQ(r.error, 14);
    EXPECT_EQ(r.text, u"#9");
}

// A table number of no open table names no accessor: 58 with the number.
TEST_F(TableFunctionsTest, TableWithoutRelationIsRefused) {
    for (const char16_t* source : {u"FirstRec(7)", u"ReadRec(7, 1)", u"NMarks(7)", u"GetType(7, 1)",
                                   u"Lock(7)", u"DelRec(7)"}) {
        // Run also expects these sources to compile, so the table number is checked when the code
        // runs and not by the compiler.
        const Result r = Run(source);
        EXPECT_EQ(r.error, kErrBadTable) << rtl::WideToUtf8(source);
        EXPECT_EQ(r.text, u"#7") << rtl::WideToUtf8(source);
    }
    // The bookmark transfers answer 88 as a value.
    const uint16_t numbers = Array("Nummern", kVariantInteger, 3);
    const Result r = RunCode(WithArray(49, 7, numbers));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.Int(), 88);
}

// ---- Locks and transactions ----------------------------------------------------------

TEST_F(TableFunctionsTest, LocksAndTransactions) {
    // Another writer: dontWait gives 0.
    artikel.SetWriteLockResult(-110);
    // A second argument of 1 asks for the write lock and the third is dontWait. Lock(1) alone
    // takes the read lock, which is why the two refusals are set up through different fake
    // results.
    EXPECT_EQ(Run(u"Lock(1, 1, 1)").Int(), 0);
    artikel.SetWriteLockResult(0);
    // A read lock that is refused is 0 too, not 1.
    artikel.SetReadLockResult(-110);
    EXPECT_EQ(Run(u"Lock(1)").Int(), 0);
    artikel.SetReadLockResult(0);
    EXPECT_EQ(Run(u"Unlock(1)").Int(), 1);  // nothing held
    EXPECT_EQ(Run(u"Unlock(1, 1)").Int(), 1);

    // Transactions do not nest: a second TransOn answers -183. These built-ins hand the negative
    // code back as their value, so the tests read Int() and not error.
    EXPECT_EQ(Run(u"TransOn(1)").Int(), 0);
    EXPECT_EQ(Run(u"TransOn(1)").Int(), -183);
    EXPECT_EQ(Run(u"Lock(1)").Int(), 1);
    EXPECT_EQ(artikel.GetReadLockCount(), 1);
    // TransOff is refused with -170 while the read lock is held, and the error argument names the
    // table. Once the lock is released, RollBack succeeds and the session's state is 0 again.
    EXPECT_EQ(Run(u"TransOff(1)").Int(), -170);
    EXPECT_EQ(services.ErrorArgument, u"Artikel");
    EXPECT_EQ(Run(u"Unlock(1)").Int(), 1);
    EXPECT_EQ(Run(u"RollBack(1)").Int(), 0);
    EXPECT_EQ(session.TransactionState(), 0);
}

// ---- Indexes and columns -------------------------------------------------------------

TEST_F(TableFunctionsTest, FindRecordsThroughAnIndex) {
    // The accessor is put on record 3 so that the check after the searches can show that FindRec
    // returns a number without moving it.
    artikelAccessor.GotoRecord(3);
    EXPECT_EQ(Run(u"FindRec(1, \"Birne\", \"NachName\", 1)").Int(), 2);
    // An absent key: the next higher one, or 0 with mode 1.
    EXPECT_EQ(Run(u"FindRec(1, \"Banane\", \"NachName\")").Int(), 2);
    EXPECT_EQ(Run(u"FindRec(1, \"Banane\", \"NachName\", 1)").Int(), 0);
    // Zitrone sorts after Dattel, so there is no next higher key either and the answer is 0 even
    // without mode 1. An unknown index name, in contrast, is error 6.
    EXPECT_EQ(Run(u"FindRec(1, \"Zitrone\", \"NachName\")").Int(), 0);
    const Result r = Run(u"FindRec(1, \"Birne\", \"Fehlt\")");
    EXPECT_EQ(r.error, 6);
    EXPECT_EQ(r.text, u"Fehlt");
    EXPECT_EQ(artikelAccessor.GetRecNo(), 3);

    // The access order by name; FindRec then takes the accessor's index.
    EXPECT_EQ(Run(u"Access(1, \"NachName\")").Int(), 0);
    EXPECT_EQ(Run(u"IndNo(1)").Int(), 0);
    EXPECT_EQ(Run(u"FindRec(1, \"Dattel\")").Int(), 3);
    // The marks order has no index: 255, as the physical order.
    EXPECT_EQ(Run(u"Access(1, \"Markierung\")").Int(), 255);
    EXPECT_EQ(Run(u"Access(1, \"Nummer\")").Int(), 255);
    EXPECT_EQ(Run(u"Access(1, \"Fehlt\")").error, 6);

    // A range on the index order.
    Run(u"Access(1, \"NachName\")");
    // The range compares keys, so the index order had to be chosen again after the switch to the
    // physical order above. Apfel lies below "B" and Dattel above "C", which leaves record 2 as
    // both first and last.
    EXPECT_EQ(Run(u"SetFilter(1, \"B\", \"C\")").Int(), 0);
    EXPECT_EQ(Run(u"FirstRec(1)").Int(), 2);
    EXPECT_EQ(Run(u"LastRec(1)").Int(), 2);
    Run(u"SetFilter(1, \"\")");
    EXPECT_EQ(Run(u"LastRec(1)").Int(), 3);
}

TEST_F(TableFunctionsTest, IndexNamesDefinitionsAndTypes) {
    // Negative numbers name the two built-in orders, real indexes count from 0. A number past the
    // last index gives no name but is no error.
    EXPECT_EQ(Run(u"IndName(1, -1)").value.Str, u"Nummer");
    EXPECT_EQ(Run(u"IndName(1, -2)").value.Str, u"Markierung");
    EXPECT_EQ(Run(u"IndName(1, 0)").value.Str, u"NachName");
    EXPECT_EQ(Run(u"IndName(1, 5)").value.Str, u"");
    EXPECT_EQ(Run(u"IndName(1, -1)", kModeCheck, 0).value.Str, u"");
    // The definition lists the column with its key length. A third argument of 1 leaves the length
    // out.
    EXPECT_EQ(Run(u"IndDef(1, 0)").value.Str, u"Name:40");
    EXPECT_EQ(Run(u"IndDef(1, 0, 1)").value.Str, u"Name");

    // Without a third argument GetType gives the type letter alone. With 2 it adds the length, and
    // with 5 also ",N" for a nullable column, which Notiz is and Name is not.
    EXPECT_EQ(Run(u"GetType(1, 2)").value.Str, u"S");
    EXPECT_EQ(Run(u"GetType(1, 2, 2)").value.Str, u"S 40");
    EXPECT_EQ(Run(u"GetType(1, 3, 5)").value.Str, u"S 40,N");
    EXPECT_EQ(Run(u"GetType(1, 2, 5)").value.Str, u"S 40");
    EXPECT_EQ(Run(u"GetType(1, 4, 2)").value.Str, u"F 15");
    EXPECT_EQ(Run(u"GetType(1, 5)").value.Str, u"M");
    EXPECT_EQ(Run(u"GetType(1, 6)").error, 14);

    // GenIndex: the first index of a table without system indexes takes
    // slot 0, which is success.
    Result r = Run(u"GenIndex(3, \"Ort\", \"NachOrt\")");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.Int(), 0);
    EXPECT_EQ(Run(u"IndName(3, 0)").value.Str, u"NachOrt");
    r = Run(u"GenIndex(3, \"Fehlt\", \"Zwei\")");
    EXPECT_EQ(r.error, kSilentStop);
    EXPECT_EQ(Run(u"DelIndex(3, 0)").Int(), 0);
    EXPECT_EQ(Run(u"IndName(3, 0)").value.Str, u"");
    // The table's -6 comes back as the value 6: DelIndex turns the sign, unlike TransOn and
    // TransOff, which return their codes negative.
    lager.DeleteResult = -6;
    EXPECT_EQ(Run(u"DelIndex(3, 0)").Int(), 6);
    EXPECT_EQ(Run(u"RegenInd(1, 0)").error, 0);
    EXPECT_EQ(Run(u"RegenAll(1)").Int(), 0);
    EXPECT_EQ(artikel.Regenerated, (std::vector<int16_t>{0}));
    EXPECT_EQ(Run(u"DbDir(1)").value.Str, u"C:\\Daten\\");
    EXPECT_EQ(Run(u"DbDir(2)").value.Str, u"");
}

TEST_F(TableFunctionsTest, RecordIdCounter) {
    EXPECT_EQ(Run(u"SetAuto(3, 0)").Int(), 0);  // no RecordId column
    EXPECT_EQ(Run(u"SetAuto(2, 0)").Int(), 0);  // no engine table
    // An argument of 0 reads the counter: three records have used ids 1 to 3, so the next is 4.
    // Setting it to 100 makes 100 the next id, and CurrentRecordId, the last one given out, is
    // then 99.
    EXPECT_EQ(Run(u"SetAuto(1, 0)").Int(), 4);
    EXPECT_EQ(Run(u"SetAuto(1, 100)").Int(), 0);
    EXPECT_EQ(Run(u"CurrentRecordId(1)").Int(), 99);
    EXPECT_EQ(Run(u"SetAuto(1, 0)", kModeCheck, 0).Int(), 0);
}

// ---- Bookmarks -----------------------------------------------------------------------

TEST_F(TableFunctionsTest, BookmarksAndArrays) {
    EXPECT_EQ(Run(u"SetMark(1, 3)").Int(), 3);
    // Records 5 and 9 do not exist in a table of three, so SetMark does not check against the
    // record count. Marking 5 twice leaves one entry, hence three bookmarks and not four.
    Run(u"SetMark(1, 5)");
    Run(u"SetMark(1, 9)");
    Run(u"SetMark(1, 5)");
    EXPECT_EQ(Run(u"NMarks(1)").Int(), 3);
    EXPECT_EQ(Run(u"IsMark(1, 5)").Int(), 1);
    Run(u"SetMark(1, 4)");
    EXPECT_EQ(Run(u"DelMark(1, 4)").Int(), 4);
    EXPECT_EQ(Run(u"IsMark(1, 4)").Int(), 0);

    // AndMarks of 3, 5, 9 with an array holding 5 and 9 leaves 5 and 9.
    const uint16_t numbers = Array("Nummern", kVariantInteger, 3);
    TZadArrayVariable* array =
        dynamic_cast<TZadArrayVariable*>(services.Variables.GetVariable(numbers));
    // The names follow the order of use, not the index: five is index 0, which holds the value 5,
    // while one and two are the indexes 1 and 2.
    const int32_t five[] = {0};
    TZadVariant v;
    v.SetInteger(5);
    array->SetElement(five, v);
    const int32_t one[] = {1};
    v.SetInteger(9);
    array->SetElement(one, v);
    EXPECT_EQ(RunCode(WithArray(53, kArtikel, numbers)).Int(), 0);
    EXPECT_EQ(Marks(artikelAccessor), (std::vector<int32_t>{5, 9}));

    // NotMarks: the array's numbers that were not bookmarked.
    v.SetInteger(2);
    const int32_t two[] = {2};
    array->SetElement(two, v);
    // The array now holds 5, 9, 2 and an unset last element. 5 and 9 were bookmarked and drop out,
    // and the unset 0 is no record number, so 2 alone is left.
    EXPECT_EQ(RunCode(WithArray(54, kArtikel, numbers)).Int(), 0);
    EXPECT_EQ(Marks(artikelAccessor), (std::vector<int32_t>{2}));

    // GetMarks into a string array: 44, nothing changes.
    const uint16_t strings = Array("Texte", kVariantString, 3);
    const Result r = RunCode(WithArray(50, kArtikel, strings));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.Int(), 44);
    EXPECT_EQ(Marks(artikelAccessor), (std::vector<int32_t>{2}));
    // A plain variable is no array: 51 as the value.
    EXPECT_EQ(RunCode(std::string{static_cast<char>(kFamilyTable), 49, '(', 'D', 1, ',',
                                  static_cast<char>(kOpVariable), 1, 0, ')'})
                  .Int(),
              51);
    // Anything else is error 51.
    EXPECT_EQ(
        RunCode(std::string{static_cast<char>(kFamilyTable), 53, '(', 'D', 1, ',', 'D', 1, ')'})
            .error,
        51);

    // A Bit array replaces the bookmarks; GetMarks fills an Integer array.
    const uint16_t bits = Array("Bits", kVarTypeMarks, 15);
    services.Variables.GetArrayData(bits)[0] = 0b1010'0000;  // records 5 and 7
    EXPECT_EQ(RunCode(WithArray(49, kArtikel, bits)).Int(), 0);
    EXPECT_EQ(Marks(artikelAccessor), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(RunCode(WithArray(50, kArtikel, numbers)).Int(), 0);
    TZadVariant first;
    array->GetElement(five, first);
    EXPECT_EQ(first.Value, 5);
    EXPECT_EQ(Run(u"DelMarks(1)").Int(), 1);
    EXPECT_EQ(Run(u"NMarks(1)").Int(), 0);
    // While checking nothing changes.
    EXPECT_EQ(RunCode(WithArray(49, kArtikel, bits), kModeCheck, 0).Int(), 0);
    EXPECT_EQ(Run(u"NMarks(1)").Int(), 0);
    // The list is empty at this point, and sorting it still counts as success.
    EXPECT_EQ(Run(u"SortMark(1, \"Name\")").Int(), 1);
}

TEST_F(TableFunctionsTest, RecordsIntoArraysAndBack) {
    // The record buffer as a Real array; memo references stay with the record.
    artikelAccessor.GotoRecord(1);
    ASSERT_EQ(Run(u"ModifyRec(1)").error, 0);
    artikelAccessor.SetMemoString(kText, "Erster Text");
    ASSERT_EQ(Run(u"PostRec(1)").Int(), 1);
    // The array takes the raw bytes of the record, so it has to be large enough for the whole of
    // it: bound 63 gives 64 Reals of 8 bytes, 512 bytes.
    const uint16_t copy = Array("Kopie", kVariantReal, 63);
    EXPECT_EQ(RunCode(WithArray(51, kArtikel, copy)).Int(), 0);
    artikelAccessor.GotoRecord(2);
    // Record 2's own memo reference is noted before the copy. If the copy carried over record 1's
    // reference, both records would point to the same memo text.
    const int32_t before = artikel.GetReference(artikelAccessor.GetRecordBuffer(), kText);
    EXPECT_EQ(RunCode(WithArray(52, kArtikel, copy)).Int(), 0);
    uint8_t* buffer = artikelAccessor.GetRecordBuffer();
    EXPECT_EQ(artikel.GetString(buffer, kName), "Apfel");
    EXPECT_EQ(artikel.GetReference(buffer, kText), before);
    // Only a Real array takes a record.
    const uint16_t numbers = Array("Zahlen", kVariantInteger, 3);
    EXPECT_EQ(RunCode(WithArray(51, kArtikel, numbers)).Int(), 44);
}

TEST_F(TableFunctionsTest, CopyRecordBetweenTables) {
    // SetRecord copies from the first table's buffer into the second's. The RecordId goes along:
    // Kunden record 1 shows id 2, Birne's, but in the buffer alone.
    artikelAccessor.GotoRecord(2);
    kundenAccessor.GotoRecord(1);
    EXPECT_TRUE(Run(u"SetRecord(1, 2)").value.IsEmpty());
    uint8_t* buffer = kundenAccessor.GetRecordBuffer();
    EXPECT_EQ(kunden.GetString(buffer, kName), "Birne");
    int32_t id = 0;
    kunden.GetRecordId(buffer, id);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(kunden.GetRecordCount(), 3);  // nothing written
    // Source and target must be two different open tables. The same table twice and a number that
    // is not open both give the bad-table error.
    EXPECT_EQ(Run(u"SetRecord(1, 1)").error, kErrBadTable);
    EXPECT_EQ(Run(u"SetRecord(1, 8)").error, kErrBadTable);
}

// ---- Stored expressions --------------------------------------------------------------

TEST_F(TableFunctionsTest, WhatLeavesTheDatabaseStopsInTheSandbox) {
    EXPECT_EQ(Run(u"NewTable(1, \"Kopie\", 7)").Int(), 0);
    ASSERT_EQ(session.NewTables.size(), 1u);
    EXPECT_EQ(session.NewTables[0].Name, "Kopie");
    EXPECT_EQ(session.NewTables[0].Second, 7);
    // The two failures surface differently: NewTable turns the session's -72 into the value 72,
    // while DatToDbf raises 141 as an error.
    session.NewTableResult = -72;
    EXPECT_EQ(Run(u"NewTable(1, \"Kopie\")").Int(), 72);
    EXPECT_EQ(Run(u"DatToDbf(1, \"artikel.dbf\", 2)").error, 0);
    ASSERT_EQ(session.Exports.size(), 1u);
    EXPECT_EQ(session.Exports[0].Table, "Artikel.dat");
    session.ExportResult = 141;
    EXPECT_EQ(Run(u"DatToDbf(1, \"artikel.dbf\")").error, 141);

    Solver().Sandbox = 1;
    for (const auto& [source, name] : {std::pair{u"NewTable(1, \"Kopie\")", u"NewTable"},
                                       std::pair{u"DatToDbf(1, \"x.dbf\")", u"DatToDbf"}}) {
        const Result r = Run(source);
        EXPECT_EQ(r.error, 82);
        EXPECT_EQ(r.text, name);
    }
    // Both counts are still at the two calls made before the sandbox was on, so the refused calls
    // never reached the session.
    EXPECT_EQ(session.NewTables.size(), 2u);
    EXPECT_EQ(session.Exports.size(), 2u);
    // Writes to the database's own tables stay allowed.
    EXPECT_EQ(Run(u"WriteRec(1, 9)").error, 0);
    Solver().Sandbox = 0;
}

// ---- Relation tables -----------------------------------------------------------------

class RelationTableTest : public TableFunctionsTest {
protected:
    // Adds two indexes over the same link columns in opposite order, so that the links can be
    // searched from either side: index 1 starts with Artikel, index 2 with Kunde. Their order of
    // creation matters, as MarkRelated picks one by the side it starts from.
    RelationTableTest() {
        EXPECT_GE(artikelKunden.CreateIndex(
                      "NachArtikel", Fields({{1, 4, kColumnLink}, {2, 4, 25}}), {}, 0, false),
                  0);
        EXPECT_GE(artikelKunden.CreateIndex("NachKunde", Fields({{2, 4, kColumnLink}, {1, 4, 25}}),
                                            {}, 0, false),
                  0);
        // Artikel 1 with Kunden 1 and 3, Artikel 2 with Kunde 2.
        for (const auto& [a, k] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{2, 2}}) {
            std::vector<uint8_t> record(static_cast<size_t>(artikelKunden.GetRecordSize()));
            artikelKunden.InitRecord(record.data());
            artikelKunden.SetLinkField(record.data(), 1, a, false);
            artikelKunden.SetLinkField(record.data(), 2, k, false);
            artikelKunden.AppendRecord(record.data(), nullptr);
        }
        // The tests below call MarkRelated on the solver directly, without RunCode passing a mode
        // to Evaluate, so execution mode is set here.
        Solver().Mode = kModeExecute;
    }
};

TEST_F(RelationTableTest, MarkRelatedCountsEachDetailOnce) {
    artikelAccessor.GotoRecord(1);
    // In mode 0 the result counts the bookmarks newly set. The same call again gives 0 because
    // Kunden 1 and 3 are already in the list.
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 0, 0), 2);
    EXPECT_EQ(Marks(kundenAccessor), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 0, 0), 0);
    EXPECT_EQ(Marks(kundenAccessor), (std::vector<int32_t>{1, 3}));
    // Mode 1 keeps the related ones that were bookmarked, mode 2 removes them.
    kundenAccessor.GetBookmarks().Clear();
    kundenAccessor.GetBookmarks().Add(3);
    kundenAccessor.GetBookmarks().Add(2);
    // Bookmarked are 3 and 2, related are 1 and 3, so 3 is left and the result is 1. In mode 2
    // below both remaining bookmarks go and the result is 0, so it does not count removals.
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 0, 1), 1);
    EXPECT_EQ(Marks(kundenAccessor), (std::vector<int32_t>{3}));
    kundenAccessor.GetBookmarks().Add(1);
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 0, 2), 0);
    EXPECT_TRUE(Marks(kundenAccessor).empty());
    // The relation table's accessor is where it was.
    EXPECT_EQ(relationAccessor.GetAccessKind(), IZadAccessor::kPhysicalOrder);
    // From the other side: index 2.
    kundenAccessor.GotoRecord(2);
    EXPECT_EQ(Solver().MarkRelated(kKunden, kArtikelKunden, 0, 0), 1);
    EXPECT_EQ(Marks(artikelAccessor), (std::vector<int32_t>{2}));
    // No relation table: 58.
    artikelKunden.RelationTable = false;
    // The result 0 could also mean that nothing new was marked. Clearing Error first makes sure
    // that the code checked afterwards comes from this call.
    Solver().Error = 0;
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 0, 0), 0);
    EXPECT_EQ(Solver().Error, kErrBadTable);
}

TEST_F(RelationTableTest, MarkRelAndRelIndexAsCompiled) {
    artikelAccessor.GotoRecord(1);
    EXPECT_EQ(Run(u"MarkRel(1, 4)").Int(), 2);
    EXPECT_EQ(Marks(kundenAccessor), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Run(u"MarkRel(1, 4, 0, 2)").Int(), 0);
    EXPECT_TRUE(Marks(kundenAccessor).empty());
    // While checking nothing is marked.
    EXPECT_EQ(Run(u"MarkRel(1, 4)", kModeCheck, 0).Int(), 0);
    EXPECT_TRUE(Marks(kundenAccessor).empty());
    // The index number chooses one of the two sides, so 3 is answered with -13 as a value. MarkRel
    // on table 2, which is no relation table, is an error instead.
    EXPECT_EQ(Run(u"RelIndex(4, 3)").Int(), -13);
    EXPECT_EQ(Run(u"RelIndex(4, 1, 1)").Int(), 0);
    EXPECT_EQ(Run(u"MarkRel(1, 2)").error, kErrBadTable);
}

TEST_F(RelationTableTest, RelationIndexWithAMask) {
    EXPECT_EQ(Solver().RelationIndex(kArtikelKunden, 3, 0), -13);
    ASSERT_EQ(Solver().RelationIndex(kArtikelKunden, 1, 1), 0);
    const int16_t slot = artikelKunden.ResolveIndexNumber(1);
    TZadIndexFile* index = artikelKunden.GetIndexFile(slot);
    ASSERT_NE(index, nullptr);
    // The key is made up of a record number, the two link ids and a mask word: 4 + 4 + 4 + 2 = 14
    // bytes. The last argument 1 to RelationIndex asked for the mask.
    EXPECT_EQ(index->KeyBufferSize(), 14);
    // Entries written with a mask: only those sharing a bit are marked. They
    // name records the table has: an entry beyond its records is damage.
    std::vector<uint8_t> key(14, 0);
    // The entries go straight into the index and differ from the records they name: relation
    // record 2 links Artikel 1 with Kunde 3, its entry here Artikel 3 with Kunde 1. That Kunde 1
    // gets marked shows that MarkRelated takes the link from the key, not from the record.
    TzfMemory::WriteInteger(key.data(), 0, 2);
    TzfMemory::WriteInteger(key.data(), 4, 3);  // Artikel 3
    TzfMemory::WriteInteger(key.data(), 8, 1);  // Kunde 1
    TzfMemory::WriteWord(key.data(), 12, 4);
    ASSERT_EQ(index->Insert(key.data()), 0);
    TzfMemory::WriteInteger(key.data(), 0, 3);
    TzfMemory::WriteInteger(key.data(), 8, 2);
    TzfMemory::WriteWord(key.data(), 12, 1);
    ASSERT_EQ(index->Insert(key.data()), 0);
    artikelAccessor.GotoRecord(3);
    // Mask 4 shares a bit with the first entry's 4 but not with the second's 1, so Kunde 1 is
    // marked. Mask 0 below switches the filter off, and Kunde 2 is the one new bookmark.
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 4, 0), 1);
    EXPECT_EQ(Marks(kundenAccessor), (std::vector<int32_t>{1}));
    EXPECT_EQ(Solver().MarkRelated(kArtikel, kArtikelKunden, 0, 0), 1);
    EXPECT_EQ(Marks(kundenAccessor), (std::vector<int32_t>{1, 2}));
}

// ---- The bit-array operation ---------------------------------------------------------

TEST_F(TableFunctionsTest, BitArrayOperation) {
    const uint16_t a = Array("A", kVarTypeMarks, 15);
    const uint16_t b = Array("B", kVarTypeMarks, 15);
    const uint16_t n = Array("N", kVariantInteger, 3);
    // The spans view the variables' own storage, so bits set through them are what the operation
    // reads, and its results show up in them.
    std::span<uint8_t> bitsA = services.Variables.GetArrayData(a);
    std::span<uint8_t> bitsB = services.Variables.GetArrayData(b);
    bitsA[0] = 0b0000'1111;
    bitsB[0] = 0b0011'1100;
    TZadVariables& vars = services.Variables;
    EXPECT_EQ(BitArrayOperation(vars, u'N', a, 0), 4);
    // "L" then "M": the bits come back through the slot.
    EXPECT_EQ(BitArrayOperation(vars, u'L', a, 0x13), 4);
    // Cleared so that the four bits found after "M" can have come from nowhere but the slot "L"
    // filled.
    bitsA[0] = 0;
    EXPECT_EQ(BitArrayOperation(vars, u'M', a, 3), 4);
    EXPECT_EQ(bitsA[0], 0b0000'1111);
    // The result is written into the first array and its bit count returned. A has bits 0 to 3 and
    // B bits 2 to 5, so "D" keeps the common bits 2 and 3. That is why A is set again before "F",
    // which removes B's bits and leaves 0 and 1.
    EXPECT_EQ(BitArrayOperation(vars, u'D', a, b), 2);
    EXPECT_EQ(bitsA[0], 0b0000'1100);
    bitsA[0] = 0b0000'1111;
    EXPECT_EQ(BitArrayOperation(vars, u'F', a, b), 2);
    EXPECT_EQ(bitsA[0], 0b0000'0011);
    // A still holds bits 0 and 1 from "F". Joined with B's 2 to 5 this makes six bits.
    EXPECT_EQ(BitArrayOperation(vars, u'G', a, b), 6);
    EXPECT_EQ(bitsA[0], 0b0011'1111);
    // An array of another type is refused with -44, as first operand here and as second below.
    // Being negative, it cannot be taken for a bit count.
    EXPECT_EQ(BitArrayOperation(vars, u'N', n, 0), -44);
    EXPECT_EQ(BitArrayOperation(vars, u'G', a, n), -44);
}

}  // namespace
}  // namespace zad
