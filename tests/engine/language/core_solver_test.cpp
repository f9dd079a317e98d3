/*
 * Drives the byte-code interpreter of the language with small hand-built codes and checks the
 * error, the value, the end position and the state it leaves behind. The fixture opens a session
 * that takes over the solver and a recording coder, then attaches two in-memory tables and puts
 * both on their first record. A test chains bytes with C(), hands them to Run() or directly to a
 * solver method, and compares the outcome with the variables, the accessors or the stored records.
 * AggregateTest builds on the same fixture and feeds accumulators one value at a time. The closing
 * fuzz test holds random and damaged codes to the invariants the single tests rely on: a balanced
 * operand stack, no read lock left and the accessor back on its record.
 */
#include "engine/language/core_solver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/language/error_object.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/code_builder.h"
#include "tests/support/fake_coder.h"
#include "tests/support/fake_language.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/mem_relation.h"

namespace zad {
namespace {

using namespace rtl::literals;
using testsupport::CodeBuilder;
using testsupport::FakeAccessor;
using testsupport::FakeCoder;
using testsupport::FakeLocalSession;
using testsupport::MemRelation;
using testsupport::SessionAccessor;
using testsupport::TestSession;

// Every chain starts from a fresh builder, so codes built side by side in one expression share no
// bytes.
CodeBuilder C() {
    return CodeBuilder();
}

// An accessor that can be made to fail: a refused GotoRecord, or a field
// read that raises.
class FailingAccessor : public SessionAccessor {
public:
    using SessionAccessor::SessionAccessor;
    // The refusal is limited to record numbers above 0; 0 and negative numbers still reach the
    // base class. The layer reports errors as negative numbers, and the solver turns this -110
    // into the 110 that FailuresInsideALinkPathPutEverythingBack expects.
    int16_t GotoRecord(int32_t recNo) override {
        if (RefuseGoto && recNo > 0) return -110;
        return SessionAccessor::GotoRecord(recNo);
    }
    // Raises before the base class is asked, so value keeps what it held. The exception has to
    // travel through the solver, which must undo its own state on the way out.
    int16_t FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) override {
        if (RaiseOnFetch) RaiseEngineError(52, "Lesefehler");
        return SessionAccessor::FetchFieldValue(mode, column, value);
    }
    // With both switches off the accessor behaves as its base class. GoogleTest builds a new
    // fixture for each test, so a switch left on does not reach the next one.
    bool RefuseGoto = false;
    bool RaiseOnFetch = false;
};

// The number passes through a double, which is exact for integers up to 2^53; the 36'000'000'000
// used for a time fits, INT64_MAX would not. Integer, time and date kinds drop a fraction in the
// cast. Strings have no case here, so tests fill them with SetString.
TZadVariant Make(uint16_t kind, double v = 0) {
    TZadVariant value;
    switch (kind) {
        case kVariantInteger:
            value.SetInteger(static_cast<int64_t>(v));
            break;
        case kVariantReal:
            value.SetFloat(v);
            break;
        case kVariantTime:
            value.SetTime(static_cast<int64_t>(v));
            break;
        case kVariantDate:
            value.SetDate(static_cast<int64_t>(v));
            break;
        case kVariantDateTime:
            // v is a day number, turned into a date with time part 0. A date-time made from 700001
            // therefore compares equal to a date made from 700001.
            value.SetDateTime(TZadTimeStamp{DayNumberToDate(static_cast<int32_t>(v)), 0});
            break;
        case kVariantNull:
            value.SetNull();
            break;
        default:
            // Any other kind becomes an object value with the fixed payload 1, and v is ignored.
            value.SetObject(kind, 1);
            break;
    }
    return value;
}

// What one Run() leaves behind. Value matters when Error is 0; Position counts from 1 and names
// the place where the evaluation stopped.
struct Outcome {
    int16_t Error = 0;
    TZadVariant Value;
    int32_t Position = 0;
};

// A session whose language is open: the interpreter, a recording coder, the
// predefined variables with "Error", and two tables:
//
//   slot 1 Positionen: Artikel (Link), Menge (LongInt), Preis (Float),
//                      Brutto (Float, calculated)
//   slot 2 Artikel:    Nr (RecordId), Bezeichnung (string 20), Preis (Float)
//
// Artikel holds ids 10 (Preis 2.5) and 20 (Preis 4.0); Positionen's record 1
// links to 20, record 2 has an empty link, record 3 links to the missing 99.
class CoreSolverTest : public ::testing::Test {
protected:
    // Slots serve as the table byte inside codes and as bit numbers in a TZadTableSet, where
    // Positionen is 1 << 1 and Artikel 1 << 2.
    static constexpr uint8_t kPositionen = 1;
    static constexpr uint8_t kArtikel = 2;
    // Columns.
    static constexpr uint16_t kPosArtikel = 1, kPosMenge = 2, kPosPreis = 3, kPosBrutto = 4;
    // Column numbers count from 1 in the order of the AddColumn calls in the constructor, so a
    // column inserted there shifts the ones behind it. Bezeichnung is column 2 and is written as a
    // plain 2 where it is used.
    static constexpr uint16_t kArtNr = 1, kArtPreis = 3;

    // Members are built in the order of their declaration, so session_ exists by the time both
    // accessors ask it for its context.
    CoreSolverTest()
        : positionen_(&services_, 5, "Positionen.dat"),
          artikel_(&services_, 5, "Artikel.dat"),
          session_(1, &services_),
          posAccessor_(positionen_, kPositionen, &services_, &session_.Context()),
          artAccessor_(artikel_, kArtikel, &services_, &session_.Context()) {
        // The raw pointers are taken before the moves, because the unique_ptrs are empty
        // afterwards. The session holds both objects from then on, and solver_ and coder_ merely
        // look at them.
        auto solver = std::make_unique<TZadCoreSolver>(&services_);
        solver_ = solver.get();
        auto coder = std::make_unique<FakeCoder>();
        coder_ = coder.get();
        // An ASSERT_ macro would not compile here: it returns from the function with an
        // expression, which a constructor may not do.
        EXPECT_EQ(session_.OpenLanguage(std::move(coder), std::move(solver)), 0);
        // The predefined definitions were typed by a first evaluation.
        coder_->RuntimeErrors.clear();
        solver_->RunAllowed = 1;

        // The order of these calls fixes the column numbers that the constants above repeat.
        positionen_.AddColumn("Artikel", kColumnLink);
        positionen_.AddColumn("Menge", kColumnLongInt);
        positionen_.AddColumn("Preis", kColumnFloat);
        // The flag makes Brutto a calculated column: it can be read in an expression, but an
        // assignment list that targets it stops with 44.
        positionen_.AddColumn("Brutto", kColumnFloat, kColumnFlagExprKind1);
        artikel_.AddColumn("Nr", kColumnRecordId);
        artikel_.AddColumn("Bezeichnung", kColumnString, 0, 20);
        artikel_.AddColumn("Preis", kColumnFloat);
        positionen_.Activate(0);
        artikel_.Activate(0);
        // Ties slot, relation and accessor together, so a code that names table 1 or 2 finds its
        // record buffer. Slots 7 and 9 stay free, and the tests use them as unknown tables.
        session_.Attach(kPositionen, &positionen_, &posAccessor_);
        session_.Attach(kArtikel, &artikel_, &artAccessor_);
        // The place in this order is the table's level: Positionen is 1, Artikel 2, and a table
        // that is not listed gets 3. Evaluate reports the level in its usage result.
        session_.Context().TableOrder = {kPositionen, kArtikel};

        // The order of appending gives the record numbers. Id 10 becomes record 1 and id 20 record
        // 2, which is why ArticlePrice(2) reads the price of id 20.
        AddArticle(10, 2.5);
        AddArticle(20, 4.0);
        AddPosition(20, 3, 1.5);
        AddPosition(0, 1, 1.0);
        AddPosition(99, 1, 1.0);
        // Positionen stands on the record that links to id 20 while Artikel stands on id 10. A
        // link path that answers 4.0 must have followed the link, since Artikel's current record
        // holds 2.5.
        posAccessor_.GotoRecord(1);
        artAccessor_.GotoRecord(1);
    }

    // The buffer starts as zero bytes, so Bezeichnung, which is not set, stays empty. The id is
    // given by hand instead of being left to the append, as links refer to it.
    void AddArticle(int32_t id, double preis) {
        std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()), 0);
        artikel_.SetRecordId(record.data(), id);
        artikel_.SetFloat(record.data(), kArtPreis, preis);
        artikel_.AppendRecord(record.data(), nullptr);
    }
    // A link is stored as the RecordId of its target in a LongInt, with 0 for an empty link. The
    // target is not looked up here, which is how record 3 can point to the missing 99.
    void AddPosition(int32_t link, int32_t menge, double preis) {
        std::vector<uint8_t> record(static_cast<size_t>(positionen_.GetRecordSize()), 0);
        positionen_.SetLongInt(record.data(), kPosArtikel, link);
        positionen_.SetLongInt(record.data(), kPosMenge, menge);
        positionen_.SetFloat(record.data(), kPosPreis, preis);
        positionen_.AppendRecord(record.data(), nullptr);
    }
    // Reads from the relation and not through the accessor, so it shows what reached the table
    // even while the accessor holds another record in its buffer.
    double ArticlePrice(int32_t recNo) {
        std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()));
        artikel_.ReadRecord(recNo, record.data());
        double value = 0;
        artikel_.GetFloat(record.data(), kArtPreis, value);
        return value;
    }

    // Evaluates a code from its first byte without a context object, which is what the leading 0
    // says. The usage result is dropped, so tests that need it call Evaluate themselves.
    Outcome Run(std::string_view code, uint8_t mode = kModeExecute) {
        Outcome o;
        uint16_t usage = 0;
        // Positions count from 1. Evaluate reads the start from this variable and writes back
        // where it stopped.
        o.Position = 1;
        o.Error = solver_->Evaluate(0, code, usage, o.Value, mode, o.Position);
        // Each operand pushed has to be popped again, on errors too. Checked here, the rule covers
        // each code that goes through Run().
        EXPECT_EQ(solver_->Stack.Count(), 0);
        return o;
    }
    // Codes carry a variable number in two bytes, hence the narrowing to uint16_t.
    uint16_t NewVariable(const char* name, uint16_t type) {
        return static_cast<uint16_t>(services_.Variables.AddSingle(name, false, type));
    }
    // Asks the store directly instead of evaluating a code, so a check of a stored value does not
    // depend on the interpreter under test.
    TZadVariant VariableValue(uint16_t number) {
        TZadVariant v;
        uint16_t flags = 0;
        services_.Variables.GetValue(number, kModeExecute, flags, v);
        return v;
    }

    // The session goes before the relations it holds.
    TZadServices services_{1};
    // Members are destroyed in reverse order: the accessors first, then the session, then the
    // relations and last the services. Each object goes before the ones it was built from, and
    // moving a declaration would break that.
    MemRelation positionen_;
    MemRelation artikel_;
    TestSession session_;
    SessionAccessor posAccessor_;
    // The far end of a link path is the accessor that can fail, so failures strike after the
    // solver has begun to move to the linked record.
    FailingAccessor artAccessor_;
    // Both pointers are filled in the constructor and stay usable as long as session_ lives.
    TZadCoreSolver* solver_ = nullptr;
    FakeCoder* coder_ = nullptr;
};

// ---- Expressions ------------------------------------------------------------------------

TEST_F(CoreSolverTest, ExpressionsAsTableOfCases) {
    // Mode 3 executes and 0 checks. Kind is compared in rows without an error, Value just for
    // kinds 1 (Integer) and 2 (Real), so the row with 255 (NULL) checks the kind alone.
    struct Case {
        const char* Name;
        CodeBuilder Code;
        uint8_t Mode;
        int16_t Error;
        uint16_t Kind;
        double Value;
    };
    // 10-4-3 gives 3 because operators of one rank group from the left; from the right it would be
    // 9. 7 div 2 + 7 mod 2 is 3 + 1 = 4. 1.25;1 gives 1.3, so a half rounds away from zero.
    // Checking lets a division by zero pass and answers just the type: Real for "/", Integer for
    // "div". The left operand decides what a String on the other side means: 2.5*'x' is 0, while
    // 'a'*2 is 44.
    const Case cases[] = {
        {"2*3+4", C().Int(2).Op(kOpMultiply).Int(3).Op(kOpPlus).Int(4), 3, 0, 1, 10},
        {"2+3*4", C().Int(2).Op(kOpPlus).Int(3).Op(kOpMultiply).Int(4), 3, 0, 1, 14},
        {"(2+3)*4",
         C().Op(kOpOpenParen).Int(2).Op(kOpPlus).Int(3).Op(kOpCloseParen).Op(kOpMultiply).Int(4), 3,
         0, 1, 20},
        {"10-4-3", C().Int(10).Op(kOpMinus).Int(4).Op(kOpMinus).Int(3), 3, 0, 1, 3},
        {"-(2)*3",
         C().Op(kOpMinus).Op(kOpOpenParen).Int(2).Op(kOpCloseParen).Op(kOpMultiply).Int(3), 3, 0, 1,
         -6},
        {"-1.5", C().Op(kOpMinus).Real(1.5), 3, 0, 2, -1.5},
        {"7 div 2, 7 mod 2", C().Int(7).Op(kOpDiv).Int(2).Op(kOpPlus).Int(7).Op(kOpMod).Int(2), 3,
         0, 1, 4},
        {"1/0 executing", C().Int(1).Op(kOpDivide).Int(0), 3, 178, 0, 0},
        {"1/0 checking", C().Int(1).Op(kOpDivide).Int(0), 0, 0, 2, 0},
        {"7 div 0 checking", C().Int(7).Op(kOpDiv).Int(0), 0, 0, 1, 0},
        {"empty", C(), 3, 41, 0, 0},
        {"2+", C().Int(2).Op(kOpPlus), 3, 41, 0, 0},
        {"-'x'", C().Op(kOpMinus).Str(u"x"), 3, 42, 0, 0},
        {"1.25;1", C().Real(1.25).Op(kOpRound).Int(1), 3, 0, 2, 1.3},
        {"1.5;0", C().Real(1.5).Op(kOpRound).Int(0), 3, 0, 2, 2},
        {"7;2", C().Int(7).Op(kOpRound).Int(2), 3, 0, 1, 7},
        {"3 as Real", C().Int(3).Op(kOpAs).Raw(std::string("\x02\x00", 2)), 3, 0, 2, 3},
        {"3 as Real checking", C().Int(3).Op(kOpAs).Raw(std::string("\x02\x00", 2)), 0, 0, 2, 0},
        {"'x' as Integer", C().Str(u"x").Op(kOpAs).Raw(std::string("\x01\x00", 2)), 3, 46, 0, 0},
        {"'12' as Integer", C().Str(u"12").Op(kOpAs).Raw(std::string("\x01\x00", 2)), 3, 0, 1, 12},
        {"unknown byte", C().Op(1), 3, 45, 0, 0},
        {"2.5*'x'", C().Real(2.5).Op(kOpMultiply).Str(u"x"), 3, 0, 2, 0},
        {"'a'*2", C().Str(u"a").Op(kOpMultiply).Int(2), 3, 44, 0, 0},
        {"'a'+NULL", C().Str(u"a").Op(kOpPlus).Null(), 3, 0, 255, 0},
        {"table 2", C().Op(kOpTableNumber).Op(2), 3, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Outcome o = Run(c.Code, c.Mode);
        EXPECT_EQ(o.Error, c.Error);
        // After an error the content of Value is not part of the answer, so nothing more is
        // compared.
        if (c.Error != 0) continue;
        EXPECT_EQ(o.Value.Kind, c.Kind);
        if (c.Kind == kVariantInteger) {
            // The table keeps its values as doubles; integer results are compared exactly after
            // the cast.
            EXPECT_EQ(o.Value.Value, static_cast<int64_t>(c.Value));
        } else if (c.Kind == kVariantReal) {
            EXPECT_DOUBLE_EQ(o.Value.AsFloat(), c.Value);
        }
    }
}

// A code of columns and constants joined by arithmetic runs from its decoded
// factors; the same bytes behind one leading byte, started at position 2,
// take the full evaluation. Both must answer alike in every mode.
TEST_F(CoreSolverTest, DecodedExpressionsAnswerAsTheFullEvaluation) {
    // Overflow depends on the record. Menge is 3 in record 1 and 1 in record 2, so max*Menge
    // leaves the int64 range on record 1 but not on record 2, while max+Menge leaves it on both.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each helper makes a code of a single column, which Append can place behind an operator.
    const auto pos = [](uint16_t column) { return C().Column(kPositionen, column); };
    const auto art = [](uint16_t column) { return C().Column(kArtikel, column); };
    // No expected results are listed, since the full evaluation of the same bytes is the
    // reference. Preis*Menge+1, for example, is 1.5*3+1 = 5.5 on record 1 and 1*1+1 = 2 on record
    // 2, and both ways have to agree on it. The cases also mix in NaN, zero divisors, a String
    // operand, an unknown table and column, and constants of different width.
    const std::pair<const char*, CodeBuilder> cases[] = {
        {"Preis*Menge+1", pos(kPosPreis).Op(kOpMultiply).Append(pos(kPosMenge)).Op(kOpPlus).Int(1)},
        {"Menge-7 div 2 mod 3",
         pos(kPosMenge).Op(kOpMinus).Int(7).Op(kOpDiv).Int(2).Op(kOpMod).Int(3)},
        {"Menge/0", pos(kPosMenge).Op(kOpDivide).Int(0)},
        {"Menge div 0+1", pos(kPosMenge).Op(kOpDiv).Int(0).Op(kOpPlus).Int(1)},
        {"Preis/0.0", pos(kPosPreis).Op(kOpDivide).Real(0.0)},
        {"max*Menge", C().Int(kMax).Op(kOpMultiply).Append(pos(kPosMenge))},
        {"max+Menge", C().Int(kMax).Op(kOpPlus).Append(pos(kPosMenge))},
        {"NaN*Preis-1", C().Real(nan).Op(kOpMultiply).Append(pos(kPosPreis)).Op(kOpMinus).Int(1)},
        {"Bezeichnung+'x'", art(2).Op(kOpPlus).Str(u"x")},
        {"'x'*Menge", C().Str(u"x").Op(kOpMultiply).Append(pos(kPosMenge))},
        {"Menge*'x'", pos(kPosMenge).Op(kOpMultiply).Str(u"x")},
        {"Artikel+Brutto", pos(kPosArtikel).Op(kOpPlus).Append(pos(kPosBrutto))},
        {"no table", C().Int(1).Op(kOpPlus).Column(7, 1)},
        {"no column", C().Int(1).Op(kOpMultiply).Append(pos(5)).Op(kOpPlus).Int(2)},
        {"word and int64", C().Int(300).Op(kOpPlus).Int(int64_t{1} << 40)},
        {"closing 0", pos(kPosMenge).Op(kOpPlus).Real(0.5).Op(0)},
        {"one column", art(kArtPreis)},
    };
    for (const auto& [name, code] : cases) {
        const std::string flat{std::string_view(code)};
        // The leading byte is skipped by starting at position 2. It is the byte the table of cases
        // knows as unknown, so an evaluation that wrongly began at position 1 would answer 45.
        const std::string full = "\x01" + flat;
        // Record 1 holds 20, 3 and 1.5, record 2 an empty link, 1 and 1.0, so the same code runs
        // twice on different numbers.
        for (const int32_t record : {1, 2}) {
            posAccessor_.GotoRecord(record);
            for (const uint8_t strict : {0, 1}) {
                for (const uint8_t mode : {kModeExecute, kModeCheck}) {
                    SCOPED_TRACE(testing::Message() << name << " record " << record << " strict "
                                                    << int{strict} << " mode " << int{mode});
                    // Set for every combination, because the loops switch back and forth between
                    // strict and loose evaluation.
                    solver_->StrictMode = strict;
                    // Emptied before each pair, so that afterwards entry 0 belongs to the short
                    // way and entry 1 to the full one.
                    coder_->RuntimeErrors.clear();
                    // In these arrays index 0 is the run from the decoded factors and index 1 the
                    // full evaluation.
                    uint16_t usage[2] = {};
                    int32_t at[2] = {1, 2};
                    TZadVariant value[2];
                    const int16_t error =
                        solver_->Evaluate(0, flat, usage[0], value[0], mode, at[0]);
                    // Copied now, since the second Evaluate may replace LastErrorText.
                    const WideString text = solver_->LastErrorText;
                    const int16_t expected =
                        solver_->Evaluate(0, full, usage[1], value[1], mode, at[1]);
                    EXPECT_EQ(error, expected);
                    // The leading byte shifts all positions of the second run by one; apart from
                    // that both must stop at the same place.
                    EXPECT_EQ(at[0] + 1, at[1]);
                    EXPECT_EQ(usage[0], usage[1]);
                    EXPECT_EQ(value[0].Kind, value[1].Kind);
                    // The stored Value is compared and not AsFloat(), because a NaN is unequal
                    // even to itself as a double, and one of the cases multiplies by NaN.
                    EXPECT_EQ(value[0].Value, value[1].Value);
                    EXPECT_EQ(value[0].Str, value[1].Str);
                    // On success the text is not part of the answer, so it is compared for errors
                    // alone.
                    if (error > 0) EXPECT_EQ(text, solver_->LastErrorText);
                    // Each failed evaluation reports to the coder exactly once. ASSERT is needed
                    // because the next lines index both entries.
                    ASSERT_EQ(coder_->RuntimeErrors.size(), error > 0 ? 2u : 0u);
                    if (error > 0) {
                        EXPECT_EQ(coder_->RuntimeErrors[0].Code, coder_->RuntimeErrors[1].Code);
                        EXPECT_EQ(coder_->RuntimeErrors[0].Argument,
                                  coder_->RuntimeErrors[1].Argument);
                        // The reported place is shifted by the leading byte, just as the end
                        // position is.
                        EXPECT_EQ(coder_->RuntimeErrors[0].ErrorPosition + 1,
                                  coder_->RuntimeErrors[1].ErrorPosition);
                    }
                    EXPECT_EQ(solver_->Stack.Count(), 0);
                }
            }
        }
    }
    solver_->StrictMode = 0;
}

// The decoded form belongs to the bytes, not to the buffer: a buffer that
// gets another code of the same length answers with the new one.
TEST_F(CoreSolverTest, ADecodedExpressionFollowsItsBytes) {
    // Int(2) takes the first two bytes and the operator is the third. Both edits below keep the
    // length, so a decoded form recognised by address and size alone would be stale. With Menge 3
    // the answers run from 2*3 = 6 over 5*3 = 15 to 5+3 = 8.
    std::string code{std::string_view(C().Int(2).Op(kOpMultiply).Column(kPositionen, kPosMenge))};
    EXPECT_EQ(Run(code).Value.Value, 6);
    code.replace(0, 2, std::string_view(C().Int(5)));
    EXPECT_EQ(Run(code).Value.Value, 15);
    code[2] = static_cast<char>(kOpPlus);
    EXPECT_EQ(Run(code).Value.Value, 8);
}

TEST_F(CoreSolverTest, ErrorsGoToTheCoderWithTheirPlace) {
    // The code is 5+1/0. The division fails after its divisor has been read, so the error position
    // lies one behind the last byte, while the start position remains 1.
    const CodeBuilder code = C().Int(5).Op(kOpPlus).Int(1).Op(kOpDivide).Int(0);
    EXPECT_EQ(Run(code).Error, 178);
    ASSERT_EQ(coder_->RuntimeErrors.size(), 1u);
    EXPECT_EQ(coder_->RuntimeErrors[0].Code, 178);
    EXPECT_EQ(coder_->RuntimeErrors[0].StartPosition, 1);
    EXPECT_EQ(coder_->RuntimeErrors[0].ErrorPosition,
              static_cast<int32_t>(code.Bytes().size()) + 1);
    // The coder gets the whole code and not just the part up to the error.
    EXPECT_EQ(coder_->RuntimeErrors[0].CodeBytes, code.Bytes());
    // A code that stops early hands out where it stopped.
    const Outcome o = Run(C().Int(1).Op(kOpComma).Int(2));
    // A comma between two values is no error at this level; it ends the expression and is left for
    // the caller.
    EXPECT_EQ(o.Error, 0);
    // Int(1) fills positions 1 and 2, so the evaluation stops on the comma at position 3.
    EXPECT_EQ(o.Position, 3);
}

TEST_F(CoreSolverTest, StringsSubstringsAndConstants) {
    struct Case {
        const char* Name;
        CodeBuilder Code;
        std::u16string Text;
    };
    // Indexes count from 1 and the second number is a length: [2,3] of "abcdef" is "bcd". A length
    // beyond the end is cut to what is there, and a start beyond the end gives an empty string
    // instead of an error. The name behind kOpHostName is preceded by its length byte, so the raw
    // string is 5 bytes long.
    const Case cases[] = {
        {"abc[2]", C().Str(u"abc").Op(kOpOpenBracket).Int(2).Op(kOpCloseBracket), u"b"},
        {"abcdef[2,3]",
         C().Str(u"abcdef").Op(kOpOpenBracket).Int(2).Op(kOpComma).Int(3).Op(kOpCloseBracket),
         u"bcd"},
        {"abc[3,9]",
         C().Str(u"abc").Op(kOpOpenBracket).Int(3).Op(kOpComma).Int(9).Op(kOpCloseBracket), u"c"},
        {"abc[7]", C().Str(u"abc").Op(kOpOpenBracket).Int(7).Op(kOpCloseBracket), u""},
        {"'ab'+'cd'", C().Str(u"ab").Op(kOpPlus).Str(u"cd"), u"abcd"},
        {"Alles", C().Op(kOpAll), u"\u00D3"},
        {"@name", C().Op(kOpHostName).Raw(std::string("\x04name", 5)), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Outcome o = Run(c.Code);
        ASSERT_EQ(o.Error, 0);
        EXPECT_EQ(o.Value.Kind, kVariantString);
        EXPECT_EQ(o.Value.Str, c.Text);
    }
    // A date constant is read as a day number, a date-time keeps its parts.
    std::string date = C().Op(kOpDate).Bytes();
    // The date goes into the code as the decimal number yyyymmdd and comes out as a day number.
    EmitInt32(date, 20240305);
    Outcome o = Run(date);
    EXPECT_EQ(o.Value.Kind, kVariantDate);
    EXPECT_EQ(o.Value.Value, DateToDayNumber(20240305));
    std::string stamp = C().Op(kOpDateTime).Bytes();
    EmitInt32(stamp, 20240305);
    // 90 * 60 * 1000 milliseconds are 01:30. The date half of the result is found in Aux, still as
    // yyyymmdd.
    EmitInt32(stamp, 90 * 60 * 1000);
    o = Run(stamp);
    EXPECT_EQ(o.Value.Kind, kVariantDateTime);
    EXPECT_EQ(o.Value.Aux, 20240305);
    // Milliseconds beyond one day are no time stamp.
    std::string bad = C().Op(kOpDateTime).Bytes();
    EmitInt32(bad, 20240305);
    // 24 * 60 * 60 * 1000: exactly one full day is already refused.
    EmitInt32(bad, 86'400'000);
    EXPECT_EQ(Run(bad).Error, 158);
}

TEST_F(CoreSolverTest, MemberAtTheStartNeedsAContextObject) {
    // The length is given because the bytes contain a 0, at which a plain C string would end.
    // Run() passes no object, so the member has nothing to apply to and answers 126.
    const CodeBuilder code = C().Raw(std::string("\xB6\x01\x00", 3));
    EXPECT_EQ(Run(code).Error, 126);
    // With a context object the member applies to it: the Exception's
    // Number.
    const int16_t error = static_cast<int16_t>(RegisterExceptionClass());
    // The handle goes to Evaluate as its first argument, the place where Run() passes 0. A new
    // Exception answers 0 for its number.
    const int16_t handle = solver_->NewObject(error);
    uint16_t usage = 0;
    int32_t position = 1;
    TZadVariant value;
    EXPECT_EQ(solver_->Evaluate(handle, code, usage, value, kModeExecute, position), 0);
    EXPECT_EQ(value.Kind, kVariantInteger);
    EXPECT_EQ(value.Value, 0);
}

TEST_F(CoreSolverTest, PrintHandsItsTextToTheHostWhenExecuting) {
    std::vector<std::string> printed;
    // The host's return value decides whether printing succeeded: 0 lets the evaluation go on,
    // anything else becomes its error, as "stop" shows with 93. The context handed over is the
    // session's, as the solver has none of its own here.
    solver_->Host.PrintOutput = [&](std::string_view text, IZadDbContext* context) -> int16_t {
        printed.emplace_back(text);
        EXPECT_EQ(context, &session_.Context());
        return text == "stop" ? int16_t{93} : int16_t{0};
    };
    // The text to print stands in the code behind its length byte, 5 for "Hallo".
    Outcome o = Run(C().Op(kOpPrint).Raw(std::string("\x05Hallo", 6)));
    EXPECT_EQ(o.Value.Str, u"Hallo");
    EXPECT_EQ(Run(C().Op(kOpPrint).Raw(std::string("\x04stop", 5))).Error, 93);
    Run(C().Op(kOpPrint).Raw(std::string("\x05Hallo", 6)), kModeCheck);
    // Three codes ran, but just two texts arrived, since the one in checking mode does not reach
    // the host.
    EXPECT_EQ(printed, (std::vector<std::string>{"Hallo", "stop"}));
}

// ---- Variables, arrays and NLoop -------------------------------------------------------------

TEST_F(CoreSolverTest, NLoopRunsItsBoundInclusive) {
    const uint16_t i = NewVariable("i", kVariantInteger);
    const uint16_t s = NewVariable("s", kVariantInteger);
    // s := s * 10 + i for each round shows every value i took.
    const CodeBuilder body = C().Var(s).Assign().Var(s).Op(kOpMultiply).Int(10).Op(kOpPlus).Var(i);
    // With bound 2 the loop variable takes 0, 1 and 2, and s grows from 0 over 1 to 1*10+2 = 12. A
    // negative bound runs no round, and s keeps its 0.
    for (const auto& [bound, expected] : {std::pair{2, 12}, std::pair{-1, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(bound);
        // s has to start from 0 for each bound; the 12 of the first one would otherwise flow into
        // the next.
        solver_->AssignVariable(
            s,
            [] {
                TZadVariant zero;
                zero.SetInteger(0);
                return zero;
            }(),
            solver_->Error);
        // The loop is a factor of an expression. Adding 0 behind it shows that reading goes on at
        // the right byte after the last body.
        const Outcome o = Run(C().NLoop(i, C().Int(bound), {body}).Op(kOpPlus).Int(0));
        ASSERT_EQ(o.Error, 0);
        // The value of the loop is its bound, not the last value of a body, and this holds for -1
        // as well.
        EXPECT_EQ(o.Value.Value, bound);
        EXPECT_EQ(VariableValue(s).Value, expected);
    }
    // A loop without its variable is 89; one that never ends is stopped by
    // the budget.
    EXPECT_EQ(Run(C().Op(kOpNLoop).Op(kOpNLoopPrefix).Op(1).Op(0).Op(0)).Error, 89);
    // Without its 250, or with a count beyond the code, the loop is refused
    // instead of jumping elsewhere in the code.
    EXPECT_EQ(Run(C().Op(kOpNLoop).Var(i).Op(kOpComma).Int(1)).Error, 41);
    // The count announces 40 bytes, but just the variable follows.
    EXPECT_EQ(Run(C().Op(kOpNLoop).Op(kOpNLoopPrefix).Op(40).Var(i)).Error, 41);
    // The bound of 1'000'000'000 would keep the test running for ages. The budget of 1000 ends the
    // loop with 114 instead.
    solver_->LoopBudget = 1000;
    EXPECT_EQ(Run(C().NLoop(i, C().Int(1'000'000'000), {body})).Error, 114);
}

TEST_F(CoreSolverTest, AssignmentsFollowTheStrictRules) {
    const uint16_t n = NewVariable("n", kVariantInteger);
    // Outside strict mode a String makes the variable a String variable.
    Outcome o = Run(C().Var(n).Assign().Str(u"zehn"));
    EXPECT_EQ(o.Error, 0);
    // The type in the store is checked as well as the value, because the assignment changes the
    // variable itself.
    EXPECT_EQ(services_.Variables.GetVariable(n)->Type, kVariantString);
    EXPECT_EQ(VariableValue(n).Str, u"zehn");

    const uint16_t m = NewVariable("m", kVariantInteger);
    solver_->SetStrictMode(1);
    o = Run(C().Var(m).Assign().Str(u"zehn"));
    EXPECT_EQ(o.Error, 44);
    // The text names the source type first and the target type second.
    EXPECT_EQ(solver_->LastErrorText, u"String->Integer");
    // A Real into an Integer variable: 44 in strict mode, else the variable
    // becomes a Real variable; an Integer into a Real one is converted.
    o = Run(C().Var(m).Assign().Real(2.6));
    EXPECT_EQ(o.Error, 44);
    solver_->SetStrictMode(0);
    o = Run(C().Var(m).Assign().Real(2.6));
    EXPECT_EQ(o.Error, 0);
    // The same code that was 44 in strict mode now turns m into a Real variable and keeps 2.6
    // unrounded.
    EXPECT_EQ(VariableValue(m).Kind, kVariantReal);
    const uint16_t r = NewVariable("r", kVariantReal);
    Run(C().Var(r).Assign().Int(4));
    // The opposite direction loses nothing, so the variable keeps its type and the 4 is stored as
    // 4.0.
    EXPECT_EQ(services_.Variables.GetVariable(r)->Type, kVariantReal);
    EXPECT_EQ(VariableValue(r).AsFloat(), 4.0);

    // Constants, values without type and unknown variables.
    const uint16_t fehler = static_cast<uint16_t>(TZadVariables::PredefinedNumber(kPredefFehler));
    // The predefined error variable can be read by codes but not assigned; 125 is the answer for
    // writing to a constant.
    EXPECT_EQ(Run(C().Var(fehler).Assign().Int(1)).Error, 125);
    EXPECT_EQ(Run(C().Var(4000)).Error, 89);

    // NoAssign skips the store.
    solver_->NoAssign = 1;
    // Reading r must still give the 4.0 from before and not 9. The switch is put back directly
    // afterwards so that later codes store again.
    o = Run(C().Var(r).Assign().Int(9));
    solver_->NoAssign = 0;
    EXPECT_EQ(VariableValue(r).AsFloat(), 4.0);
}

TEST_F(CoreSolverTest, VariableToVariableSharesTheValue) {
    const uint16_t a = NewVariable("a", kVariantInteger);
    const auto ref = static_cast<uint16_t>(services_.Variables.AddSingle("r", true, 1));
    const uint16_t text = NewVariable("t", kVariantString);
    services_.Variables.SetValue(a, Make(kVariantInteger, 5));
    // The assignment makes ref share a's value instead of copying it. That is why writing 6
    // through ref below shows up in a.
    EXPECT_EQ(solver_->AssignVariableFromVariable(ref, a), 0);
    EXPECT_EQ(VariableValue(ref).Value, 5);
    Run(C().Var(ref).Assign().Int(6));
    EXPECT_EQ(VariableValue(a).Value, 6);
    // In strict mode other types are -44, and the copy is made all the same.
    solver_->SetStrictMode(1);
    // Called directly, the method reports with negative numbers, whereas Evaluate answers positive
    // ones. The -44 here is a report and not a refusal: text becomes an Integer variable all the
    // same.
    EXPECT_EQ(solver_->AssignVariableFromVariable(text, a), -44);
    EXPECT_EQ(solver_->LastErrorText, u"Integer->String");
    EXPECT_EQ(services_.Variables.GetVariable(text)->Type, kVariantInteger);
    // The unknown source number gives the negative form of the 89 that an expression answers.
    EXPECT_EQ(solver_->AssignVariableFromVariable(a, 4000), -89);
}

TEST_F(CoreSolverTest, TrappedAssignmentErrorsFillTheErrorObject) {
    const uint16_t m = NewVariable("m", kVariantInteger);
    solver_->SetStrictMode(1);
    // With trapping on, a failed assignment is noted in the error object instead of ending the
    // evaluation.
    solver_->TrapErrors = 1;
    // (m := 'x') + 'y': the failed assignment is trapped and the evaluation
    // goes on with the value.
    const Outcome o =
        Run(C().Op(kOpOpenParen).Var(m).Assign().Str(u"x").Op(kOpCloseParen).Op(kOpPlus).Str(u"y"));
    // The error is not passed on, and the assignment still yields its right side: 'x' + 'y' is
    // "xy".
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Str, u"xy");
    TErrorEasyObject* error = FindErrorObject(services_.Variables, *solver_);
    // The pointer is followed in the next lines, so the test has to end here if there is no error
    // object.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Code, 44);
    EXPECT_EQ(error->Text, u"String->Integer");
    // A successful assignment clears it again.
    Run(C().Var(m).Assign().Int(1));
    // The pointer fetched earlier is still the one in use; the object is updated in place.
    EXPECT_EQ(error->Code, 0);
    // A session that keeps failed assignments stops instead.
    session_.SetKeepsFailedAssignments(true);
    // TrapErrors is still 1 here, so the session's setting wins over it.
    EXPECT_EQ(Run(C().Var(m).Assign().Str(u"x")).Error, 44);
}

TEST_F(CoreSolverTest, DefinitionsEvaluateNestedAndKeepTheOuterState) {
    const int32_t d = services_.Variables.AddDefinition("d", TZadTableSet{});
    // The definition gives 5*2 = 10, and the code around it adds 1.
    services_.Variables.SetDefinition(d, C().Int(5).Op(kOpMultiply).Int(2).Bytes());
    // Error 7 and Mode 2 are marks left by an imagined outer evaluation. EvaluateCode has to work
    // as if they were not there and then bring them back unchanged.
    solver_->Error = 7;
    solver_->Mode = 2;
    TZadVariant result;
    EXPECT_EQ(
        solver_->EvaluateCode(0, C().Var(static_cast<uint16_t>(d)).Op(kOpPlus).Int(1), result), 0);
    EXPECT_EQ(result.Value, 11);
    EXPECT_EQ(solver_->Error, 7);
    EXPECT_EQ(solver_->Mode, 2);
    solver_->Error = 0;
    // A definition that fails passes its error on.
    const int32_t bad = services_.Variables.AddDefinition("bad", TZadTableSet{});
    services_.Variables.SetDefinition(bad, C().Int(1).Op(kOpDivide).Int(0).Bytes());
    // The variable's number is all that stands in the outer code; the 178 comes from the division
    // inside the definition.
    EXPECT_EQ(Run(C().Var(static_cast<uint16_t>(bad))).Error, 178);
}

TEST_F(CoreSolverTest, PositionsBeyond64KiBSurviveANestedEvaluation) {
    const int32_t d = services_.Variables.AddDefinition("d", TZadTableSet{});
    services_.Variables.SetDefinition(d, C().Int(5).Bytes());
    CodeBuilder code;
    // Int(0) takes two bytes and the operator one, so this makes 23000 * 3 = 69000 bytes. The
    // first definition is then read at position 69001; kept in 16 bits that would come back as
    // 3465.
    for (int i = 0; i < 23000; ++i) code.Int(0).Op(kOpPlus);
    code.Var(static_cast<uint16_t>(d)).Op(kOpPlus).Var(static_cast<uint16_t>(d));
    // Should the encoding of small integers ever change, this stops the test before it passes
    // without crossing the border.
    ASSERT_GT(code.Bytes().size(), 65536u);
    const Outcome o = Run(code);
    EXPECT_EQ(o.Error, 0);
    // Both definitions count, 5 + 5. The second one can be found only if the position survived the
    // first nested evaluation.
    EXPECT_EQ(o.Value.Value, 10);
    EXPECT_EQ(o.Position, static_cast<int32_t>(code.Bytes().size()) + 1);
}

TEST_F(CoreSolverTest, DeepNestingStopsWith60) {
    // An opening parenthesis and both signs each make the reader descend one level, so all three
    // need the same limit. Without it 100'000 levels could exhaust the native stack.
    for (uint8_t op : {kOpOpenParen, kOpMinus, kOpPlus}) {
        SCOPED_TRACE(op);
        std::string code(100'000, static_cast<char>(op));
        code += C().Int(1).Bytes();
        EXPECT_EQ(Run(code).Error, 60);
    }
    // A definition that reads itself nests evaluations until the limit.
    const int32_t d = services_.Variables.AddDefinition("d", TZadTableSet{});
    // The definition's code consists of its own variable number, so each evaluation starts the
    // next one.
    services_.Variables.SetDefinition(d, C().Var(static_cast<uint16_t>(d)).Bytes());
    EXPECT_EQ(Run(C().Var(static_cast<uint16_t>(d))).Error, 60);
    // Within the limit nesting works.
    std::string fine(50, static_cast<char>(kOpOpenParen));
    // 50 levels, properly closed, still give the 1 in the middle, so the limit lies above ordinary
    // nesting.
    fine += C().Int(1).Bytes() + std::string(50, static_cast<char>(kOpCloseParen));
    EXPECT_EQ(Run(fine).Value.Value, 1);
}

TEST_F(CoreSolverTest, ArrayElementsReadAndAssign) {
    TZadArrayShape shape;
    shape.Rank = 2;
    shape.Bounds[0] = 2;
    shape.Bounds[1] = 3;
    shape.ElementSize = 8;
    // Bounds are the highest valid indexes and counting starts at 0. Bounds 2 and 3 therefore mean
    // 3 * 4 elements of 8 bytes, 96 bytes in all.
    shape.DataSize = 3 * 4 * 8;
    const auto a = static_cast<uint16_t>(services_.Variables.AddArray("a", false, shape, 2));
    // An element is the operator, the two bytes of the variable number, the number of indexes and
    // the bracketed list. The helper takes any index, also one outside the bounds, for the error
    // cases.
    const auto element = [&](int i, int j) {
        return C()
            .Op(kOpArrayElement)
            .Raw(std::string(reinterpret_cast<const char*>(&a), 2))
            .Op(2)
            .Op(kOpOpenBracket)
            .Int(i)
            .Op(kOpComma)
            .Int(j)
            .Op(kOpCloseBracket);
    };
    // Index (2,3) is the last element, so both upper bounds are shown to be valid. The Integer 7
    // is stored as a Real, and the doubled value comes back as 14.
    EXPECT_EQ(Run(element(2, 3).Assign().Int(7)).Error, 0);
    Outcome o = Run(element(2, 3).Op(kOpMultiply).Int(2));
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 14);
    // The first index may be 2 at most.
    EXPECT_EQ(Run(element(3, 0)).Error, 81);
    EXPECT_EQ(Run(element(0, 0).Assign().Str(u"x")).Error, 44);
    // While checking the element is a placeholder of the array's type.
    o = Run(element(9, 9), kModeCheck);
    // Indexes are not tested against the bounds while checking: (9,9) passes, although it would be
    // out of range when executing.
    EXPECT_EQ(o.Error, 0);
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 99999999.99999999);
    // A missing "," between indexes is 56 with ",".
    EXPECT_EQ(Run(C().Op(kOpArrayElement)
                      .Raw(std::string(reinterpret_cast<const char*>(&a), 2))
                      .Op(2)
                      .Op(kOpOpenBracket)
                      .Int(1)
                      .Op(kOpCloseBracket))
                  .Error,
              56);
    EXPECT_EQ(solver_->LastErrorText, u",");
}

// ---- Columns and link paths ------------------------------------------------------------------

TEST_F(CoreSolverTest, ColumnsReadAndAssignInTheCurrentBuffer) {
    Outcome o =
        Run(C().Column(kPositionen, kPosPreis).Op(kOpMultiply).Column(kPositionen, kPosMenge));
    EXPECT_EQ(o.Error, 0);
    // 1.5 * 3 from record 1.
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 4.5);

    o = Run(C().Column(kPositionen, kPosPreis).Assign().Real(9.75));
    EXPECT_EQ(o.Error, 0);
    TZadVariant stored;
    // The value is read back through the accessor, since the assignment changes the buffer of its
    // current record.
    posAccessor_.FetchFieldValue(kModeExecute, kPosPreis, stored);
    EXPECT_DOUBLE_EQ(stored.AsFloat(), 9.75);
    // While checking nothing is written.
    Run(C().Column(kPositionen, kPosPreis).Assign().Real(1), kModeCheck);
    posAccessor_.FetchFieldValue(kModeExecute, kPosPreis, stored);
    EXPECT_DOUBLE_EQ(stored.AsFloat(), 9.75);

    // Slot 7 has no table, which is 58. A column outside 1 to 4 is 14 instead, and its number is
    // reported as "#n" because there is no name for it.
    EXPECT_EQ(Run(C().Column(7, 1)).Error, 58);
    EXPECT_EQ(Run(C().Column(kPositionen, 0)).Error, 14);
    EXPECT_EQ(solver_->LastErrorText, u"#0");
    EXPECT_EQ(Run(C().Column(kPositionen, 5)).Error, 14);
    EXPECT_EQ(solver_->LastErrorText, u"#5");
    EXPECT_EQ(Run(C().Column(kPositionen, kPosMenge).Assign().Str(u"x")).Error, 44);
    // Columns are named by their own types, here LongInt, with blanks around the arrow; variables
    // use "String->Integer".
    EXPECT_EQ(solver_->LastErrorText, u"String -> LongInt");
    // The table's level raises the usage.
    uint16_t usage = 0;
    int32_t position = 1;
    TZadVariant value;
    // Evaluate is called directly because Run() drops the usage. Artikel is second in the table
    // order, hence 2.
    solver_->Evaluate(0, C().Column(kArtikel, kArtPreis), usage, value, kModeExecute, position);
    EXPECT_EQ(usage, 2);
}

TEST_F(CoreSolverTest, LinkPathsReadAndWriteTheLinkedRecord) {
    // Goes from the link column Artikel in Positionen to the column Preis of the record it points
    // to.
    const CodeBuilder path = C().LinkPath({{kPositionen, kPosArtikel}, {kArtikel, kArtPreis}});
    Outcome o = Run(path);
    ASSERT_EQ(o.Error, 0);
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 4.0);
    EXPECT_EQ(artAccessor_.GetRecNo(), 1);  // the accessor's state came back

    // The path is appended to a new builder, so path itself stays a plain read and can be run
    // again below.
    o = Run(C().Append(path).Assign().Real(6.5));
    ASSERT_EQ(o.Error, 0);
    // The write goes to record 2 in the table itself. Record 1, on which the accessor stands, must
    // keep its 2.5.
    EXPECT_DOUBLE_EQ(ArticlePrice(2), 6.5);
    EXPECT_DOUBLE_EQ(ArticlePrice(1), 2.5);
    EXPECT_EQ(artAccessor_.GetRecNo(), 1);
    // Reading and writing through the link take a lock on the target for a while; a count above 0
    // would mean it was not given back.
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);

    // An empty link: the empty value outside strict mode, NULL in it.
    posAccessor_.GotoRecord(2);
    o = Run(path);
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    EXPECT_EQ(o.Value.AsFloat(), 0.0);
    solver_->SetStrictMode(1);
    o = Run(path);
    EXPECT_EQ(o.Error, 0);
    EXPECT_TRUE(o.Value.IsNull());
    solver_->SetStrictMode(0);

    // A RecordId nobody has.
    posAccessor_.GotoRecord(3);
    // Starts with a value the call would not produce, so the 0 below shows that it was really set.
    int32_t recNo = -5;
    uint16_t column = 0;
    int16_t table = 0;
    // The operator and the step count are cut off, because the method gets the count as its second
    // argument and the steps alone as code.
    EXPECT_EQ(solver_->ResolveLinkPath(path.Bytes().substr(2), 1, recNo, column, table), -19);
    EXPECT_EQ(recNo, 0);
    // Although no record is found, the target table and column are filled in, so a caller can
    // still tell the type of the empty value.
    EXPECT_EQ(table, kArtikel);
    EXPECT_EQ(column, kArtPreis);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    // With -19 the accessor's saved state is still on its stack and the caller has to take it off.
    // The failures -1 and -14 in the next test need no such step.
    artAccessor_.PopState();
    // For a reader a missing record is no error, just as an empty link is not.
    EXPECT_EQ(Run(path).Error, 0);
}

TEST_F(CoreSolverTest, LinkPathFailuresLeaveNothingBehind) {
    // A step table without RecordIds: -1; a stale column: -14 with "#n".
    int32_t recNo = 0;
    uint16_t column = 0;
    int16_t table = 0;
    // The second step leads to Positionen, which has no RecordId column, so a link cannot find a
    // record there.
    const CodeBuilder noIds = C().LinkPath({{kPositionen, kPosArtikel}, {kPositionen, 2}});
    EXPECT_EQ(solver_->ResolveLinkPath(noIds.Bytes().substr(2), 1, recNo, column, table), -1);
    // Run() reports the -1 as 64 and adds the number of the link column, "#1", as the text.
    EXPECT_EQ(Run(noIds).Error, 64);
    EXPECT_EQ(solver_->LastErrorText, u"#1");
    // Artikel has three columns, so 9 is one that no longer fits the table.
    const CodeBuilder stale = C().LinkPath({{kPositionen, kPosArtikel}, {kArtikel, 9}});
    EXPECT_EQ(solver_->ResolveLinkPath(stale.Bytes().substr(2), 1, recNo, column, table), -14);
    EXPECT_EQ(solver_->LastErrorText, u"#9");
    EXPECT_EQ(Run(stale).Error, 14);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    // A path cut short.
    EXPECT_EQ(Run(C().Op(kOpLinkPath).Op(1).Op(kPositionen)).Error, 41);
}

TEST_F(CoreSolverTest, FailuresInsideALinkPathPutEverythingBack) {
    const CodeBuilder path = C().LinkPath({{kPositionen, kPosArtikel}, {kArtikel, kArtPreis}});
    artAccessor_.RefuseGoto = true;
    // The accessor's -110 becomes a positive error, and the lock and the record position must be
    // as before the move.
    EXPECT_EQ(Run(path).Error, 110);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    EXPECT_EQ(artAccessor_.GetRecNo(), 1);
    artAccessor_.RefuseGoto = false;

    // An exception of the layer below passes through; the solver's state,
    // the operand stack, the accessor and the context come back.
    artAccessor_.RaiseOnFetch = true;
    // A context of its own makes the check at the end meaningful. own is a local object, so a
    // solver that kept pointing to it would outlive its context.
    testsupport::FakeDbContext own;
    own.AddItem(kPositionen, &posAccessor_);
    own.AddItem(kArtikel, &artAccessor_);
    // Mode and Error get values that the evaluation itself would overwrite, so finding them again
    // proves that they were restored.
    solver_->Mode = kModeNotFalse;
    solver_->Error = 3;
    TZadVariant result;
    uint16_t usage = 0;
    int32_t position = 1;
    // The 1 is already on the operand stack when the fetch raises. The count of 0 below therefore
    // shows that unwinding removes it.
    EXPECT_THROW(solver_->EvaluateInContext(0, C().Int(1).Op(kOpPlus).Append(path), usage, result,
                                            &own, kModeExecute, position),
                 EZadEngine);
    EXPECT_EQ(solver_->Stack.Count(), 0);
    EXPECT_EQ(solver_->Mode, kModeNotFalse);
    EXPECT_EQ(solver_->Error, 3);
    EXPECT_EQ(solver_->Context, nullptr);
    EXPECT_EQ(artAccessor_.GetRecNo(), 1);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
}

// ---- Assignment lists ------------------------------------------------------------------------

TEST_F(CoreSolverTest, AssignmentListsStopAtTheFirstError) {
    // Error is what the list reports, Menge what the field holds afterwards.
    struct Case {
        const char* Name;
        CodeBuilder Code;
        int16_t Error;
        double Menge;
    };
    // Both "=" and ":=" are accepted behind a target. What was assigned before the error stays: in
    // the case of the calculated column Menge is already 9 when Brutto fails with 44. Without "="
    // nothing has been written yet, so Menge keeps the 3. A variable, or a column of another table
    // than the first target's, is refused with 25.
    const Case cases[] = {
        {"two targets",
         C().Column(kPositionen, kPosMenge)
             .Op(kOpEqual)
             .Int(8)
             .Op(kOpComma)
             .Column(kPositionen, kPosPreis)
             .Assign()
             .Real(1.25),
         0, 8},
        {"a variable target",
         C().Column(kPositionen, kPosMenge)
             .Op(kOpEqual)
             .Int(8)
             .Op(kOpComma)
             .Var(1)
             .Op(kOpEqual)
             .Int(1),
         25, 8},
        {"no =", C().Column(kPositionen, kPosMenge).Int(8), 54, 3},
        {"a calculated column",
         C().Column(kPositionen, kPosMenge)
             .Op(kOpEqual)
             .Int(9)
             .Op(kOpComma)
             .Column(kPositionen, kPosBrutto)
             .Op(kOpEqual)
             .Real(1),
         44, 9},
        {"another table",
         C().Column(kPositionen, kPosMenge)
             .Op(kOpEqual)
             .Int(8)
             .Op(kOpComma)
             .Column(kArtikel, kArtPreis)
             .Op(kOpEqual)
             .Real(1),
         25, 8},
        {"no comma", C().Column(kPositionen, kPosMenge).Op(kOpEqual).Int(8).Int(1), 56, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case writes into the same buffer, so Menge is put back to 3 before the next one.
        TZadVariant menge;
        menge.SetInteger(3);
        posAccessor_.SetFieldValue(kPosMenge, menge);
        // Starting from -1 shows that the call sets the error itself, also when all goes well.
        int16_t error = -1;
        solver_->AssignColumns(c.Code, false, error, false);
        EXPECT_EQ(error, c.Error);
        TZadVariant value;
        posAccessor_.FetchFieldValue(kModeExecute, kPosMenge, value);
        EXPECT_EQ(value.Value, static_cast<int64_t>(c.Menge));
    }
    // Checking writes nothing.
    int16_t error = -1;
    solver_->AssignColumns(C().Column(kPositionen, kPosMenge).Op(kOpEqual).Int(42), false, error,
                           true);
    EXPECT_EQ(error, 0);
    TZadVariant value;
    posAccessor_.FetchFieldValue(kModeExecute, kPosMenge, value);
    // The last case left 8 in the buffer. It is enough that 42 did not get there.
    EXPECT_NE(value.Value, 42);
}

TEST_F(CoreSolverTest, AssignmentListWritesThroughALinkPath) {
    // The target belongs to Artikel, yet the list accepts it, because the path starts in
    // Positionen.
    const CodeBuilder list =
        C().LinkPath({{kPositionen, kPosArtikel}, {kArtikel, kArtPreis}}).Op(kOpEqual).Real(7.25);
    int16_t error = -1;
    solver_->AssignColumns(list, false, error, false);
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(ArticlePrice(2), 7.25);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    // Towards a missing record: 19 when writing, nothing when checking.
    posAccessor_.GotoRecord(3);
    // Record 3 links to the missing 99. A read through the same path passes quietly, but a write
    // has nowhere to go and must say so.
    solver_->AssignColumns(list, false, error, false);
    EXPECT_EQ(error, 19);
    solver_->AssignColumns(list, false, error, true);
    EXPECT_EQ(error, 0);
    // A read-only table refuses the write with 160 and its file name.
    posAccessor_.GotoRecord(1);
    // Takes away all flags of the table, and with them the permission to write.
    artikel_.SetFlags(0);
    solver_->AssignColumns(list, false, error, false);
    EXPECT_EQ(error, 160);
    EXPECT_EQ(solver_->LastErrorText, u"Artikel.dat");
}

// ---- Choice ------------------------------------------------------------------------------------

TEST_F(CoreSolverTest, ChoiceSelectsOneAlternative) {
    // Choice + "!": the expression goes on after the 0 that ends a Choice.
    const auto choice = [](int64_t selector) {
        // Adding "!" shows in each result that the code behind the alternatives was reached,
        // whichever one was taken.
        return C()
            .Choice(C().Int(selector), {C().Str(u"eins"), C().Str(u"zwei"), C().Str(u"drei")})
            .Op(kOpPlus)
            .Str(u"!");
    };
    // The alternatives count from 1. A selector outside 1 to 3, be it 0, 4 or -7, takes the last
    // one, which thus serves as the "else".
    for (const auto& [selector, text] :
         {std::pair{1, u"eins!"}, std::pair{2, u"zwei!"}, std::pair{3, u"drei!"},
          std::pair{0, u"drei!"}, std::pair{4, u"drei!"}, std::pair{-7, u"drei!"}}) {
        SCOPED_TRACE(selector);
        const Outcome o = Run(choice(selector));
        ASSERT_EQ(o.Error, 0);
        EXPECT_EQ(o.Value.Str, std::u16string(text));
    }
    // Checking takes the widest type of all alternatives.
    Outcome o = Run(C().Choice(C().Int(1), {C().Int(1), C().Real(2.5)}), kModeCheck);
    EXPECT_EQ(o.Error, 0);
    // Executing would take the Integer 1, but the selector may differ later, so checking has to
    // answer a type that covers both. The order of the alternatives makes no difference.
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    o = Run(C().Choice(C().Int(1), {C().Real(2.5), C().Int(1)}), kModeCheck);
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    // An Integer and a String have no common type, so checking fails, even though each alternative
    // is valid alone.
    EXPECT_EQ(Run(C().Choice(C().Int(1), {C().Int(1), C().Str(u"x")}), kModeCheck).Error, 44);
    // The probe computes the table the translator stores.
    const CodeBuilder alternatives =
        CodeBuilder::ArgumentList(C().Int(2), {C().Str(u"eins"), C().Real(2), C().Int(3)});
    o = Run(C().Op(kOpChoiceProbe).Append(alternatives), kModeCheck);
    // The probe answers this special error on purpose and hands out its result, the table, as the
    // String value.
    ASSERT_EQ(o.Error, kNotAvailable);
    const CodeBuilder stored = C().Choice(C().Int(2), {C().Str(u"eins"), C().Real(2), C().Int(3)});
    // The table follows the Choice operator as a wide string, so reading starts at position 2.
    int32_t at = 2;
    int16_t err = 0;
    EXPECT_EQ(o.Value.Str, ReadWideString(stored.Bytes(), at, err));
    // A table that points outside the code is refused.
    std::string broken = stored.Bytes();
    // Changes a byte inside the stored table so that an entry leads far behind the end of this
    // short code.
    broken[3] = '\x7F';
    EXPECT_EQ(Run(broken).Error, 41);
}

// ---- Comparison --------------------------------------------------------------------------------

TEST_F(CoreSolverTest, CompareVariantsAsTableOfCases) {
    // Result is 1 for less, 2 for equal, 3 for greater and 0 when a NULL takes part; -44 means
    // that the types cannot be compared.
    struct Case {
        TZadVariant Left;
        TZadVariant Right;
        int16_t Result;
    };
    TZadVariant a, b;
    a.SetString(u"Apfel");
    b.SetString(u"apfel");
    TZadVariant c;
    c.SetString(u"Birne");
    // Numbers and dates mix: an Integer compares with a Date by its day number, and a Date with a
    // Date-time by the day. A Date beside a Time, or a number beside a String, has no common
    // scale. Two objects are not comparable either, even when they are the same.
    const Case cases[] = {
        {Make(kVariantInteger, 3), Make(kVariantReal, 3.0), 2},
        {Make(kVariantInteger, 2), Make(kVariantReal, 3.5), 1},
        {Make(kVariantReal, 4), Make(kVariantInteger, 3), 3},
        {Make(kVariantDate, 700000), Make(kVariantInteger, 700000), 2},
        {Make(kVariantDate, 700000), Make(kVariantDateTime, 700001), 1},
        {Make(kVariantDateTime, 700001), Make(kVariantDate, 700001), 2},
        {Make(kVariantTime, 36'000'000'000), Make(kVariantTime, 1), 3},
        {Make(kVariantInteger, 5), Make(kVariantNull), 0},
        {Make(kVariantNull), Make(kVariantInteger, 5), 0},
        {a, c, 1},
        {c, a, 3},
        {Make(kVariantDate, 700000), Make(kVariantTime, 1), -44},
        {Make(kVariantInteger, 1), a, -44},
        {Make(kVariantObject), Make(kVariantObject), -44},
    };
    for (const Case& k : cases) {
        // The types of both sides name the failing row in the output.
        SCOPED_TRACE(rtl::WideToAnsi(EasyTypeName(static_cast<int16_t>(k.Left.Kind))) + " " +
                     rtl::WideToAnsi(EasyTypeName(static_cast<int16_t>(k.Right.Kind))));
        EXPECT_EQ(solver_->CompareVariants(k.Left, k.Right, services_.CompareFlags), k.Result);
    }
    // The text of a failed comparison uses "<->", since neither side is the target.
    solver_->CompareVariants(Make(kVariantDate, 1), Make(kVariantTime, 1), 0);
    EXPECT_EQ(solver_->LastErrorText, u"Date<->Time");
    // Case by the flags.
    EXPECT_EQ(solver_->CompareVariants(a, b, 0), 2);
    TZadVariant empty;
    // A value without any type is a mistake of the caller and not of the code, so it raises
    // instead of answering -44.
    EXPECT_THROW(solver_->CompareVariants(empty, a, 0), rtl::Exception);
}

// Two numbers: integers compare exactly, an integer beside a Real as a
// double; NaN is neither less nor equal, so it answers 3 from either side.
TEST_F(CoreSolverTest, CompareVariantsOfTwoNumbers) {
    // Make() would not do here: it takes a double, and 2^53+1 or INT64_MAX would be rounded before
    // the comparison.
    const auto integer = [](int64_t v) {
        TZadVariant value;
        value.SetInteger(v);
        return value;
    };
    const auto real = [](double v) {
        TZadVariant value;
        value.SetFloat(v);
        return value;
    };
    // From 2^53 on a double no longer holds every integer; 2^53+1 becomes 2^53. So two Integers
    // answer 3 for kBig+1 against kBig, while kBig+1 against the Real of kBig answers 2.
    constexpr int64_t kBig = int64_t{1} << 53;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        TZadVariant Left;
        TZadVariant Right;
        int16_t Result;
    };
    const Case cases[] = {
        {integer(kBig + 1), integer(kBig), 3},
        {integer(INT64_MIN), integer(INT64_MAX), 1},
        {integer(kBig + 1), real(static_cast<double>(kBig)), 2},
        {real(static_cast<double>(kBig)), integer(kBig + 1), 2},
        {real(-0.0), real(0.0), 2},
        {real(-0.0), integer(0), 2},
        {real(nan), real(1.0), 3},
        {real(1.0), real(nan), 3},
        {real(nan), real(nan), 3},
        {integer(1), real(nan), 3},
        {real(-1e308), real(1e308), 1},
        {real(std::numeric_limits<double>::infinity()), integer(INT64_MAX), 3},
    };
    // The index is the trace, as the type names would be the same for many rows.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(solver_->CompareVariants(cases[i].Left, cases[i].Right, 0), cases[i].Result);
    }
}

TEST_F(CoreSolverTest, CanConvertAsTable) {
    struct Case {
        uint16_t Target, Source;
        bool Strict, Loose;
    };
    // Each row reads target, source, strict, loose. An Integer goes into a Real in both modes, the
    // way back only in loose mode. Strings and numbers do not convert in either. NULL (255) fits
    // an Integer variable even in strict mode, and type 0 fits nothing in either direction.
    const Case cases[] = {
        {1, 1, true, true},   {1, 10, true, true},  {1, 2, false, true},  {1, 4, false, true},
        {1, 5, false, true},  {1, 3, false, false}, {2, 1, true, true},   {2, 6, false, true},
        {2, 3, false, false}, {3, 3, true, true},   {3, 1, false, false}, {4, 1, false, true},
        {5, 2, false, true},  {5, 4, false, false}, {6, 4, true, true},   {6, 5, true, true},
        {6, 1, false, true},  {8, 8, true, true},   {8, 7, false, false}, {10, 1, true, true},
        {254, 3, true, true}, {1, 255, true, true}, {0, 1, false, false}, {1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Target) + " <- " + std::to_string(c.Source));
        EXPECT_EQ(solver_->CanConvert(c.Target, c.Source, true), c.Strict);
        EXPECT_EQ(solver_->CanConvert(c.Target, c.Source, false), c.Loose);
    }
    // The Integer-to-Real direction is compatible, an Integer for a String is not.
    EXPECT_TRUE(solver_->AreCompatible(2, 1));
    EXPECT_FALSE(solver_->AreCompatible(3, 1));
}

// ---- Aggregates --------------------------------------------------------------------------------

class AggregateTest : public CoreSolverTest {
protected:
    // The accumulator of kind over a variable x, as the compiler makes it.
    uint16_t AddAggregate(uint8_t kind, uint16_t argument, uint16_t type, uint8_t level = 0) {
        // The key starts with family, kind and level, one byte each, and the code of the argument
        // follows. Built from a character list, it keeps a level byte of 0, which a C string would
        // lose.
        std::string key = {static_cast<char>(kFamilyAggregate), static_cast<char>(kind),
                           static_cast<char>(level)};
        key += C().Var(argument).Bytes();
        return static_cast<uint16_t>(services_.Variables.AddStatistic(key, type, tables_));
    }
    // The argument code reads x, so x must hold the new value before each update. The ASSERT ends
    // just this helper on an error; the test itself goes on.
    void Feed(uint16_t x, const std::vector<TZadVariant>& values) {
        for (const TZadVariant& v : values) {
            services_.Variables.SetValue(x, v);
            ASSERT_EQ(solver_->AccumulateAggregates(tables_), 0);
        }
    }

    // Bit n of the first byte stands for slot n, so the set names Positionen alone.
    TZadTableSet tables_ = [] {
        TZadTableSet set;
        set.Bytes[0] = 1 << kPositionen;
        return set;
    }();
};

TEST_F(AggregateTest, KindsOverAListWithANull) {
    const uint16_t x = NewVariable("x", 254);
    const uint16_t max = AddAggregate(kAggregateMax, x, kVariantInteger);
    const uint16_t min = AddAggregate(kAggregateMin, x, kVariantInteger);
    const uint16_t count = AddAggregate(kAggregateCount, x, kVariantInteger);
    const uint16_t first = AddAggregate(kAggregateFirst, x, kVariantInteger);
    const uint16_t last = AddAggregate(kAggregateLast, x, kVariantInteger);
    // Both N kinds look at the third place here. Of 5, 7, 2 and 9 the third highest is 5 and the
    // third lowest is 7.
    const uint16_t third = AddAggregate(kAggregateMaxN, x, kVariantInteger);
    const uint16_t lowest3 = AddAggregate(kAggregateMinN, x, kVariantInteger);
    // Sets the start values; an accumulator is reset before it is fed.
    solver_->ResetAggregates(0, tables_, false);
    // The NULL is passed over by all kinds: Count ends at 4 for five values, and First and Last
    // are the 5 and the 9.
    Feed(x, {Make(kVariantInteger, 5), Make(kVariantNull), Make(kVariantInteger, 7),
             Make(kVariantInteger, 2), Make(kVariantInteger, 9)});
    EXPECT_EQ(VariableValue(max).Value, 9);
    EXPECT_EQ(VariableValue(min).Value, 2);
    EXPECT_EQ(VariableValue(count).Value, 4);
    EXPECT_EQ(VariableValue(first).Value, 5);
    EXPECT_EQ(VariableValue(last).Value, 9);
    EXPECT_EQ(VariableValue(third).Value, 5);
    EXPECT_EQ(VariableValue(lowest3).Value, 7);

    // Over 5, NULL, 7, 2 alone: Max 7, Count 3.
    solver_->ResetAggregates(0, tables_, false);
    // Without the reset before this line Max would stay at 9 and Count would go on from 4 to 7.
    Feed(x, {Make(kVariantInteger, 5), Make(kVariantNull), Make(kVariantInteger, 7),
             Make(kVariantInteger, 2)});
    EXPECT_EQ(VariableValue(max).Value, 7);
    EXPECT_EQ(VariableValue(count).Value, 3);
}

TEST_F(AggregateTest, AverageSumAndReset) {
    const uint16_t x = NewVariable("x", 254);
    const uint16_t avg = AddAggregate(kAggregateAvg, x, kVariantReal);
    const uint16_t sum = AddAggregate(kAggregateSum, x, kVariantInteger);
    const uint16_t zsum = AddAggregate(kAggregateZSum, x, kVariantInteger);
    solver_->ResetAggregates(0, tables_, false);
    EXPECT_EQ(VariableValue(avg).AsFloat(), 0.0);  // no value: the reset value
    // Two values give an average of (1 + 2) / 2 = 1.5 in a Real, while the sum stays an Integer.
    Feed(x, {Make(kVariantInteger, 1), Make(kVariantInteger, 2)});
    EXPECT_DOUBLE_EQ(VariableValue(avg).AsFloat(), 1.5);
    EXPECT_EQ(VariableValue(sum).Value, 3);
    // A level resets kinds 4..12 of that level; "all" only the running sums.
    solver_->ResetAggregates(0, tables_, true);
    // The last argument was true, so the running sum falls back to 0 while the plain sum keeps its
    // 3.
    EXPECT_EQ(VariableValue(zsum).Value, 0);
    EXPECT_EQ(VariableValue(sum).Value, 3);
    solver_->ResetAggregates(1, tables_, false);
    EXPECT_EQ(VariableValue(sum).Value, 3);  // its level is 0
    solver_->ResetAggregates(0, tables_, false);
    EXPECT_EQ(VariableValue(sum).Value, 0);
    // Tables outside the set feed nothing.
    TZadTableSet other;
    // The accumulators were registered for Positionen. An update for Artikel must leave them alone
    // and still count as a success, although x now holds a 4.
    other.Bytes[0] = 1 << kArtikel;
    services_.Variables.SetValue(x, Make(kVariantInteger, 4));
    EXPECT_EQ(solver_->AccumulateAggregates(other), 0);
    EXPECT_EQ(VariableValue(sum).Value, 0);
}

TEST_F(AggregateTest, NestedAccumulationDoesNothingAndErrorsStop) {
    const uint16_t x = NewVariable("x", 254);
    const uint16_t count = AddAggregate(kAggregateCount, x, kVariantInteger);
    solver_->ResetAggregates(0, tables_, false);
    services_.Variables.SetValue(x, Make(kVariantInteger, 1));
    // Pretends that an update is already under way. An argument that sets off another update would
    // otherwise count the same record twice.
    services_.Variables.AggregateUpdateDepth = 1;
    EXPECT_EQ(solver_->AccumulateAggregates(tables_), 0);
    services_.Variables.AggregateUpdateDepth = 0;
    EXPECT_EQ(VariableValue(count).Value, 0);
    // An argument that fails stops the update with its error.
    std::string key = {static_cast<char>(kFamilyAggregate), static_cast<char>(kAggregateSum), 0};
    // The argument is 1/0 and fails at the first update.
    key += C().Int(1).Op(kOpDivide).Int(0).Bytes();
    services_.Variables.AddStatistic(key, kVariantReal, tables_);
    EXPECT_EQ(solver_->AccumulateAggregates(tables_), -178);
    // The depth has to return to 0 after an error as well; left at 1, all later updates would do
    // nothing and still answer 0.
    EXPECT_EQ(services_.Variables.AggregateUpdateDepth, 0);
}

// ---- The error object and the context -----------------------------------------------------------

TEST_F(CoreSolverTest, ErrorsReachTheErrorObjectFormattedOnce) {
    const uint16_t fehler = static_cast<uint16_t>(TZadVariables::PredefinedNumber(kPredefFehler));
    TErrorEasyObject* error = FindErrorObject(services_.Variables, *solver_);
    ASSERT_NE(error, nullptr);
    // The code goes into both the predefined variable and the object. The text is just the
    // argument, and the message around it is put together when it is asked for.
    solver_->RaiseToErrorObject(14, u"Preis");
    EXPECT_EQ(VariableValue(fehler).Value, 14);
    EXPECT_EQ(error->Code, 14);
    EXPECT_EQ(error->Message(), u"\"Preis\" ist kein Datenfeld");

    // The next call passes kSilentStop, which carries no message of its own. The error that the
    // services hold, 88 with "Kunden", has to be taken over instead.
    services_.SetError(88, std::string_view("Kunden"));
    solver_->RaiseToErrorObject(kSilentStop, u"");
    EXPECT_EQ(VariableValue(fehler).Value, 88);
    EXPECT_EQ(error->Code, 88);
    EXPECT_EQ(error->Message(), services_.GetErrorMessage());
    EXPECT_EQ(error->Message(), u"Tabelle \"Kunden\" nicht gefunden");

    solver_->RaiseToErrorObject(-5, u"");
    // A negative code is no error to show, so the 88 from before is cleared.
    EXPECT_EQ(error->Code, 0);
    // Fills the object directly, and the message is formed in the same way.
    solver_->SetErrorObject(44, u"String->Integer");
    EXPECT_EQ(error->Message(), u"Typen stimmen nicht überein: String->Integer");
}

TEST_F(CoreSolverTest, TheContextIsTheSolversOrTheSessions) {
    // The solver has no context of its own at this point, so it answers with the session's.
    EXPECT_EQ(solver_->GetContext(), &session_.Context());
    testsupport::FakeDbContext own;
    TZadVariant result;
    uint16_t usage = 0;
    int32_t position = 1;
    // In another context Positionen has no accessor: its table is still
    // open, but no record can be read.
    solver_->EvaluateInContext(0, C().Int(1), usage, result, &own, kModeExecute, position);
    // The other context holds for one evaluation; afterwards the solver falls back to the
    // session's.
    EXPECT_EQ(solver_->Context, nullptr);
    // Levels come from the session's table order: Artikel is second, and a table that is not in it
    // lies one behind the last, 3.
    EXPECT_EQ(solver_->RelationLevel(kArtikel), 2);
    EXPECT_EQ(solver_->RelationLevel(9), 3);
    // A calculation without a context of its own finds the session's through
    // the solver.
    testsupport::FakeCalculation calculation(&services_, u"x", false, nullptr);
    // The calculation gets a null context on purpose and has to find Positionen by way of
    // services_.
    EXPECT_NO_THROW(calculation.PrepareForRelation(kPositionen));
    EXPECT_EQ(calculation.RelationSeenByPrepare, kPositionen);
}

TEST_F(CoreSolverTest, CodeOnAGivenRecordSeesThatRecord) {
    // This record is never appended. The current record holds Menge 3, so a result of 77 can come
    // only from this buffer.
    std::vector<uint8_t> record(static_cast<size_t>(positionen_.GetRecordSize()), 0);
    positionen_.SetLongInt(record.data(), kPosMenge, 77);
    TZadVariant result;
    EXPECT_EQ(solver_->EvaluateCodeOnRecord(kPositionen, record.data(),
                                            C().Column(kPositionen, kPosMenge), result, 0),
              0);
    EXPECT_EQ(result.Value, 77);
    // The buffer is put in place of the table's own for the length of the call. It has to be gone
    // afterwards, since it belongs to this test.
    EXPECT_EQ(session_.Context().SwappedBuffer(kPositionen), nullptr);
    // CheckCode answers with negative numbers, so the type error 44 arrives as -44.
    EXPECT_EQ(solver_->CheckCode(0, C().Int(1).Op(kOpDivide).Str(u"x")), -44);
    EXPECT_EQ(solver_->CheckCode(0, C().Int(1)), 0);
}

// ---- Fetchers and code readers ------------------------------------------------------------------

TEST_F(CoreSolverTest, ArgumentFetchersTakeDefaultsAndCountArguments) {
    // Puts the solver into the state it has when a built-in function starts to read its arguments.
    // Each code is kept in a named variable, so its bytes stay alive while the fetchers read.
    const auto at = [&](const CodeBuilder& code) {
        solver_->Code = code;
        solver_->Pos = 1;
        solver_->Error = 0;
        solver_->Mode = kModeExecute;
    };
    // A closing parenthesis where the separator is expected means that the argument was left out.
    // An optional one then takes its default and counts as success, a required one is 177.
    const CodeBuilder absent = C().Op(kOpCloseParen);
    WideString out;
    at(absent);
    EXPECT_TRUE(solver_->ArgString(out, kOpComma, u"vor", false));
    EXPECT_EQ(out, u"vor");
    EXPECT_EQ(solver_->Error, 0);
    at(absent);
    EXPECT_FALSE(solver_->ArgString(out, kOpComma, u"vor", true));
    EXPECT_EQ(solver_->Error, 177);
    int64_t n = 0;
    at(absent);
    EXPECT_TRUE(solver_->ArgInteger(n, kOpComma, 12, false));
    EXPECT_EQ(n, 12);
    // Read in sequence: "(" before the first argument, "," before the second, and CloseArgs for
    // the ")".
    const CodeBuilder present =
        C().Op(kOpOpenParen).Real(2.6).Op(kOpComma).Str(u"s").Op(kOpCloseParen);
    at(present);
    EXPECT_TRUE(solver_->ArgInteger(n, kOpOpenParen, 0, true));
    // 2.6 is rounded; cutting off the fraction would give 2.
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(solver_->ArgString(out, kOpComma, u"", true));
    EXPECT_EQ(out, u"s");
    EXPECT_TRUE(solver_->CloseArgs());
    const CodeBuilder text = C().Op(kOpOpenParen).Str(u"x").Op(kOpCloseParen);
    at(text);
    // A String is not converted for an Integer argument, not even in loose mode.
    EXPECT_FALSE(solver_->ArgInteger(n, kOpOpenParen, 0, true));
    EXPECT_EQ(solver_->Error, 44);
    EXPECT_EQ(solver_->LastErrorText, u"String->Integer");
    const CodeBuilder one = C().Op(kOpOpenParen).Int(1).Op(kOpCloseParen);
    at(one);
    int64_t day = 0;
    EXPECT_FALSE(solver_->ArgDate(day, kOpOpenParen, 0, false, true));
    EXPECT_EQ(solver_->Error, 137);
    // The variable is written although the call fails, so a caller must look at the result before
    // using it.
    EXPECT_EQ(day, 367);
    const CodeBuilder beyond = C().Op(kOpOpenParen).Int(300).Op(kOpCloseParen);
    at(beyond);
    int16_t table = 0;
    solver_->RunAllowed = 1;
    EXPECT_FALSE(solver_->ArgTable(table, kOpOpenParen, 0, true));
    EXPECT_EQ(solver_->Error, 58);
    // Unlike the date, the table number is set to a value that no table has.
    EXPECT_EQ(table, -1);
    const CodeBuilder open = C().Int(1);
    at(open);
    EXPECT_FALSE(solver_->CloseArgs());
    // The text names the character that was expected.
    EXPECT_EQ(solver_->LastErrorText, u")");
    // The fetchers evaluate through the same operand stack, and each of them, failed or not, has
    // to leave it empty.
    EXPECT_EQ(solver_->Stack.Count(), 0);
}

TEST_F(CoreSolverTest, OperandReadersOfTheCompiler) {
    const uint16_t v = NewVariable("v", kVariantReal);
    services_.Variables.SetValue(v, Make(kVariantReal, 7.6));
    int16_t error = 0;
    int32_t position = 1;
    EXPECT_EQ(solver_->ReadIntegerOperand(C().Int(300), position, error), 300);
    // 300 does not fit the short form of a constant and takes three bytes, so reading ends at
    // position 4.
    EXPECT_EQ(position, 4);
    position = 1;
    // The operand may be a variable; its 7.6 is rounded to 8.
    EXPECT_EQ(solver_->ReadIntegerOperand(C().Var(v), position, error), 8);
    position = 1;
    EXPECT_EQ(solver_->ReadIntegerOperand(C().Str(u"x"), position, error), 0);
    EXPECT_EQ(error, 41);
    position = 1;
    // The answer is the number plus one, 13 for 12, so that 0 can say that there is no usable
    // suffix. In that case the position stays where it was, as the String below shows.
    EXPECT_EQ(solver_->ReadColonSuffix(position, C().Op(kOpColon).Int(12)), 13);
    EXPECT_EQ(position, 4);
    position = 1;
    EXPECT_EQ(solver_->ReadColonSuffix(position, C().Op(kOpColon).Str(u"x")), 0);
    EXPECT_EQ(position, 1);

    int32_t start = 0;
    // The start is the position from which the code is to be evaluated: 1 for a column, since the
    // column belongs to the expression.
    EXPECT_EQ(solver_->LeadingTable(&session_.Context(), C().Column(kArtikel, 1), start), kArtikel);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(solver_->LeadingTable(nullptr, C().Op(kOpTableNumber).Op(3).Op(kOpComma), start), 3);
    // The table number prefix takes three bytes, operator, number and comma, so the expression
    // starts at 4. This form also works without a context.
    EXPECT_EQ(start, 4);
    // A code that names no table answers 0 for both the table and the start.
    EXPECT_EQ(solver_->LeadingTable(nullptr, C().Int(1), start), 0);
    EXPECT_EQ(start, 0);

    const std::string keep =
        C().LinkPath({{kPositionen, kPosArtikel}, {kArtikel, kArtPreis}}).Bytes();
    solver_->Code = keep;
    solver_->Pos = 1;
    int16_t table = 0;
    int32_t column = 0;
    // For a link path the answer is the type, table and column of its last step, and the position
    // moves behind the whole path.
    EXPECT_EQ(solver_->ColumnOperand(true, table, column), kColumnFloat);
    EXPECT_EQ(table, kArtikel);
    EXPECT_EQ(column, kArtPreis);
    EXPECT_EQ(solver_->Pos, static_cast<int32_t>(keep.size()) + 1);
}

// ---- Fuzzing ------------------------------------------------------------------------------------

// Seeded random codes, and valid codes with bytes flipped, inserted, dropped
// or cut, run in modes 0 and 3 over the two tables and as assignment lists;
// BELVORA_FUZZ_ITERATIONS=n runs n codes instead, by hand. Every run must
// end (NLoop under a budget), keep the operand stack balanced, put back the
// accessors, the locks and the solver's state, and answer an error or a
// value; no exception leaves for anything the code says.
TEST_F(CoreSolverTest, FuzzRandomAndMutatedCodes) {
    // The variable, the definition and the array give mutated codes something real to hit; without
    // them most variable numbers would end at once with 89.
    const uint16_t x = NewVariable("x", kVariantInteger);
    const int32_t d = services_.Variables.AddDefinition("d", TZadTableSet{});
    services_.Variables.SetDefinition(d, C().Column(kPositionen, kPosMenge).Bytes());
    TZadArrayShape shape;
    shape.Rank = 1;
    shape.Bounds[0] = 3;
    shape.ElementSize = 8;
    // One index from 0 to 3 makes 4 elements of 8 bytes.
    shape.DataSize = 32;
    const auto a = static_cast<uint16_t>(services_.Variables.AddArray("a", false, shape, 1));
    const std::string aBytes(reinterpret_cast<const char*>(&a), 2);
    const CodeBuilder path = C().LinkPath({{kPositionen, kPosArtikel}, {kArtikel, kArtPreis}});
    // One valid code for each larger construct: rounding, columns, link paths, loops, choices,
    // array elements, substrings, assignment lists and the probe. A small edit to one of them gets
    // much deeper into the interpreter than purely random bytes.
    const std::vector<std::string> corpus = {
        C().Int(2).Op(kOpMultiply).Int(3).Op(kOpPlus).Real(4.5).Op(kOpRound).Int(1).Bytes(),
        C().Column(kPositionen, kPosPreis).Op(kOpMultiply).Column(kPositionen, kPosMenge).Bytes(),
        C().Append(path).Op(kOpPlus).Int(1).Bytes(),
        C().Append(path).Assign().Real(3).Bytes(),
        C().NLoop(x, C().Int(3), {C().Var(x).Assign().Var(x).Op(kOpPlus).Int(1)}).Bytes(),
        C().Choice(C().Var(x), {C().Str(u"a"), C().Real(1), C().Int(2)}).Bytes(),
        C().Op(kOpArrayElement)
            .Raw(aBytes)
            .Op(1)
            .Op(kOpOpenBracket)
            .Int(1)
            .Op(kOpCloseBracket)
            .Assign()
            .Var(static_cast<uint16_t>(d))
            .Bytes(),
        C().Str(u"abcdef")
            .Op(kOpOpenBracket)
            .Int(2)
            .Op(kOpComma)
            .Int(3)
            .Op(kOpCloseBracket)
            .Bytes(),
        C().Column(kPositionen, kPosMenge)
            .Op(kOpEqual)
            .Int(2)
            .Op(kOpComma)
            .Column(kPositionen, kPosPreis)
            .Assign()
            .Real(1)
            .Bytes(),
        C().Op(kOpChoiceProbe).Append(CodeBuilder::ArgumentList(C().Int(1), {C().Int(2)})).Bytes(),
    };
    // Bytes the interpreter gives a meaning, and small operands.
    const std::vector<uint8_t> alphabet = {
        0,   1,   2,   3,   40,  41,  42,  43,  44,  45,  46,  47,  59,          63,      64,  65,
        66,  67,  68,  69,  72,  91,  93,  94,  95,  96,  153, 154, 181,         182,     185, 186,
        200, 210, 211, 213, 214, 215, 224, 250, 251, 253, 254, 255, kPositionen, kArtikel};
    const auto [runs, seed] = testsupport::FuzzRunFromEnvironment(4000, 20260101);
    // The fixed seed makes the engine repeat its sequence. The standard leaves the algorithm of
    // the distributions open, so another standard library may build other codes from the same
    // seed.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pickCorpus(0, corpus.size() - 1);
    std::uniform_int_distribution<size_t> pickByte(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> length(0, 48);
    std::bernoulli_distribution mutate(0.6);
    // Random bytes may spell a built-in that deletes, creates or changes to
    // a folder: the sandbox refuses every effect outside the database.
    TZadFlagScope sandbox(solver_->Sandbox, 1);
    int exceptions = 0;
    // Counts the runs for each error number, 0 for success. Each code adds two entries, one per
    // mode, so the default 4000 runs give 8000 outcomes, of which more than 4000 / 20 = 200 must
    // be 0.
    std::map<int16_t, int> outcomes;
    for (int run = 0; run < runs; ++run) {
        std::string code;
        if (mutate(rng)) {
            code = corpus[pickCorpus(rng)];
            // One to four edits, few enough that much of the valid code remains.
            const int edits = 1 + anyByte(rng) % 4;
            // A cut or an erase can empty the code, and the remainder by its size would then
            // divide by zero.
            for (int e = 0; e < edits && !code.empty(); ++e) {
                const size_t at = static_cast<size_t>(anyByte(rng)) % code.size();
                switch (anyByte(rng) % 4) {
                    case 0:
                        code[at] = static_cast<char>(anyByte(rng));
                        break;
                    case 1:
                        code.insert(at, 1, static_cast<char>(alphabet[pickByte(rng)]));
                        break;
                    case 2:
                        code.erase(at, 1);
                        break;
                    default:
                        // Cuts the code at the chosen place, in the middle of a constant or a path
                        // as well; at 0 nothing is left.
                        code.resize(at);
                        break;
                }
            }
        } else {
            // Up to 48 bytes, and also none at all, so the empty code is among them.
            const int n = length(rng);
            for (int i = 0; i < n; ++i) {
                // One byte in eight is arbitrary and the rest come from the alphabet, so that
                // operators follow each other often enough to form something.
                code.push_back(static_cast<char>(anyByte(rng) % 8 == 0 ? anyByte(rng)
                                                                       : alphabet[pickByte(rng)]));
            }
        }
        // Executed codes may change variables and records, and nothing is put back between runs. A
        // failing code may therefore need the runs before it to fail again.
        for (uint8_t mode : {kModeCheck, kModeExecute}) {
            // Set anew each time, so that no run inherits a budget already used up.
            solver_->LoopBudget = 200;
            solver_->Error = 0;
            try {
                const Outcome o = Run(code, mode);
                EXPECT_TRUE(o.Error != 0 || !o.Value.IsEmpty() || o.Position >= 1);
                ++outcomes[o.Error];
                int16_t error = 0;
                // The same bytes are read once more as an assignment list, which enters the
                // interpreter by another way.
                solver_->AssignColumns(code, false, error, mode == kModeCheck);
            } catch (const rtl::Exception&) {
                // Counted instead of ending the test, so the remaining codes still run; the total
                // has to be 0 at the end.
                ++exceptions;
            }
            // These are ASSERTs because each run starts from the state of the one before: after
            // the first violation further results would mean nothing.
            ASSERT_EQ(solver_->Stack.Count(), 0);
            ASSERT_EQ(solver_->Error, 0);
            ASSERT_EQ(solver_->Context, nullptr);
            ASSERT_EQ(solver_->FactorOnly, 0);
            // A link path moves this accessor for a while, and the run number is printed to find
            // the code that did not move it back.
            ASSERT_EQ(artAccessor_.GetRecNo(), 1) << run;
            ASSERT_EQ(artikel_.GetReadLockCount(), 0);
            ASSERT_EQ(positionen_.GetReadLockCount(), 0);
        }
    }
    EXPECT_EQ(exceptions, 0);
    // The mutated codes still reach the deep paths: a good part runs clean.
    EXPECT_GT(outcomes[0], runs / 20);
}

}  // namespace
}  // namespace zad
