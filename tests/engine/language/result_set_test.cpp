// Result sets over a scripted plan of two in-memory tables.

#include "engine/language/result_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/storage/column_layout.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/fake_coder.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"
#include "tests/support/scripted_plan.h"

namespace zad {
namespace {

using testsupport::MemRelation;
using testsupport::ScriptedQueryPlan;
using testsupport::SessionAccessor;

// A coder whose key definitions are set by the test.
class OrderCoder : public testsupport::FakeCoder {
public:
    // Ignores the order text and hands out whatever the test put into Definition and Result. The
    // text given to SetOrderBy therefore has no influence on the sort in these tests.
    int16_t CompileKeyDefinition(const WideString&, int16_t, TZadKeyDefinition& fields,
                                 TZadTableSet&) override {
        fields = Definition;
        return Result;
    }
    // Entry i: table, column (descending: bit 15), length, type.
    void Entry(int i, uint16_t table, uint16_t column, bool descending, int16_t length,
               uint8_t type) {
        // Writes the packed entry byte by byte, low byte first. Column 1 descending becomes
        // 0x8001, stored as 0x01 and 0x80. The table's high byte is fixed at 0, so table must stay
        // below 256. Only entry i is touched; entries from an earlier call remain until Definition
        // is cleared.
        uint8_t* p = Definition.data() + i * kKeyDefinitionEntrySize;
        const uint16_t c = static_cast<uint16_t>(column | (descending ? kKeyFieldDescending : 0));
        p[0] = static_cast<uint8_t>(table);
        p[1] = 0;
        p[2] = static_cast<uint8_t>(c & 0xFF);
        p[3] = static_cast<uint8_t>(c >> 8);
        p[4] = static_cast<uint8_t>(length & 0xFF);
        p[5] = static_cast<uint8_t>(length >> 8);
        p[6] = type;
    }
    TZadKeyDefinition Definition{};
    // What the compile step reports: 0 is success, a negative value an error code.
    int16_t Result = 0;
};

// Preis x 2 of the context's article; a price above 100 raises 43.
class DoubledPrice : public TZadContextCalculation {
public:
    explicit DoubledPrice(TZadServices* services) : TZadContextCalculation(services, u"Preis*2") {}
    bool IsSqlLanguage() const override { return false; }
    void Reset() override {}
    void Prepare(IZadDbContext&) override {}
    // Reads column 2 of the record that the accessor in slot 1 stands on, so the article must be
    // positioned before the call. Birne's 2.0 gives 4. A price of exactly 100 still passes;
    // Dattel's 200 raises, and the set reports that as -43.
    void Calculate(IZadDbContext& context, TZadVariant& value) override {
        IZadAccessor* accessor = context.GetAccessor(1);
        TZadVariant preis;
        accessor->FetchFieldValue(kModeExecute, 2, preis);
        if (preis.AsFloat() > 100) RaiseEngineError(43, WideString(u"Preis"));
        value.SetFloat(preis.AsFloat() * 2);
    }
};

// An accessor whose deletes of one record fail.
class RefusingAccessor : public SessionAccessor {
public:
    using SessionAccessor::SessionAccessor;
    // Returns before the base class is called, so a refused record stays in the table untouched.
    // The comparison uses the record number at the time of the call, which can change when other
    // records are deleted.
    int16_t DeleteRecord() override {
        if (RefuseAll || GetRecNo() == Refused) return -105;
        return SessionAccessor::DeleteRecord();
    }
    // Record numbers start at 1, so 0 refuses nothing.
    int32_t Refused = 0;
    bool RefuseAll = false;
};

struct Column {
    const char* Name;
    int Type;
    uint16_t Relation;  // 0: calculated
    // Counts from 1 within the source relation; a calculated column has no source and passes 0.
    int16_t SourceColumn;
};

// Artikel (slot 1): Name (string 20), Preis (Float), LiefNr (LongInt),
// Notiz (Memo); Lieferant (slot 2): Name (string 20), Ort (string 20).
//
//   Artikel   1 Birne 2.0    2 Apfel 3.0    3 Apfel 1.0    4 Dattel 200.0
//   Lieferant 1 Hof Bonn     2 Markt Köln
//
// The plan's rows: (1, 1), (2, 2), (3, 1), (4, none).
class ResultSetTest : public ::testing::Test {
protected:
    // Slot numbers in the session. The same numbers name the table in an OrderCoder entry, where
    // kResult means the result set's own columns.
    static constexpr uint16_t kArtikel = 1, kLieferant = 2, kResult = 3;

    ResultSetTest()
        : artikel_(&services_, 5, "Artikel.dat"),
          lieferant_(&services_, 5, "Lieferant.dat"),
          session_(1, &services_),
          artAccessor_(artikel_, kArtikel, &services_, &session_.Context()),
          liefAccessor_(lieferant_, kLieferant, &services_, &session_.Context()) {
        auto coder = std::make_unique<OrderCoder>();
        // Ownership moves to the session on the next line, so the plain pointer is taken first;
        // the tests use it to change the order definition later.
        coder_ = coder.get();
        EXPECT_EQ(
            session_.OpenLanguage(std::move(coder), std::make_unique<TZadCoreSolver>(&services_)),
            0);
        // The order of these calls fixes the column numbers that the tests rely on: Preis is 2,
        // LiefNr 3 and Notiz 4. Columns are added before Activate, and the record size is asked
        // for only afterwards.
        artikel_.AddColumn("Name", kColumnString, 0, 20);
        artikel_.AddColumn("Preis", kColumnFloat);
        artikel_.AddColumn("LiefNr", kColumnLongInt);
        artikel_.AddColumn("Notiz", kColumnMemo);
        lieferant_.AddColumn("Name", kColumnString, 0, 20);
        lieferant_.AddColumn("Ort", kColumnString, 0, 20);
        artikel_.Activate(0);
        lieferant_.Activate(0);
        session_.Attach(kArtikel, &artikel_, &artAccessor_);
        session_.Attach(kLieferant, &lieferant_, &liefAccessor_);
        for (const auto& [name, preis] :
             {std::pair{"Birne", 2.0}, {"Apfel", 3.0}, {"Apfel", 1.0}, {"Dattel", 200.0}}) {
            // Starts as zero bytes, and LiefNr is never filled in: which supplier belongs to an
            // article comes from the plan's rows alone.
            std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()), 0);
            artikel_.SetString(record.data(), 1, name);
            artikel_.SetFloat(record.data(), 2, preis);
            // Both Apfel records get the same memo text, so memo checks can tell articles apart by
            // name only.
            artikel_.WriteMemo(record.data(), 4, std::string("Notiz ") + name);
            artikel_.AppendRecord(record.data(), nullptr);
        }
        for (const auto& [name, ort] : {std::pair{"Hof", "Bonn"}, {"Markt", "Köln"}}) {
            std::vector<uint8_t> record(static_cast<size_t>(lieferant_.GetRecordSize()), 0);
            lieferant_.SetString(record.data(), 1, name);
            // Strings are stored in code page 1252, where "Köln" takes four bytes instead of the
            // five of UTF-8. Expected values have to be converted in the same way.
            lieferant_.SetString(record.data(), 2, rtl::Utf8ToCp1252(ort));
            lieferant_.AppendRecord(record.data(), nullptr);
        }
    }
    ~ResultSetTest() override {
        // The session was given a plain pointer to the set. Since set_ is declared after session_
        // it is destroyed first, so slot 3 must be emptied before that happens.
        if (set_ != nullptr) session_.Detach(kResult);
    }

    // The five columns: Name, Preis, Lieferant's Name, Doppelt (calculated),
    // Ort.
    static std::vector<Column> FiveColumns() {
        // Two columns are called Name on purpose, so that lookups by name have to choose between
        // them. The calculated column has no source relation.
        return {{"Name", kColumnString, kArtikel, 1},
                {"Preis", kColumnFloat, kArtikel, 2},
                {"Name", kColumnString, kLieferant, 1},
                {"Doppelt", kColumnFloat, 0, 0},
                {"Ort", kColumnString, kLieferant, 2}};
    }

    // A result set over the plan, entered into the session as slot 3.
    TZadResultSet& Make(std::vector<uint16_t> relations, std::vector<std::vector<int32_t>> rows,
                        std::vector<Column> columns = FiveColumns()) {
        // The assignment below destroys the previous set, so it has to leave the session first.
        // References returned by an earlier Make are invalid from then on.
        if (set_ != nullptr) session_.Detach(kResult);
        set_ = std::make_unique<TZadResultSet>(&session_, "Ergebnis");
        std::vector<std::unique_ptr<TZadColumnDef>> defs;
        std::vector<TZadColumnOrigin> origins;
        for (const Column& c : columns) {
            std::unique_ptr<TZadColumnDef> def;
            if (c.Type == kColumnString) {
                def = std::make_unique<TZadStringColumnDef>(c.Name, 20, 0,
                                                            static_cast<int16_t>(c.Type));
            } else {
                // A calculated column gets a null byte, which makes its Float 9 bytes long instead
                // of 8 and lets a failed calculation read as NULL.
                def = TZadColumnDef::CreateByType(
                    c.Type, c.Name,
                    c.Relation == 0 ? kColumnFlagNullable | kColumnFlagNullByte : 0);
            }
            def->SourceRelation = c.Relation;
            def->SourceColumn = c.SourceColumn;
            defs.push_back(std::move(def));
            TZadColumnOrigin origin;
            if (c.Relation == 0) {
                origin.Kind = kOriginCalculated;
                origin.Calculation = std::make_unique<DoubledPrice>(&services_);
            }
            // Plain columns get a default origin too, which keeps both lists the same length with
            // entry i describing column i.
            origins.push_back(std::move(origin));
        }
        set_->SetColumns(std::move(defs), std::move(origins));
        auto context = std::make_unique<testsupport::FakeDbContext>();
        context->AddItem(kArtikel, &artAccessor_);
        context->AddItem(kLieferant, &liefAccessor_);
        // Makes Artikel the relation that deletes, appends and write locks of the set go to.
        context->SetCurrentRelation(kArtikel);
        // Built before the context is moved into the set, because *context could not be used
        // afterwards. The move hands over ownership only; the object itself stays at its address.
        auto plan = std::make_unique<ScriptedQueryPlan>(*context, relations, std::move(rows));
        plan_ = plan.get();
        set_->SetContext(std::move(context));
        set_->SetPlan(std::move(plan));
        session_.Attach(kResult, set_.get());
        EXPECT_EQ(set_->Activate(0), 0);
        return *set_;
    }
    TZadResultSet& MakeDefault() {
        // A 0 in a row stands for no record of that relation, here the article without a supplier.
        return Make({kArtikel, kLieferant}, {{1, 1}, {2, 2}, {3, 1}, {4, 0}});
    }

    // Column c of row n as text (empty for no value).
    std::string Text(int32_t row, int32_t column) {
        std::vector<uint8_t> record(static_cast<size_t>(set_->GetRecordSize()));
        // The return code is ignored on purpose: a row whose calculation fails still has its other
        // columns filled in, and tests read those through here.
        set_->ReadRecord(row, record.data());
        TZadVariant value;
        set_->GetValue(record.data(), column, value);
        return value.IsNull() ? std::string() : value.ToText();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int32_t row = 1; row <= set_->GetRecordCount(); ++row) {
            // The price tells the two Apfel rows apart, as "Apfel/3" and "Apfel/1". This needs a
            // set whose first two columns are name and price, as in FiveColumns.
            names.push_back(Text(row, 1) + "/" + Text(row, 2));
        }
        return names;
    }

    // Declared first and so destroyed last, because the relations, the session and the accessors
    // all hold a pointer to it.
    TZadServices services_{1};
    // The relations outlive the session: its real accessors leave them on
    // destruction.
    MemRelation artikel_;
    MemRelation lieferant_;
    testsupport::TestSession session_;
    RefusingAccessor artAccessor_;
    SessionAccessor liefAccessor_;
    // Owned by the session, so a definition set here also applies to sets made later in the same
    // test.
    OrderCoder* coder_ = nullptr;
    std::unique_ptr<TZadResultSet> set_;
    // Owned by the current set and replaced by each Make.
    ScriptedQueryPlan* plan_ = nullptr;
};

TEST_F(ResultSetTest, FillsRowsAndAssemblesThemOnRead) {
    TZadResultSet& set = MakeDefault();
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(set.GetRecordCount(), 4);
    // A row holds one record number per relation of the plan, in the order the relations were
    // given to Make.
    EXPECT_EQ(set.GetRow(2), (std::vector<int32_t>{2, 2}));
    // 80 bytes: a string of 20 takes 21, a Float 8, and the calculated Float 9 with its null byte.
    EXPECT_EQ(set.GetRecordSize(), 21 + 8 + 21 + 9 + 21);
    EXPECT_EQ(Text(1, 1), "Birne");
    EXPECT_EQ(Text(1, 3), "Hof");
    // Birne's 2.0 doubled, and shown as text without decimals.
    EXPECT_EQ(Text(1, 4), "4");
    EXPECT_EQ(Text(2, 5), rtl::Utf8ToCp1252("Köln"));
    // The missing side of the outer join reads empty.
    EXPECT_EQ(Text(4, 3), "");
    EXPECT_EQ(Text(4, 1), "Dattel");
    // Row numbers outside 1..count.
    std::vector<uint8_t> record(static_cast<size_t>(set.GetRecordSize()));
    EXPECT_EQ(set.ReadRecord(0, record.data()), -19);
    EXPECT_EQ(set.ReadRecord(5, record.data()), -19);
    EXPECT_EQ(set.FirstRecNo(), 1);
    EXPECT_EQ(set.LastRecNo(), 4);
    EXPECT_EQ(set.NextRecNo(4), -19);
    EXPECT_EQ(set.PriorRecNo(1), -19);
    // The fill locked and released the plan's relations.
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
}

TEST_F(ResultSetTest, AFailingCalculationReadsNullAndTheFillGoesOn) {
    TZadResultSet& set = MakeDefault();
    // Sorted, so every row is assembled while filling.
    coder_->Entry(0, kResult, 4, false, 9, kColumnFloat);
    const WideString order(u"Doppelt");
    ASSERT_EQ(set.SetOrderBy(&order), 0);
    // The error raised for Dattel must not end the fill or come back as its result.
    EXPECT_EQ(set.Fill(), 0);
    EXPECT_EQ(set.GetRecordCount(), 4);
    // Dattel's price raises: NULL sorts first.
    std::vector<uint8_t> record(static_cast<size_t>(set.GetRecordSize()));
    // Reading calculates again, so the error returns here as a negative code, while the buffer is
    // still filled apart from the failed column.
    EXPECT_EQ(set.ReadRecord(1, record.data()), -43);
    TZadVariant value;
    set.GetValue(record.data(), 4, value);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(Text(1, 1), "Dattel");
    EXPECT_EQ(services_.LastErrorCode, -43);
    // The failure belongs to one row only. Row 2 is the Apfel at 1.0, whose doubled 2 is the
    // lowest real value.
    EXPECT_EQ(set.ReadRecord(2, record.data()), 0);
}

TEST_F(ResultSetTest, OrderByColumnsOfTheResultAndOfTheSources) {
    TZadResultSet& set = MakeDefault();
    // Any text will do, as OrderCoder does not read it; only a null pointer has a meaning of its
    // own, that of no order.
    const WideString text(u"...");
    // Artikel.Name: equal names keep the plan's order.
    coder_->Entry(0, kArtikel, 1, false, 22, kColumnString);
    ASSERT_EQ(set.SetOrderBy(&text), 0);
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Apfel/3", "Apfel/1", "Birne/2", "Dattel/200"}));
    // Descending.
    coder_->Entry(0, kArtikel, 1, true, 22, kColumnString);
    ASSERT_EQ(set.SetOrderBy(&text), 0);
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Dattel/200", "Birne/2", "Apfel/3", "Apfel/1"}));
    // Name, then the result's own column 2 (Preis).
    coder_->Entry(0, kArtikel, 1, false, 22, kColumnString);
    // The second entry decides between equal names, so now Apfel/1 comes first although the plan
    // gives it later.
    coder_->Entry(1, kResult, 2, false, 8, kColumnFloat);
    ASSERT_EQ(set.SetOrderBy(&text), 0);
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Apfel/1", "Apfel/3", "Birne/2", "Dattel/200"}));
    // No text: the plan's order again.
    ASSERT_EQ(set.SetOrderBy(nullptr), 0);
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Birne/2", "Apfel/3", "Apfel/1", "Dattel/200"}));
}

TEST_F(ResultSetTest, RowsArrivingInOrderOrOutOfOrderComeOutSorted) {
    // Artikel rows 1 Birne, 2 and 3 Apfel, 4 Dattel; ordered by name, equal
    // names keep the plan's order.
    struct Case {
        std::vector<std::vector<int32_t>> Rows;
        // 0 means no limit.
        int32_t Limit;
        std::vector<std::string> Expected;
    };
    // The plan delivers the rows exactly as listed, so each case controls how they reach the sort.
    // In the third, Birne arrives after Dattel and has to move up to third place. In the last, all
    // four are sorted and Dattel, the highest, is cut off by the limit of 3.
    const std::vector<Case> cases = {
        // Already in order, with a tie.
        {{{2, 0}, {3, 0}, {1, 0}, {4, 0}}, 0, {"Apfel/3", "Apfel/1", "Birne/2", "Dattel/200"}},
        {{{3, 0}, {2, 0}, {1, 0}, {4, 0}}, 0, {"Apfel/1", "Apfel/3", "Birne/2", "Dattel/200"}},
        // In order up to the last row.
        {{{2, 0}, {3, 0}, {4, 0}, {1, 0}}, 0, {"Apfel/3", "Apfel/1", "Birne/2", "Dattel/200"}},
        // Out of order from the second row.
        {{{4, 0}, {1, 0}, {3, 0}, {2, 0}}, 0, {"Apfel/1", "Apfel/3", "Birne/2", "Dattel/200"}},
        // A row limit on rows in order and out of order.
        {{{2, 0}, {3, 0}, {1, 0}, {4, 0}}, 2, {"Apfel/3", "Apfel/1"}},
        {{{4, 0}, {1, 0}, {2, 0}, {3, 0}}, 3, {"Apfel/3", "Apfel/1", "Birne/2"}},
    };
    const WideString text(u"Name");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TZadResultSet& set = Make({kArtikel, kLieferant}, cases[i].Rows);
        coder_->Entry(0, kArtikel, 1, false, 22, kColumnString);
        ASSERT_EQ(set.SetOrderBy(&text), 0);
        set.SetRowLimit(cases[i].Limit);
        ASSERT_EQ(set.Fill(), 0);
        EXPECT_EQ(Names(), cases[i].Expected);
        // The read locks must be given back after limited fills as well.
        EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    }
}

// A set filled again and again reuses its sort's lists: fills of fewer
// rows after more and of shorter keys after longer each give their own
// rows.
TEST_F(ResultSetTest, FillingAgainGivesTheSameRowsEachTime) {
    TZadResultSet& set = MakeDefault();
    const WideString text(u"...");
    const std::vector<std::string> byName = {"Apfel/3", "Apfel/1", "Birne/2", "Dattel/200"};
    const std::vector<std::string> byNameAndPrice = {"Apfel/1", "Apfel/3", "Birne/2",
                                                     "Dattel/200"};
    // Key length changes with round % 3 and the limit with round % 4, so 12 rounds cover each
    // combination and 30 repeat them. Round 7 sorts by name and price with a limit of 3 and
    // expects Apfel/1, Apfel/3, Birne/2.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const bool withPrice = round % 3 == 1;
        const int32_t limit = round % 4;
        // Without this, the price entry of an earlier round would still stand behind the name and
        // decide the ties.
        coder_->Definition.fill(0);
        coder_->Entry(0, kArtikel, 1, false, 22, kColumnString);
        if (withPrice) coder_->Entry(1, kResult, 2, false, 8, kColumnFloat);
        ASSERT_EQ(set.SetOrderBy(&text), 0);
        set.SetRowLimit(limit);
        ASSERT_EQ(set.Fill(), 0);
        std::vector<std::string> expected = withPrice ? byNameAndPrice : byName;
        // The limit is at most 3 and the list holds four rows, so this only ever shortens it.
        if (limit > 0) expected.resize(static_cast<size_t>(limit));
        EXPECT_EQ(Names(), expected);
    }
}

TEST_F(ResultSetTest, KeysOfEveryLengthSortAlike) {
    // The name once, or again and again (the price among them): short and
    // long keys, the longest past the sizes the sort copies keys in.
    TZadResultSet& set = MakeDefault();
    const WideString text(u"...");
    // The entry lengths add up to 22, 30, 52, 96 and 140 bytes. From the third entry on the name
    // is merely repeated: name and price have already settled the order, so only the key's length
    // changes.
    for (int fields : {1, 2, 3, 5, 7}) {
        SCOPED_TRACE(fields);
        coder_->Definition.fill(0);
        for (int i = 0; i < fields; ++i) {
            // The price is always the second entry, which is why each count above 1 expects the
            // same rows.
            if (i == 1) {
                coder_->Entry(i, kResult, 2, false, 8, kColumnFloat);
            } else {
                coder_->Entry(i, kArtikel, 1, false, 22, kColumnString);
            }
        }
        ASSERT_EQ(set.SetOrderBy(&text), 0);
        ASSERT_EQ(set.Fill(), 0);
        // Equal names: the lower price first, or by name alone the plan's
        // order.
        EXPECT_EQ(Names(),
                  fields == 1
                      ? (std::vector<std::string>{"Apfel/3", "Apfel/1", "Birne/2", "Dattel/200"})
                      : (std::vector<std::string>{"Apfel/1", "Apfel/3", "Birne/2", "Dattel/200"}));
    }
}

TEST_F(ResultSetTest, OrderByAColumnOutsideTheResultIsUnknown) {
    TZadResultSet& set = MakeDefault();
    const WideString text(u"LiefNr");
    // LiefNr exists in Artikel but is not one of the set's five columns, so the definition
    // compiles and the set itself has to reject it.
    coder_->Entry(0, kArtikel, 3, false, 4, kColumnLongInt);
    EXPECT_EQ(set.SetOrderBy(&text), -50);
    EXPECT_EQ(services_.LastErrorCode, -50);
    EXPECT_EQ(services_.ErrorArgument, u"LiefNr");
    // A compile failure comes back as it is.
    coder_->Result = -25;
    EXPECT_EQ(set.SetOrderBy(&text), -25);
}

TEST_F(ResultSetTest, RowLimits) {
    TZadResultSet& set = MakeDefault();
    // Without an order the fill can stop as soon as the limit is reached.
    set.SetRowLimit(1);
    ASSERT_EQ(set.Fill(), 0);
    // Unsorted: the plan is asked once.
    EXPECT_EQ(plan_->RowsGiven, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Birne/2"}));
    // Sorted: every row is sorted, the first in key order kept.
    coder_->Entry(0, kArtikel, 1, false, 22, kColumnString);
    const WideString text(u"Name");
    ASSERT_EQ(set.SetOrderBy(&text), 0);
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(plan_->RowsGiven, 5);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Apfel/3"}));
}

TEST_F(ResultSetTest, AnEmptyResultHasNoRows) {
    TZadResultSet& set = Make({kArtikel, kLieferant}, {});
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(set.GetRecordCount(), 0);
    // The same code as for a row number outside the set, so callers handle an empty set like
    // running past the end.
    EXPECT_EQ(set.FirstRecNo(), -19);
    EXPECT_EQ(set.LastRecNo(), -19);
}

TEST_F(ResultSetTest, ColumnsAreFoundByNumberAndName) {
    TZadResultSet& set = MakeDefault();
    // A plain number or one after $ counts from 1, and anything that is not found gives -10.
    // "Name" fits columns 1 and 3 and takes the first; a table in front selects the right one, in
    // any case. Ort belongs to Lieferant, so "Artikel.Ort" fails. Doppelt has no source table, and
    // the prefix "X." does not stop it from being found.
    const std::pair<const char*, int32_t> cases[] = {
        {"2", 2},
        {"$2", 2},
        {"0", -10},
        {"99", -10},
        {"", -10},
        {"Name", 1},
        {"ort", 5},
        {"Artikel.Name", 1},
        {"lieferant.NAME", 3},
        {"Artikel.Ort", -10},
        {"Doppelt", 4},
        {"X.Doppelt", 4},
        {"Fehlt", -10},
    };
    for (const auto& [name, column] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(set.FindColumn(name), column);
    }
    // A calculated column has no source, so there is no qualified name to give.
    EXPECT_EQ(set.ReadColumnName(4), "");
    EXPECT_EQ(set.ReadColumnName(1), "Artikel.Name");
    EXPECT_EQ(set.ReadColumnName(5), "Lieferant.Ort");
    AnsiString table;
    AnsiString column;
    set.GetColumnOrigin(3, table, column);
    EXPECT_EQ(table, "Lieferant");
    EXPECT_EQ(column, "Name");
    set.GetColumnOrigin(4, table, column);
    EXPECT_EQ(table, "");
    // A number beyond the last column leaves an empty name and raises no error.
    set.GetColumnOrigin(9, table, column);
    EXPECT_EQ(column, "");
}

TEST_F(ResultSetTest, DeletingThroughTheCurrentTableRenumbersRows) {
    TZadResultSet& set = MakeDefault();
    ASSERT_EQ(set.Fill(), 0);
    std::vector<uint8_t> record(static_cast<size_t>(set.GetRecordSize()));
    ASSERT_EQ(set.ReadRecord(1, record.data()), 0);
    // Row 1 is Artikel 1; the table moves its record 4 into the gap.
    ASSERT_EQ(set.DeleteRecord(record.data(), 1), 0);
    EXPECT_EQ(artikel_.GetRecordCount(), 3);
    EXPECT_EQ(set.GetRecordCount(), 3);
    // The rows were (1, 1), (2, 2), (3, 1), (4, 0). The first goes, the others move up, and the
    // row that pointed to record 4 must now point to 1, or it would name a record that no longer
    // exists.
    EXPECT_EQ(set.GetRow(1), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(set.GetRow(3), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Text(3, 1), "Dattel");
}

TEST_F(ResultSetTest, FlagsFollowThePlan) {
    TZadResultSet& both = MakeDefault();
    ASSERT_EQ(both.Fill(), 0);
    // A set over two relations does not take over a table's flags and cannot be written to.
    EXPECT_EQ(both.Flags, 8);
    EXPECT_TRUE(both.IsReadOnly());
    // Set before the next fill, which is when a set over a single relation takes on that
    // relation's flags.
    artikel_.SetFlags(0x0102);
    // Make destroys the previous set, so the reference both must not be used from here on.
    TZadResultSet& one = Make({kArtikel}, {{1}, {2}}, {{"Name", kColumnString, kArtikel, 1}});
    ASSERT_EQ(one.Fill(), 0);
    EXPECT_EQ(one.Flags, 0x0102);
    EXPECT_FALSE(one.IsReadOnly());
    EXPECT_TRUE(one.GetIndexFileOption());
}

TEST_F(ResultSetTest, WholeTableOperationsAreRefused) {
    TZadResultSet& set = MakeDefault();
    // Passes only if the operation throws an engine error with code 117 and no description. The
    // return inside the handler skips the failure at the end, which is reached when nothing was
    // thrown.
    const auto refused = [](auto&& operation) {
        try {
            operation();
        } catch (const EZadEngine& e) {
            EXPECT_EQ(e.Code(), 117);
            EXPECT_EQ(e.Description(), u"");
            return;
        }
        ADD_FAILURE() << "not refused";
    };
    refused([&] { set.TryBeginRead(); });
    refused([&] { set.CloseStorages(); });
    refused([&] { set.GetSessionCount(); });
    refused([&] { set.AdjustNextRecordId(5); });
    refused([&] { set.TableChanged(0, 0, 0); });
    // No index on a result set: a direct creation is refused.
    refused([&] { set.OpenIndex("tmp001"); });
    // Asking for an index is not refused like creating one: the answer is simply a null pointer.
    EXPECT_EQ(set.GetIndexFile(0), nullptr);
    EXPECT_EQ(set.GetCapacity(), 100000);
    EXPECT_EQ(set.GetTableLevel(), 5);
    EXPECT_TRUE(set.IsResultSet());
    EXPECT_EQ(set.GetTableName(), "Ergebnis");
    // Forwarded to the current relation.
    EXPECT_EQ(set.GetCheckCount(), 0);
    EXPECT_EQ(set.BeginWrite(), 0);
    // Checked on the table itself and between the two calls, to show that the lock really lands on
    // Artikel, the current relation.
    EXPECT_EQ(artikel_.GetWriteLockCount(), 1);
    EXPECT_EQ(set.EndWrite(), 0);
}

// ---- Changes ------------------------------------------------------------------------------

class ResultSetChangeTest : public ResultSetTest {
protected:
    // Name, Notiz of Artikel alone.
    TZadResultSet& MakeArticles() {
        // Notiz is column 4 of Artikel but column 2 of this set, and blob data handed to the set
        // uses the set's number.
        return Make({kArtikel}, {{1}, {2}, {3}, {4}},
                    {{"Name", kColumnString, kArtikel, 1}, {"Notiz", kColumnMemo, kArtikel, 4}});
    }
    AnsiString ArticleMemo(int32_t recNo) {
        // Reads the table directly and not through the set, so it shows what was really stored.
        std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()));
        artikel_.ReadRecord(recNo, record.data());
        AnsiString text;
        artikel_.ReadMemo(4, artikel_.GetReference(record.data(), 4), text, false, -1);
        return text;
    }
};

TEST_F(ResultSetChangeTest, AnAppendedRowHasNoRecordOfTheOtherRelations) {
    TZadResultSet& set = MakeDefault();
    ASSERT_EQ(set.Fill(), 0);
    std::vector<uint8_t> record(static_cast<size_t>(set.GetRecordSize()));
    // Lays out a valid empty record first, as only the name is set afterwards.
    ASSERT_EQ(set.InitRecord(record.data()), 0);
    TZadVariant name;
    name.SetString(u"Feige");
    set.SetValue(record.data(), 1, name);
    // A successful append returns the new row's number. Artikel had four records, so the new one
    // is record 5 there as well.
    EXPECT_EQ(set.AppendRecord(record.data(), nullptr), 5);
    EXPECT_EQ(set.GetRow(5), (std::vector<int32_t>{5, 0}));
    EXPECT_EQ(Text(5, 1), "Feige");
    EXPECT_EQ(Text(5, 3), "");
}

TEST_F(ResultSetChangeTest, MemoReferencesChangeOnlyThroughBlobData) {
    TZadResultSet& set = MakeArticles();
    ASSERT_EQ(set.Fill(), 0);
    // Row 2's buffer carries row 1's memo reference.
    std::vector<uint8_t> first(static_cast<size_t>(set.GetRecordSize()));
    std::vector<uint8_t> second(static_cast<size_t>(set.GetRecordSize()));
    set.ReadRecord(1, first.data());
    set.ReadRecord(2, second.data());
    const int32_t notiz = set.GetColumnOffset(2);
    // Overwrites the 4-byte memo reference, so the buffer for row 2 now points to Birne's memo.
    // Stored as it is, this would leave two records sharing one memo.
    std::copy_n(first.data() + notiz, 4, second.data() + notiz);
    TZadVariant name;
    name.SetString(u"Quitte");
    set.SetValue(second.data(), 1, name);
    // No blob data is passed, so the name changes and record 2 keeps the reference it already had.
    ASSERT_EQ(set.UpdateRecord(second.data(), nullptr, 2, nullptr), 0);
    EXPECT_EQ(Text(2, 1), "Quitte");
    EXPECT_EQ(ArticleMemo(2), "Notiz Apfel");
    // An append takes no reference either; its memo comes from the blob data.
    TZadBlobDataList blobs{{2, "neu", {}}};
    ASSERT_EQ(set.AppendRecord(first.data(), &blobs), 5);
    EXPECT_EQ(ArticleMemo(5), "neu");
    EXPECT_EQ(ArticleMemo(1), "Notiz Birne");
    // The update's blob data changes the memo.
    blobs[0].Data = "anders";
    // The buffer still carries the foreign reference. The new text must go to record 2's own memo,
    // which the check on record 1 below confirms.
    ASSERT_EQ(set.UpdateRecord(second.data(), nullptr, 2, &blobs), 0);
    EXPECT_EQ(ArticleMemo(2), "anders");
    EXPECT_EQ(ArticleMemo(1), "Notiz Birne");
}

TEST_F(ResultSetChangeTest, EmptyTableCountsAndRecordsAPartialFailure) {
    TZadResultSet& set = MakeArticles();
    ASSERT_EQ(set.Fill(), 0);
    artAccessor_.Refused = 2;
    // Clears errors left from before, so the code checked below can only come from EmptyTable.
    services_.ClearError();
    // A partial failure returns the number of records deleted, 4 - 1 = 3, and leaves the error in
    // the services. Callers that look at the result alone do not see the refusal.
    EXPECT_EQ(set.EmptyTable(), 3);
    EXPECT_EQ(services_.LastErrorCode, -105);
    // The set drops all its rows, including the one whose record is still in the table.
    EXPECT_EQ(set.GetRecordCount(), 0);
    // The deleted records stay deleted; the refused one is left.
    ASSERT_EQ(artikel_.GetRecordCount(), 1);
    std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()));
    artikel_.ReadRecord(1, record.data());
    // The refused record was number 2 and is now 1, since the table closes its gaps.
    EXPECT_EQ(artikel_.GetString(record.data(), 1), "Apfel");
    // None deleted: the first failure.
    ASSERT_EQ(set.Fill(), 0);
    artAccessor_.RefuseAll = true;
    // With nothing deleted there is no count to report, so the error code itself comes back. A
    // negative result therefore means that no record was removed.
    EXPECT_EQ(set.EmptyTable(), -105);
}

}  // namespace
}  // namespace zad
