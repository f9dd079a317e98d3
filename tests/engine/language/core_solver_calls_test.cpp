// Calls out of the core language: user procedures, external procedures,
// members of language classes, OLE members, ExecMacro, and the object and
// program rows of group 0xCF.

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/external_calls.h"
#include "engine/language/services.h"
#include "engine/language/user_stack_builder.h"
#include "engine/language/variable_store.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/text_lines.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/code_builder.h"
#include "tests/support/fake_coder.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"
#include "tests/support/temp_dir.h"

namespace zad {
namespace {

using testsupport::CodeBuilder;

// Starts an empty piece of code; the tests chain tokens onto it in the order the solver reads
// them.
CodeBuilder C() {
    return CodeBuilder();
}

// Two bytes, low byte first: 300 becomes 0x2C, 0x01. The brace list gives the string a length of
// two even when a byte is 0, as in Word(2).
std::string Word(uint16_t w) {
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

// The array reference of a whole array: 251, the number, its rank.
CodeBuilder ArrayRef(uint16_t number, uint8_t rank = 1) {
    return C().Op(kOpArrayElement).Raw(Word(number)).Op(rank);
}

// 231/232/182/183 and their operand.
CodeBuilder Call(uint8_t op, uint16_t operand) {
    return C().Op(op).Raw(Word(operand));
}

// What one evaluation gave: the solver's return code, 0 for success, and the value it left.
struct Outcome {
    int16_t Error = 0;
    TZadVariant Value;
};

// A class of the language whose members record what reached them:
//   1 Sum (A: Integer; B: Real; C: String; D: Date) : Integer, one required
//   2 Bump (var N: Integer; var S: String; var W: DateTime), two required;
//     fails when N becomes 100
//   3 Wert : Integer, a property
//   4 Fill (var A: Integer[]) : Integer
class RecorderObject : public TEasyObject {
public:
    using TEasyObject::TEasyObject;
    // Slot 0 of the frame takes the result, slot 1 holds the object's handle and the arguments
    // start at slot 2. A negative return value is a failure, which the caller sees as a positive
    // code: -49 here turns into error 49 in the tests. Seen and Texts are refilled at each call,
    // so they describe the latest one.
    int16_t Invoke(int32_t member, TUserStackBuilder& frame, uint8_t, uint8_t mode) override {
        Seen.clear();
        Texts.clear();
        for (int32_t i = 2; i < frame.Count(); ++i) {
            Seen.push_back(frame.Slot(i));
            const TUserStackSlot& slot = frame.Slot(i);
            // A text slot holds a pointer to zero-terminated UTF-16, which must not be null here.
            // The text is copied because the pointer alone would not show what the call received
            // once the memory changes, as it does in member 2.
            Texts.emplace_back(
                slot.Type == kSlotTypeString ? reinterpret_cast<const char16_t*>(slot.Value) : u"");
        }
        Handle1 = static_cast<int64_t>(frame.Slot(1).Value);
        switch (member) {
            case 1:
                // Returns the number of arguments that arrived. A call with one argument written
                // yields 4, which shows that the omitted ones were filled in.
                frame.Slot(0).Value = static_cast<uint64_t>(static_cast<int64_t>(Seen.size()));
                if (!Seen.empty() && Seen[0].Value == 13) return -49;
                return 0;
            case 2: {
                // Slots 2 and 3 are used without a check, which the two required parameters of the
                // declaration allow.
                frame.Slot(2).Value = frame.Slot(2).Value + 1;
                auto* text =
                    reinterpret_cast<char16_t*>(static_cast<uintptr_t>(frame.Slot(3).Value));
                // Writes into the text buffer it was given without changing the length, so "abc"
                // becomes "Zbc".
                text[0] = u'Z';
                if (frame.Count() > 4) {
                    // A DateTime travels as the bits of a double: whole days, and the time of day
                    // as a fraction.
                    frame.Slot(4).Value = std::bit_cast<uint64_t>(367.5);
                }
                // Fails after its writes when N reaches 100.
                return frame.Slot(2).Value == 100 ? -49 : 0;
            }
            case 3:
                // Mode 1 is the write of the property, with the new value in slot 2; otherwise the
                // value is read into slot 0.
                if (mode == 1) {
                    Wert = static_cast<int64_t>(frame.Slot(2).Value);
                } else {
                    frame.Slot(0).Value = static_cast<uint64_t>(Wert);
                }
                return 0;
            case 4: {
                // Doubles every element of the array: the count stands in
                // the 4 bytes before the first element.
                auto* elements =
                    reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(frame.Slot(2).Value));
                int32_t count = 0;
                // For an array with bound 2 the count is 3, since index 0 counts too.
                std::memcpy(&count, elements - 4, 4);
                for (int32_t i = 0; i < count; ++i) {
                    int64_t e = 0;
                    std::memcpy(&e, elements + 8 * i, 8);
                    // Elements are 8 bytes wide and changed in place; the array test finds the
                    // doubled values in its variable afterwards.
                    e *= 2;
                    std::memcpy(elements + 8 * i, &e, 8);
                }
                return 0;
            }
            default:
                return -136;
        }
    }
    // The slots and, for text slots, their texts, as the call saw them.
    std::vector<TUserStackSlot> Seen;
    std::vector<std::u16string> Texts;
    // Stays -1 until the first call, so a handle can be told from no call at all.
    int64_t Handle1 = -1;
    int64_t Wert = 0;
};

// The numbers are the cases of Invoke, and the tests call by them; a member renumbered here has to
// change in both places. The fifth entry is the count of required parameters: 1 for Sum, 2 for
// Bump.
constexpr TEasyMemberDeclaration kRecorderMembers[] = {
    {1, "Sum", "", "A: Integer; B: Real; C: String; D: Date", 1, 0, "Integer", ""},
    {2, "Bump", "", "var N: Integer; var S: String; var W: DateTime", 2, 0, "", ""},
    {3, "Wert", "", "", 0, kMemberDeclIsProperty, "Integer", ""},
    {4, "Fill", "", "var A: Integer[]", 0, 0, "Integer", ""},
};

class RecorderClass : public TEasyObjectClass {
public:
    explicit RecorderClass(std::span<const TMemberAttributes> members)
        : TEasyObjectClass("Recorder", members) {}
    std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) override {
        return std::make_unique<RecorderObject>(owner, classId);
    }
};

// A session with its language open and one table:
//   slot 1 Notizen: Text (Memo), Nr (LongInt)
// holding one record whose memo is two lines.
class CallsTest : public ::testing::Test {
protected:
    static constexpr uint8_t kNotizen = 1;
    static constexpr uint16_t kText = 1, kNr = 2;

    CallsTest()
        : notizen_(&services_, 5, "Notizen.dat"),
          session_(1, &services_),
          accessor_(notizen_, kNotizen, &services_, &session_.Context()) {
        std::vector<TMemberAttributes> members;
        EXPECT_EQ(BuildMemberAttributes(kRecorderMembers, members), 0);
        // Removes a registration left under the name, so that the id kept in classId_ belongs to
        // the class registered next.
        UnregisterObjectClass("Recorder");
        classId_ = RegisterObjectClass(std::make_unique<RecorderClass>(members));
        EXPECT_GT(classId_, 0);

        auto solver = std::make_unique<TZadCoreSolver>(&services_);
        // The session takes ownership of the solver below; this pointer stays usable as long as
        // the session keeps it.
        solver_ = solver.get();
        EXPECT_EQ(
            session_.OpenLanguage(std::make_unique<testsupport::FakeCoder>(), std::move(solver)),
            0);
        // The tests call Evaluate directly, so no calculation is there to set the run flag for
        // them.
        solver_->RunAllowed = 1;

        // The order of the two columns gives them the numbers in kText and kNr. Columns are added
        // before Activate, and the record size is asked for after it.
        notizen_.AddColumn("Text", kColumnMemo);
        notizen_.AddColumn("Nr", kColumnLongInt);
        notizen_.Activate(0);
        session_.Attach(kNotizen, &notizen_, &accessor_);
        std::vector<uint8_t> record(static_cast<size_t>(notizen_.GetRecordSize()), 0);
        notizen_.WriteMemo(record.data(), kText, "Zeile 1\r\nZeile 2");
        notizen_.AppendRecord(record.data(), nullptr);
        // Puts the accessor on the appended record, so that a column in the code reads its memo.
        accessor_.GotoRecord(1);
    }
    // The constructor registered the class outside the session, so it has to be taken back by
    // hand.
    ~CallsTest() override { UnregisterObjectClass("Recorder"); }

    // Evaluates code without a context object. Besides the result it checks that the solver's
    // stack is empty again, so failing and checking calls are tested for leftovers as well.
    Outcome Run(std::string_view code, uint8_t mode = kModeExecute) {
        Outcome o;
        uint16_t usage = 0;
        // Positions in the code count from 1.
        int32_t position = 1;
        o.Error = solver_->Evaluate(0, code, usage, o.Value, mode, position);
        EXPECT_EQ(solver_->Stack.Count(), 0);
        return o;
    }
    uint16_t NewVariable(const char* name, uint16_t type) {
        return static_cast<uint16_t>(services_.Variables.AddSingle(name, false, type));
    }
    uint16_t NewArray(const char* name, uint16_t type, int32_t bound) {
        TZadArrayShape shape;
        shape.Rank = 1;
        shape.Bounds[0] = bound;
        shape.ElementSize = type == kVariantString ? 4 : 8;
        // The bound is the highest index, so there is one element more: bound 2 with 8-byte
        // elements makes 3 * 8 = 24 bytes, with 4-byte strings 12.
        shape.DataSize = (bound + 1) * shape.ElementSize;
        return static_cast<uint16_t>(services_.Variables.AddArray(name, false, shape, type));
    }
    void Set(uint16_t variable, const TZadVariant& value) {
        services_.Variables.SetValue(variable, value);
    }
    TZadVariant Value(uint16_t variable) {
        TZadVariant v;
        uint16_t flags = 0;
        services_.Variables.GetValue(variable, kModeExecute, flags, v);
        return v;
    }
    // A new Recorder in a variable of its class.
    uint16_t NewRecorder(RecorderObject*& object) {
        // The solver holds the object under its handle, and the variable gets a value made of
        // class id and handle. The pointer given back is borrowed and ends with FreeObject.
        const int16_t handle = solver_->NewObject(classId_);
        object = static_cast<RecorderObject*>(solver_->GetObject(handle));
        const uint16_t v = NewVariable("r", static_cast<uint16_t>(classId_));
        TZadVariant value;
        value.SetObject(static_cast<uint16_t>(classId_), handle);
        Set(v, value);
        return v;
    }
    // A procedure whose declarations are the parameters (name, type, by
    // reference) and one local "lokal".
    uint16_t AddProcedure(std::vector<std::tuple<const char*, uint16_t, bool>> parameters,
                          uint16_t resultType = kVariantInteger, uint8_t flags = 0) {
        TZadProcedure procedure;
        procedure.Name = "P";
        procedure.Flags = flags;
        procedure.ResultType = resultType;
        // ParamCount draws the line between the declarations: those before it are parameters,
        // those after it locals. With two parameters "lokal" is therefore declaration 2.
        procedure.ParamCount = static_cast<int16_t>(parameters.size());
        for (const auto& [name, type, byReference] : parameters) {
            TZadLocalVarDef d;
            d.Name = name;
            d.Type = type;
            d.Attributes = byReference ? kVarAttrReference : 0;
            procedure.Declarations.push_back(d);
        }
        TZadLocalVarDef local;
        local.Name = "lokal";
        local.Type = kVariantString;
        procedure.Declarations.push_back(local);
        return static_cast<uint16_t>(services_.Variables.AddProcedure(std::move(procedure)));
    }
    // The variable number of declaration i of the running procedure.
    uint16_t Instance(uint16_t procedure, size_t i) {
        // Instances is empty before and after a run, and back() on an empty list is undefined, so
        // call this from inside the runner.
        return services_.Variables.GetProcedure(procedure)->Declarations[i].Instances.back();
    }

    // Comes first because the members below are built with its address and are destroyed before
    // it.
    TZadServices services_{1};
    // The relations outlive the session: its real accessors leave them on
    // destruction.
    testsupport::MemRelation notizen_;
    testsupport::TestSession session_;
    testsupport::SessionAccessor accessor_;
    TZadCoreSolver* solver_ = nullptr;
    int16_t classId_ = 0;
};

// ---- User procedures ------------------------------------------------------------------

TEST_F(CallsTest, UserProcedureBindsArgumentsAndWritesBackReferences) {
    // x is 5 and goes in by reference as X; 3 + 4 arrives as Y = 7. The runner stores 5 + 7 = 12
    // in X and returns 42, so afterwards x is 12 and the call's value is 42.
    const uint16_t p = AddProcedure({{"X", kVariantInteger, true}, {"Y", kVariantInteger, false}});
    const uint16_t x = NewVariable("x", kVariantInteger);
    TZadVariant five;
    five.SetInteger(5);
    Set(x, five);
    const int32_t topBefore = services_.Variables.GetTop();
    // Off outside, so that the strict mode seen in the runner must come from the procedure's flag.
    solver_->StrictMode = 0;
    int calls = 0;
    solver_->Host.RunProcedure = [&](int16_t object, IZadDbContext* context, TZadVariant& result,
                                     uint16_t procedure) -> int16_t {
        ++calls;
        EXPECT_EQ(object, 0);
        EXPECT_EQ(context, session_.GetDbContext());
        EXPECT_EQ(procedure, p);
        // The body runs in the procedure's own strict mode with its
        // parameters and locals bound.
        EXPECT_EQ(solver_->StrictMode, 1);
        const TZadVariant xv = Value(Instance(p, 0));
        const TZadVariant yv = Value(Instance(p, 1));
        // Declaration 2 is the local, bound with its own type before the body starts.
        EXPECT_EQ(Value(Instance(p, 2)).Kind, kVariantString);
        TZadVariant sum;
        sum.SetInteger(xv.Value + yv.Value);
        services_.Variables.SetValue(Instance(p, 0), sum);
        result.SetInteger(42);
        return 0;
    };
    // Must be set before the run; AddProcedure left the flags at 0.
    services_.Variables.GetProcedure(p)->Flags = kProcedureStrict;
    const CodeBuilder code = Call(kOpCallProc, p)
                                 .Op(kOpOpenParen)
                                 .Var(x)
                                 .Op(kOpComma)
                                 .Int(3)
                                 .Op(kOpPlus)
                                 .Int(4)
                                 .Op(kOpCloseParen);
    const Outcome o = Run(code);
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(o.Value.Value, 42);
    EXPECT_EQ(Value(x).Value, 12);
    // The frame is gone: variables, strict mode and instances as before.
    EXPECT_EQ(services_.Variables.GetTop(), topBefore);
    EXPECT_EQ(solver_->StrictMode, 0);
    EXPECT_TRUE(services_.Variables.GetProcedure(p)->Declarations[0].Instances.empty());
    EXPECT_EQ(services_.Variables.GetFrameBase(), -1);

    // While checking nothing runs; the result is the zero of its type.
    const Outcome checked = Run(code, kModeCheck);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(checked.Value.Kind, kVariantInteger);
    EXPECT_EQ(checked.Value.Value, 0);
}

TEST_F(CallsTest, UserProcedureArgumentErrors) {
    const uint16_t two =
        AddProcedure({{"A", kVariantInteger, false}, {"B", kVariantInteger, false}});
    const uint16_t ref = AddProcedure({{"A", kVariantInteger, true}});
    solver_->Host.RunProcedure = [](int16_t, IZadDbContext*, TZadVariant&, uint16_t) -> int16_t {
        return 0;
    };
    // Two parameters, one argument: "," is missing.
    Outcome o = Run(Call(kOpCallProc, two).Op(kOpOpenParen).Int(1).Op(kOpCloseParen));
    // Error 56 names the token that was expected in LastErrorText: the comma here, the opening
    // parenthesis in the next call.
    EXPECT_EQ(o.Error, 56);
    EXPECT_EQ(solver_->LastErrorText, u",");
    EXPECT_EQ(Run(Call(kOpCallProc, two).Int(1)).Error, 56);
    EXPECT_EQ(solver_->LastErrorText, u"(");
    // A by-reference parameter needs a variable.
    EXPECT_EQ(Run(Call(kOpCallProc, ref).Op(kOpOpenParen).Int(1).Op(kOpCloseParen)).Error, 89);
    // The frame is released after every failure.
    EXPECT_EQ(services_.Variables.GetFrameBase(), -1);
    EXPECT_TRUE(services_.Variables.GetProcedure(two)->Declarations[0].Instances.empty());
    // Procedure 0 does nothing; an unknown number is refused.
    EXPECT_EQ(Run(Call(kOpCallProc, 0)).Error, 0);
    EXPECT_EQ(Run(Call(kOpCallProc, 99)).Error, 50);
    // Without a runner the call is not supported; a runner's failure stops.
    solver_->Host.RunProcedure = nullptr;
    // The arguments are complete, so that 187 comes from the missing runner and not from the list.
    EXPECT_EQ(
        Run(Call(kOpCallProc, two).Op(kOpOpenParen).Int(1).Op(kOpComma).Int(2).Op(kOpCloseParen))
            .Error,
        187);
    solver_->Host.RunProcedure = [](int16_t, IZadDbContext*, TZadVariant&, uint16_t) -> int16_t {
        return -114;
    };
    // The runner returns -114 and the evaluation reports 114. The argument is a variable because
    // the parameter goes by reference.
    EXPECT_EQ(Run(Call(kOpCallProc, ref)
                      .Op(kOpOpenParen)
                      .Var(NewVariable("v", kVariantInteger))
                      .Op(kOpCloseParen))
                  .Error,
              114);
}

TEST_F(CallsTest, UserProcedureOnTheContextObjectGetsItsHandle) {
    RecorderObject* recorder = nullptr;
    const uint16_t r = NewRecorder(recorder);
    const uint16_t p = AddProcedure({});
    int16_t seen = -1;
    solver_->Host.RunProcedure = [&](int16_t object, IZadDbContext*, TZadVariant&,
                                     uint16_t) -> int16_t {
        seen = object;
        return 0;
    };
    TZadVariant handle = Value(r);
    TZadVariant result;
    uint16_t usage = 0;
    int32_t position = 1;
    const std::string code = Call(kOpCallProc, p).Bytes();
    // Called directly, because Run passes 0 as the context object. The handle of an object value
    // sits in Aux.
    EXPECT_EQ(solver_->Evaluate(static_cast<int16_t>(handle.Aux), code, usage, result, kModeExecute,
                                position),
              0);
    EXPECT_EQ(seen, handle.Aux);
}

// ---- Class and object members -------------------------------------------------------------

TEST_F(CallsTest, OmittedOptionalParametersArriveAsZeros) {
    RecorderObject* recorder = nullptr;
    const uint16_t r = NewRecorder(recorder);
    // r.Sum(7): the missing ones as 0, 0.0, "" and day 0.
    Outcome o;
    o = Run(
        C().Var(r).Op(kOpDot).Append(Call(kOpMethod, 1)).Op(kOpOpenParen).Int(7).Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Kind, kVariantInteger);
    // Sum returns how many arguments it saw: the 7 and three filled-in zeros.
    EXPECT_EQ(o.Value.Value, 4);
    EXPECT_EQ(recorder->Handle1, recorder->Handle);
    ASSERT_EQ(recorder->Seen.size(), 4u);
    EXPECT_EQ(recorder->Seen[0].Value, 7u);
    EXPECT_EQ(recorder->Seen[1].Type, kSlotTypeReal);
    EXPECT_EQ(std::bit_cast<double>(recorder->Seen[1].Value), 0.0);
    EXPECT_EQ(recorder->Seen[2].Type, kSlotTypeString);
    EXPECT_EQ(recorder->Texts[2], u"");
    EXPECT_EQ(recorder->Seen[3].Type, kSlotTypeInt64);
    EXPECT_EQ(recorder->Seen[3].Value, 0u);
    // The first is required, also in an empty argument list.
    EXPECT_EQ(
        Run(C().Var(r).Op(kOpDot).Append(Call(kOpMethod, 1)).Op(kOpOpenParen).Op(kOpCloseParen))
            .Error,
        177);
    EXPECT_EQ(Run(C().Var(r).Op(kOpDot).Append(Call(kOpMethod, 1))).Error, 177);
    // A date before 1.1.0001 is refused with the parameter's name.
    o = Run(C().Var(r)
                .Op(kOpDot)
                .Append(Call(kOpMethod, 1))
                .Op(kOpOpenParen)
                .Int(1)
                .Op(kOpComma)
                .Real(1)
                .Op(kOpComma)
                .Str(u"x")
                .Op(kOpComma)
                .Int(366)
                .Op(kOpCloseParen));
    EXPECT_EQ(o.Error, 49);
    EXPECT_EQ(solver_->LastErrorText, u"D");
    // The member's failure is the error.
    EXPECT_EQ(Run(C().Var(r)
                      .Op(kOpDot)
                      .Append(Call(kOpMethod, 1))
                      .Op(kOpOpenParen)
                      .Int(13)
                      .Op(kOpCloseParen))
                  .Error,
              49);
}

TEST_F(CallsTest, ByReferenceMemberArgumentsComeBack) {
    RecorderObject* recorder = nullptr;
    const uint16_t r = NewRecorder(recorder);
    const uint16_t n = NewVariable("n", kVariantInteger);
    const uint16_t s = NewVariable("s", kVariantString);
    const uint16_t w = NewVariable("w", kVariantDateTime);
    TZadVariant v;
    v.SetInteger(41);
    Set(n, v);
    v.SetString(u"abc");
    Set(s, v);
    // The common start of the calls; each one extends a copy.
    const CodeBuilder bump = C().Var(r).Op(kOpDot).Append(Call(kOpMethod, 2));
    ASSERT_EQ(Run(CodeBuilder(bump)
                      .Op(kOpOpenParen)
                      .Var(n)
                      .Op(kOpComma)
                      .Var(s)
                      .Op(kOpComma)
                      .Var(w)
                      .Op(kOpCloseParen))
                  .Error,
              0);
    EXPECT_EQ(Value(n).Value, 42);
    EXPECT_EQ(Value(s).Str, u"Zbc");
    // 367.5 is 1.1.0001 at noon.
    const TZadTimeStamp noon = Value(w).AsTimeStamp();
    // 545 is year 1, month 1, day 1 packed: 1 * 512 + 1 * 32 + 1.
    EXPECT_EQ(noon.Date, 545);
    EXPECT_EQ(noon.Time, 12 * 3600 * 1000);
    // A required argument missing; a value where a variable must stand.
    EXPECT_EQ(Run(CodeBuilder(bump).Op(kOpOpenParen).Var(n).Op(kOpCloseParen)).Error, 177);
    EXPECT_EQ(
        Run(CodeBuilder(bump).Op(kOpOpenParen).Int(1).Op(kOpComma).Var(s).Op(kOpCloseParen)).Error,
        89);
    // While checking nothing is called and nothing changes.
    recorder->Seen.clear();
    ASSERT_EQ(Run(CodeBuilder(bump).Op(kOpOpenParen).Var(n).Op(kOpComma).Var(s).Op(kOpCloseParen),
                  kModeCheck)
                  .Error,
              0);
    EXPECT_TRUE(recorder->Seen.empty());
    EXPECT_EQ(Value(n).Value, 42);
    // An omitted by-reference parameter is a plain zero: what the member
    // writes there reaches no variable.
    TZadTimeStamp day{};
    // A packed date holds the year from bit 9, the month from bit 5 and the day below. Any day
    // other than 1.1.0001 would do, since that is the one Bump writes.
    day.Date = (2024 << 9) | (3 << 5) | 15;
    v.SetDateTime(day);
    Set(w, v);
    ASSERT_EQ(
        Run(CodeBuilder(bump).Op(kOpOpenParen).Var(n).Op(kOpComma).Var(s).Op(kOpCloseParen)).Error,
        0);
    // The omitted W still has a slot, into which Bump writes 367.5; w itself keeps its day.
    ASSERT_EQ(recorder->Seen.size(), 3u);
    EXPECT_EQ(Value(n).Value, 43);
    EXPECT_EQ(Value(w).AsTimeStamp().Date, day.Date);
    EXPECT_EQ(Value(w).AsTimeStamp().Time, 0);
    // A member that fails still hands its by-reference arguments back.
    v.SetInteger(99);
    Set(n, v);
    EXPECT_EQ(
        Run(CodeBuilder(bump).Op(kOpOpenParen).Var(n).Op(kOpComma).Var(s).Op(kOpCloseParen)).Error,
        49);
    // 99 + 1 is written before the member returns its failure, and the write survives.
    EXPECT_EQ(Value(n).Value, 100);
}

TEST_F(CallsTest, ArraysGoByReference) {
    RecorderObject* recorder = nullptr;
    const uint16_t r = NewRecorder(recorder);
    const uint16_t a = NewArray("a", kVariantInteger, 2);
    const uint16_t f = NewArray("f", kVariantReal, 2);
    auto* array = static_cast<TZadArrayVariable*>(services_.Variables.GetVariable(a));
    // Fills the indexes 0 to 2 with 1, 2 and 3; the last one is doubled to 6 below.
    for (int32_t i = 0; i <= 2; ++i) {
        TZadVariant v;
        v.SetInteger(i + 1);
        const int32_t index[] = {i};
        array->SetElement(index, v);
    }
    const CodeBuilder fill = C().Var(r).Op(kOpDot).Append(Call(kOpMethod, 4)).Op(kOpOpenParen);
    ASSERT_EQ(Run(CodeBuilder(fill).Append(ArrayRef(a)).Op(kOpCloseParen)).Error, 0);
    TZadVariant element;
    const int32_t last[] = {2};
    array->GetElement(last, element);
    EXPECT_EQ(element.Value, 6);
    // An array of another type, or no array, is 51.
    EXPECT_EQ(Run(CodeBuilder(fill).Append(ArrayRef(f)).Op(kOpCloseParen)).Error, 51);
    EXPECT_EQ(Run(CodeBuilder(fill).Int(1).Op(kOpCloseParen)).Error, 51);
}

TEST_F(CallsTest, PropertiesReadAndWrite) {
    RecorderObject* recorder = nullptr;
    const uint16_t r = NewRecorder(recorder);
    const CodeBuilder wert = C().Var(r).Op(kOpDot).Append(Call(kOpProperty, 3));
    // The assignment stores 9, and reading in the next call gives 9 + 1 = 10.
    ASSERT_EQ(Run(CodeBuilder(wert).Assign().Int(9)).Error, 0);
    EXPECT_EQ(recorder->Wert, 9);
    const Outcome o = Run(CodeBuilder(wert).Op(kOpPlus).Int(1));
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 10);
    // An unknown member is 136; a null object 126; a freed object 133.
    EXPECT_EQ(Run(C().Var(r).Op(kOpDot).Append(Call(kOpProperty, 77))).Error, 136);
    const uint16_t empty = NewVariable("leer", static_cast<uint16_t>(classId_));
    EXPECT_EQ(Run(C().Var(empty).Op(kOpDot).Append(Call(kOpProperty, 3))).Error, 133);
    // r still holds the handle of the freed object, and the access through it is refused with 133.
    // recorder points to nothing usable from here on.
    solver_->FreeObject(recorder->Handle);
    EXPECT_EQ(Run(CodeBuilder(wert)).Error, 133);
}

// ---- External procedures --------------------------------------------------------------------

class ExternalCallsTest : public CallsTest {
protected:
    uint16_t Declare(const char* library, const char* name, int16_t result,
                     std::vector<std::pair<const char*, int16_t>> parameters) {
        TMemberAttributes attributes;
        attributes.Name = name;
        // The first signature entry describes the result; the parameters follow in their order.
        attributes.Signature.push_back(TEasyMemberSignature{{}, result, 0, 0});
        for (const auto& [p, type] : parameters) {
            attributes.Signature.push_back(TEasyMemberSignature{p, type, 0, 0});
        }
        // Long enough for the result and two parameters, the most that is declared through this
        // method.
        const uint8_t kinds[] = {0, 0, 0};
        return static_cast<uint16_t>(
            services_.ExternalCalls.Functions.AddFunction(library, attributes, kinds));
    }
};

TEST_F(ExternalCallsTest, DateTimesArriveAsDaysAndFractions) {
    const uint16_t scale =
        Declare(ZAD_TEST_PROCS_PATH, "zad_scale", kVariantReal, {{"Wann", 6}, {"Faktor", 1}});
    ASSERT_GT(scale, 0);
    const auto call = [&](int32_t packedDate, int32_t ms) {
        // Builds the token by hand: the opcode, then the packed date and the milliseconds with 4
        // bytes each in the machine's own byte order.
        std::string stamp(1, static_cast<char>(kOpDateTime));
        stamp.append(reinterpret_cast<const char*>(&packedDate), 4);
        stamp.append(reinterpret_cast<const char*>(&ms), 4);
        return Run(Call(kOpExternalCall, scale)
                       .Op(kOpOpenParen)
                       .Raw(stamp)
                       .Op(kOpComma)
                       .Int(1)
                       .Op(kOpCloseParen));
    };
    // 1.1.0001 12:00.
    Outcome o = call(545, 12 * 3600 * 1000);
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    // Day 367 and half a day for noon, unchanged by the factor 1.
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 367.5);
    // Before 1.1.0001: 49 with the parameter's name.
    o = call(544, 0);
    EXPECT_EQ(o.Error, 49);
    EXPECT_EQ(solver_->LastErrorText, u"Wann");
}

TEST_F(ExternalCallsTest, CallFailuresNameTheProcedure) {
    const uint16_t missing = Declare("no-such-library.so", "zad_missing", kVariantInteger, {});
    const uint16_t raising = Declare(ZAD_TEST_PROCS_PATH, "zad_throw", kVariantInteger, {});
    // The declaration itself is accepted; the missing library shows at the call, as 119, while an
    // exception from a procedure that was found gives 118.
    EXPECT_EQ(Run(Call(kOpExternalCall, missing)).Error, 119);
    EXPECT_EQ(solver_->LastErrorText, u"zad_missing");
    EXPECT_EQ(Run(Call(kOpExternalCall, raising)).Error, 118);
    EXPECT_EQ(solver_->LastErrorText, u"zad_throw");
    // A procedure number the session does not know.
    EXPECT_EQ(Run(Call(kOpExternalCall, 50)).Error, 136);
    // Stored text may not call out of the database.
    TZadSandboxScope sandbox(solver_, true);
    // The same call gave 118 above; 82 instead shows that the sandbox stops it before the
    // procedure runs. The scope lasts to the end of the test, so calls that should get through
    // belong above it.
    EXPECT_EQ(Run(Call(kOpExternalCall, raising)).Error, 82);
    EXPECT_EQ(solver_->LastErrorText, u"zad_throw");
}

TEST_F(ExternalCallsTest, ByReferenceAndMemoArguments) {
    // Built by hand because Declare sets no by-reference flag.
    TMemberAttributes increment;
    increment.Name = "zad_increment";
    increment.Signature = {TEasyMemberSignature{{}, 0, 0, 0},
                           TEasyMemberSignature{"N", 1, kSignatureByReference, 0}};
    const uint8_t kinds[] = {0, 0};
    const auto inc = static_cast<uint16_t>(
        services_.ExternalCalls.Functions.AddFunction(ZAD_TEST_PROCS_PATH, increment, kinds));
    const uint16_t n = NewVariable("n", kVariantInteger);
    ASSERT_EQ(Run(Call(kOpExternalCall, inc).Op(kOpOpenParen).Var(n).Op(kOpCloseParen)).Error, 0);
    EXPECT_EQ(Value(n).Value, 1);
    // A plain memo column passes its whole text.
    const uint16_t first = Declare(ZAD_TEST_PROCS_PATH, "zad_first_unit", 1, {{"T", 3}});
    const Outcome o = Run(
        Call(kOpExternalCall, first).Op(kOpOpenParen).Column(kNotizen, kText).Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, u'Z');
}

// ---- OLE, ExecMacro -------------------------------------------------------------------------

TEST_F(CallsTest, OleMembersAreNotAvailable) {
    const uint16_t ole = NewVariable("ole", kVariantOleObject);
    std::string name;
    // The name follows the opcode as an encoded string, where the other member tokens carry a
    // number.
    EmitWideString(name, u"Visible");
    const CodeBuilder member = C().Var(ole).Op(kOpDot).Op(kOpOleMember).Raw(name);
    // The arguments are read, then the call stops: no value holds an
    // interface here.
    Outcome o =
        Run(CodeBuilder(member).Op(kOpOpenParen).Int(1).Op(kOpComma).Str(u"x").Op(kOpCloseParen));
    EXPECT_EQ(o.Error, 133);
    o = Run(CodeBuilder(member).Assign().Int(1));
    EXPECT_EQ(o.Error, 133);
    // While checking: an OLE object without interface, and the code after
    // the arguments is reached.
    uint16_t usage = 0;
    // Evaluate is called directly because Run keeps the end position to itself.
    int32_t position = 1;
    const std::string code = CodeBuilder(member).Op(kOpOpenParen).Int(1).Op(kOpCloseParen).Bytes();
    TZadVariant value;
    EXPECT_EQ(solver_->Evaluate(0, code, usage, value, kModeCheck, position), 0);
    EXPECT_EQ(value.Kind, kVariantOleObject);
    EXPECT_EQ(value.Intf, nullptr);
    // One past the last byte, as positions count from 1: the whole code was consumed.
    EXPECT_EQ(position, static_cast<int32_t>(code.size()) + 1);
}

TEST_F(CallsTest, ExecMacroAsksTheHost) {
    // The first argument names the module and the last one becomes the value of the call. The
    // closing parenthesis is left to the copy below.
    const CodeBuilder macro = C().Op(kOpExecMacro)
                                  .Op(kOpOpenParen)
                                  .Str(u"Modul")
                                  .Op(kOpComma)
                                  .Int(1)
                                  .Op(kOpComma)
                                  .Str(u"zuletzt");
    CodeBuilder closed = CodeBuilder(macro).Op(kOpCloseParen);
    // No loader: the module is refused.
    Outcome o = Run(closed);
    EXPECT_EQ(o.Error, 37);
    EXPECT_EQ(solver_->LastErrorText, u"Modul");
    std::vector<std::string> events;
    // The events record the order: the module is loaded before it is unloaded, once in one run.
    solver_->Host.LoadMacroModule = [&](std::string_view module) {
        events.push_back("load " + std::string(module));
        return true;
    };
    solver_->Host.UnloadMacroModule = [&] { events.push_back("unload"); };
    o = Run(closed);
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Str, u"zuletzt");
    EXPECT_EQ(events, (std::vector<std::string>{"load Modul", "unload"}));
    // Checking loads nothing; stored text may not run macros.
    events.clear();
    EXPECT_EQ(Run(closed, kModeCheck).Error, 0);
    EXPECT_TRUE(events.empty());
    // Stays in force to the end of the test, so the runs that may load a module come before it.
    TZadSandboxScope sandbox(solver_, true);
    EXPECT_EQ(Run(closed).Error, 82);
    EXPECT_EQ(solver_->LastErrorText, u"ExecMacro");
    // The refusal comes before the loader is asked.
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace zad
