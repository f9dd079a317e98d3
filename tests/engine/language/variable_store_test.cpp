/*
 * Checks a store that keeps variables under numbers: user variables in slots 1 to 8192, predefined
 * ones from 8193 up. Reads and writes go through GetValue and SetValue, which answer 0 or a result
 * code, and a definition is evaluated again at each read. Nested runs put the user slots aside
 * with SaveLocals and bring them back with RestoreLocals. A procedure call goes through
 * BeginParameters, BeginLocals and EndProcedure in that order, and the values returned by the
 * first two are handed to the last.
 */
#include "engine/language/variable_store.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/file_names.h"
#include "engine/storage/foundation_helpers.h"

using namespace zad;

namespace {

// A variable that tells when it is freed, and can refuse values.
class ProbeVariable : public TZadSingleVariable {
public:
    ProbeVariable(bool& freed, bool refuse = false)
        : TZadSingleVariable("probe", kVariantInteger, 0, 0), freed_(freed), refuse_(refuse) {}
    ~ProbeVariable() override { freed_ = true; }
    void SetValue(const TZadVariant& value) override {
        // The store does not let this exception out of its own SetValue but answers
        // kVarTypeMismatch, which ValueResultsByKindOfVariable relies on.
        if (refuse_) throw rtl::Exception("Incompatible types");
        TZadSingleVariable::SetValue(value);
    }

private:
    // This refers to a flag of the test, because the object itself can no longer be asked once it
    // is destroyed.
    bool& freed_;
    bool refuse_;
};

TZadVariant Int(int64_t v) {
    TZadVariant value;
    value.SetInteger(v);
    return value;
}

TZadVariant Str(const WideString& s) {
    TZadVariant value;
    value.SetString(s);
    return value;
}

TZadTableSet TablesOf(std::initializer_list<int> tables) {
    TZadTableSet set;
    // Table t is bit t % 8 of byte t / 8. Table 9, for example, is bit 1 of byte 1, which makes
    // that byte 0x02.
    for (const int t : tables) set.Bytes[static_cast<size_t>(t / 8)] |= uint8_t(1u << (t % 8));
    return set;
}

class VariablesTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared and destroyed in reverse. The sorter needs
    // the stack and the store needs both, so this order must stay.
    TZadStack stack;
    TZadSorter sorter{stack};
    TZadVariables vars{stack, sorter};

    int64_t IntOf(int32_t number) {
        TZadVariant value;
        uint16_t flags = 0;
        // The value is returned without a look at its kind, so a variable holding text has to be
        // read with TextOf instead.
        EXPECT_EQ(vars.GetValue(number, 0, flags, value), 0);
        return value.Value;
    }
    WideString TextOf(int32_t number) {
        TZadVariant value;
        uint16_t flags = 0;
        EXPECT_EQ(vars.GetValue(number, 0, flags, value), 0);
        return value.Str;
    }
    // The name of each slot 1..top, "-" for an empty one.
    std::string Names() {
        std::string names;
        // The loop runs to the top and not to the number of variables, so a freed slot in the
        // middle stays visible as "-". Each name is followed by a blank, the last one too, and the
        // expected strings end in one for that reason.
        for (int32_t s = 1; s <= vars.GetTop(); ++s) {
            const TZadVariable* v = vars.GetSlot(s);
            names += (v != nullptr ? v->Name : std::string("-")) + " ";
        }
        return names;
    }
};

}  // namespace

TEST_F(VariablesTest, StartsWithTheInputVariable) {
    // A new store is not empty: the input variable takes slot 1, so the first variable a test adds
    // gets number 2.
    EXPECT_EQ(vars.GetTop(), 1);
    AnsiString name;
    uint16_t type = 0;
    ASSERT_TRUE(vars.GetNameAndType(1, name, type));
    EXPECT_EQ(name, "T-Eingabe");
    EXPECT_EQ(type, kVariantString);
    EXPECT_FALSE(vars.GetNameAndType(2, name, type));
    EXPECT_EQ(vars.GetVariable(0), nullptr);
    EXPECT_EQ(vars.GetVariable(kVariableSlots + 1), nullptr);
    EXPECT_EQ(vars.GetVariable(-5), nullptr);
}

TEST_F(VariablesTest, TheVariableBeyond8192IsRefusedAndFreed) {
    // Counting starts at 2 because slot 1 is taken. Each add must return the next number, which
    // proves that the slots fill without gaps.
    for (int32_t i = 2; i <= kMaxUserVariables; ++i) {
        ASSERT_EQ(vars.AddSingle("v" + std::to_string(i), false, kVariantInteger), i);
    }
    bool freed = false;
    // Ownership passes with the call even when the store is full, so the refused variable has to
    // be destroyed and not left behind.
    EXPECT_EQ(vars.AddVariable(std::make_unique<ProbeVariable>(freed)), kVarTooMany);
    EXPECT_TRUE(freed);
    EXPECT_EQ(vars.GetTop(), kMaxUserVariables);
    EXPECT_EQ(vars.GetSlot(kMaxUserVariables)->Name, "v8192");
    EXPECT_EQ(vars.GetSlot(kMaxUserVariables + 1), nullptr);
    EXPECT_EQ(vars.AddDefinition("d", {}), kVarTooMany);

    // The lowest free slot is reused though top is higher.
    vars.FreeVariable(5);
    // Top stays at 8192 here, so the free slot is found by a search from below and not by adding
    // one to top.
    EXPECT_EQ(vars.AddSingle("again", false, kVariantReal), 5);
    EXPECT_EQ(vars.GetTop(), kMaxUserVariables);
}

TEST_F(VariablesTest, PredefinedNumbersAndValues) {
    vars.CreatePredefined();
    EXPECT_EQ(vars.GetPredefinedCount(), 9);
    // The number of a predefined variable is 8192 plus its index, so index 1 gives 8193 and index
    // 9 gives 8201.
    EXPECT_EQ(vars.Lookup("Fehler"), 8193);
    EXPECT_EQ(vars.Lookup("today"), 8194);
    EXPECT_EQ(vars.Lookup("now"), 8195);
    EXPECT_EQ(vars.Lookup("ZAD-Path"), 8198);
    EXPECT_EQ(vars.Lookup("DefInput"), 8201);
    // Names are compared byte for byte.
    EXPECT_EQ(vars.Lookup("Today"), 0);
    EXPECT_EQ(vars.Lookup("TODAY"), 0);
    // The input variable exists in slot 1, but Lookup does not report it. Its 0 means the same as
    // for an unknown name.
    EXPECT_EQ(vars.Lookup("T-Eingabe"), 0);
    EXPECT_EQ(vars.Lookup("unknown"), 0);

    EXPECT_EQ(IntOf(8193), 0);
    EXPECT_EQ(IntOf(8196), 0);
    EXPECT_EQ(IntOf(8199), -2);
    EXPECT_EQ(TextOf(8198), rtl::AnsiToWide(ProgramFileParts().Directory));
    TZadVariant browser;
    uint16_t flags = 0;
    EXPECT_EQ(vars.GetValue(8200, 0, flags, browser), 0);
    EXPECT_EQ(browser.Kind, kVariantObject);
    EXPECT_EQ(browser.Aux, 0);
    EXPECT_TRUE(vars.IsConstant(8193));
    EXPECT_FALSE(vars.IsConstant(8201));
    EXPECT_TRUE(vars.IsValidVariable(8201));
    EXPECT_FALSE(vars.IsValidVariable(8202));

    // This setter takes the index among the predefined variables and not the number. It also
    // changes a variable that IsConstant reports as constant.
    vars.SetPredefinedInteger(kPredefFehler, 42);
    EXPECT_EQ(IntOf(8193), 42);

    // The session adds "Error" after the nine.
    auto error = std::make_unique<TZadSingleVariable>("Error", kVariantObject, 0, 16);
    // The result is an index, 10, while Lookup gives the number 8202, which IsValidVariable
    // refused before this variable was added.
    EXPECT_EQ(vars.AddPredefined(std::move(error)), 10);
    EXPECT_EQ(vars.Lookup("Error"), 8202);
    EXPECT_EQ(vars.PredefinedNumber(10), 8202);

    vars.FreePredefined();
    EXPECT_EQ(vars.Lookup("today"), 0);
    EXPECT_EQ(vars.GetPredefined(1), nullptr);
}

TEST_F(VariablesTest, DefinitionsAreEvaluatedOnEveryRead) {
    std::vector<std::string> codes;
    int calls = 0;
    // The evaluator numbers its calls, so the text it returns tells which call a value came from.
    // The flags are derived from the mode to show that both pass through the store.
    vars.OnEvaluateDefinition = [&](std::string_view code, uint8_t mode, TZadVariant& value,
                                    uint16_t& flags) -> int16_t {
        codes.emplace_back(code);
        ++calls;
        flags = static_cast<uint16_t>(mode + 1);
        value.SetString(u"#" + rtl::AnsiToWide(std::to_string(calls)));
        return 0;
    };
    vars.CreatePredefined();
    // Creating the two definitions already evaluates each of them once, which is how their type
    // becomes known. The first read below is therefore call 3.
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], std::string("\xC8\x05(\xCF\x21)"));
    EXPECT_EQ(codes[1], std::string("\xC8\x04(\xCF\x22)"));
    AnsiString name;
    uint16_t type = 0;
    vars.GetNameAndType(8194, name, type);
    EXPECT_EQ(type, kVariantString);

    TZadVariant value;
    uint16_t flags = 99;
    EXPECT_EQ(vars.GetValue(8194, 3, flags, value), 0);
    EXPECT_EQ(value.Str, u"#3");
    EXPECT_EQ(flags, 4);
    EXPECT_EQ(vars.GetValue(8194, 0, flags, value), 0);
    EXPECT_EQ(value.Str, u"#4");

    // Writing a definition changes nothing.
    EXPECT_EQ(vars.SetValue(8194, Str(u"other")), 0);
    // The write was answered with 0, so only another read can show that the old code is still the
    // one handed to the evaluator.
    vars.GetValue(8194, 0, flags, value);
    EXPECT_EQ(codes.back(), codes[0]);

    // The evaluator's failure is the read's result.
    vars.OnEvaluateDefinition = [](std::string_view, uint8_t, TZadVariant&, uint16_t&) {
        return int16_t{-25};
    };
    EXPECT_EQ(vars.GetValue(8195, 0, flags, value), -25);
}

TEST_F(VariablesTest, DefinitionsWithoutAnEvaluator) {
    vars.CreatePredefined();
    AnsiString name;
    uint16_t type = 0;
    vars.GetNameAndType(8194, name, type);
    // With no evaluator there is no result to take a type from, so the definition reports its own
    // type mark. With one, the same variable reported kVariantString.
    EXPECT_EQ(type, kVarTypeDefinition);
    // The variable starts with old text so that the test notices if a failed read leaves the
    // caller's value untouched.
    TZadVariant value = Str(u"stale");
    uint16_t flags = 0;
    EXPECT_EQ(vars.GetValue(8194, 0, flags, value), kVarNoValue);
    EXPECT_TRUE(value.IsEmpty());
    const auto* today = dynamic_cast<const TZadDefVariable*>(vars.GetVariable(8194));
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->Code(), std::string("\xC8\x05(\xCF\x21)"));
    EXPECT_EQ(vars.GetVariableKind(today), kDeclDefinition);
}

TEST_F(VariablesTest, ValueResultsByKindOfVariable) {
    const int32_t single = vars.AddSingle("s", false, kVariantInteger);
    TZadArrayShape shape;
    shape.Rank = 1;
    shape.ElementSize = 8;
    // One element of 8 bytes fills the whole array, the smallest case that still counts as an
    // array.
    shape.DataSize = 8;
    const int32_t array = vars.AddArray("a", false, shape, kVariantInteger);
    bool freed = false;
    const int32_t refusing = vars.AddVariable(std::make_unique<ProbeVariable>(freed, true));

    EXPECT_EQ(vars.SetValue(single, Int(7)), 0);
    EXPECT_EQ(IntOf(single), 7);
    // The value is copied as it is, whatever the variable's type.
    EXPECT_EQ(vars.SetValue(single, Str(u"x")), 0);
    EXPECT_EQ(TextOf(single), u"x");

    TZadVariant value;
    uint16_t flags = 0;
    // A whole array cannot be read or written as one value. The result codes are the same as for a
    // number with no variable behind it.
    EXPECT_EQ(vars.SetValue(array, Int(1)), kVarExpected);
    EXPECT_EQ(vars.GetValue(array, 0, flags, value), kVarSyntaxError);
    EXPECT_EQ(vars.SetValue(refusing, Int(1)), kVarTypeMismatch);
    // These are below the first slot, an empty user slot, a predefined number before
    // CreatePredefined has run, and a number with bit 0x8000 set, as frame-relative numbers have.
    for (const int32_t missing : {0, 77, 8193, 40000}) {
        EXPECT_EQ(vars.SetValue(missing, Int(1)), kVarExpected);
        EXPECT_EQ(vars.GetValue(missing, 0, flags, value), kVarSyntaxError);
    }
    EXPECT_TRUE(vars.IsArray(array));
    EXPECT_FALSE(vars.IsArray(single));
    EXPECT_EQ(vars.GetVariableKind(vars.GetVariable(array)), kDeclArray);
    EXPECT_EQ(vars.GetVariableKind(vars.GetVariable(single)), kDeclSingle);
    EXPECT_EQ(vars.GetVariableKind(nullptr), 0);
}

TEST_F(VariablesTest, SingleVariableTypeRules) {
    // The type is checked when the variable is made, so a bad one throws here and not at the first
    // value.
    EXPECT_THROW(TZadSingleVariable("x", kVarTypeMarks, 0, 0), EdwPreconditionFailed);
    EXPECT_THROW(TZadSingleVariable("x", 9, 0, 0), EdwPreconditionFailed);

    TZadSingleVariable number("n", kVariantInteger, 0, 0);
    // The typed setters check against the variable's type and throw, while SetValue copies a
    // variant of another kind without complaint.
    EXPECT_THROW(number.SetFloat(1.5), rtl::Exception);
    EXPECT_THROW(number.SetString(u"x"), rtl::Exception);

    TZadSingleVariable object("o", kVariantObject, 0, 0);
    // An object variable keeps its number in Aux and not in Value, and 6.5 arrives there as the
    // integer 6.
    object.SetFloat(6.5);
    TZadVariant value;
    object.GetValue(value);
    EXPECT_EQ(value.Kind, kVariantObject);
    EXPECT_EQ(value.Aux, 6);

    // A reference holds no value until it shares one.
    TZadSingleVariable reference("r", kVariantInteger, 0, kVarAttrReference);
    EXPECT_FALSE(reference.HasValue());
    // With nothing shared yet there is no place for the 3, so the write is dropped without an
    // exception and the read gives an empty value.
    reference.SetValue(Int(3));
    reference.GetValue(value);
    EXPECT_TRUE(value.IsEmpty());
    number.TableSet = TablesOf({3});
    number.SetValue(Int(5));
    // Assign ties the reference to the value of number instead of copying it. The 9 written
    // through the reference below is then read from number, and the table set comes along as well.
    reference.Assign(number);
    reference.GetValue(value);
    EXPECT_EQ(value.Value, 5);
    reference.SetValue(Int(9));
    number.GetValue(value);
    EXPECT_EQ(value.Value, 9);
    EXPECT_EQ(reference.TableSet, TablesOf({3}));
}

TEST_F(VariablesTest, ValuesAndDeclarationsInMemoryBlocks) {
    struct Case {
        uint16_t type;
        TZadVariant value;
        size_t bytes;
    };
    TZadVariant real;
    real.SetFloat(2.25);
    TZadVariant time;
    time.SetTime(123456789);
    TZadVariant date;
    date.SetDate(739000);
    TZadVariant stamp;
    stamp.SetDateTime({20240305, 3723004});
    // The last member is the expected size in the block. Text takes a four-byte length and one
    // byte for each character, so the five letters of the greeting need 9 bytes in all.
    const Case cases[] = {
        {kVariantInteger, Int(-77), 8},
        {kVariantReal, real, 8},
        {kVariantString, Str(u"Grüße"), 4 + 5},
        {kVariantTime, time, 8},
        {kVariantDate, date, 4},
        {kVariantDateTime, stamp, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TZadSingleVariable source("v", c.type, 0, 0);
        source.SetValue(c.value);
        TMemBlock block;
        MemBlockCreate(block, "", 64);
        source.SaveValue(block);
        EXPECT_EQ(static_cast<size_t>(block.Position), c.bytes);
        // Saving and loading move the same position, so it has to go back to the start before the
        // target can read what the source wrote.
        block.Position = 0;
        TZadSingleVariable target("w", c.type, 0, 0);
        target.LoadValue(block);
        TZadVariant loaded;
        target.GetValue(loaded);
        // Value, Aux and Str are all compared because the kinds do not keep their data in the same
        // member.
        EXPECT_EQ(loaded.Kind, c.value.Kind);
        EXPECT_EQ(loaded.Value, c.value.Value);
        EXPECT_EQ(loaded.Aux, c.value.Aux);
        EXPECT_EQ(loaded.Str, c.value.Str);
    }

    TZadSingleVariable object("o", kVariantObject, 0, 0);
    TMemBlock block;
    MemBlockCreate(block, "", 64);
    object.SaveValue(block);
    // An object writes nothing at all, and loading one is refused with an exception, so an
    // object's value cannot pass through a block.
    EXPECT_EQ(block.Position, 0);
    EXPECT_THROW(object.LoadValue(block), rtl::Exception);

    // Declaration: name, type, module, table set.
    TZadSingleVariable declared("ab", kVariantReal, 7, 0);
    declared.TableSet = TablesOf({1, 9});
    MemBlockCreate(block, "", 64);
    declared.SaveDeclaration(block);
    // Four bytes of name length, two of name, two of type, one of module and 32 of table set make
    // 41.
    ASSERT_EQ(block.Position, 4 + 2 + 2 + 1 + 32);
    // The length 9 is given because the literal contains zero bytes, and a string built without it
    // would end at the first of them.
    EXPECT_EQ(std::string(block.Buffer.begin(), block.Buffer.begin() + 9),
              std::string("\x02\0\0\0ab\x02\0\x07", 9));
    // The table set begins at offset 9. Table 1 is bit 1 of its first byte and table 9 is bit 1 of
    // its second, so both bytes are 0x02.
    EXPECT_EQ(block.Buffer[9], 0x02);
    EXPECT_EQ(block.Buffer[10], 0x02);

    // A definition keeps its code through a block.
    TZadDefVariable definition("d", {}, 0);
    // The code goes in as wide text, so bytes above 0x7F such as 0x80 must survive the way there
    // and back, and the copy has to return exactly these three.
    definition.SetString(rtl::AnsiToWide(std::string("\x80\xC8\x05", 3)));
    MemBlockCreate(block, "", 64);
    definition.SaveValue(block);
    block.Position = 0;
    TZadDefVariable copy("e", {}, 0);
    copy.LoadValue(block);
    EXPECT_EQ(copy.Code(), std::string("\x80\xC8\x05", 3));
}

TEST_F(VariablesTest, Accumulators) {
    // The three bytes in front are part of the name. AddStatistic gets no separate argument for
    // the kind of aggregate, so the store has to take it from there. The length 3 keeps the zero
    // byte in the string.
    const std::string avgName = std::string("\xE3\x0A\x00", 3) + "code";
    const std::string sumName = std::string("\xE3\x04\x02", 3) + "code";
    const int32_t avg = vars.AddStatistic(avgName, kVariantReal, TablesOf({2}));
    const int32_t sum = vars.AddStatistic(sumName, kVariantReal, TablesOf({4}));
    const auto* avgVar = dynamic_cast<TZadStatisticFunction*>(vars.GetVariable(avg));
    const auto* sumVar = dynamic_cast<TZadStatisticFunction*>(vars.GetVariable(sum));
    ASSERT_NE(avgVar, nullptr);
    ASSERT_NE(sumVar, nullptr);
    EXPECT_EQ(avgVar->Kind(), kAggregateAvg);
    // The number of accumulators follows from the kind: the average gets two when it is created,
    // the sum none.
    EXPECT_EQ(avgVar->Accumulators.size(), 2u);
    EXPECT_EQ(sumVar->Accumulators.size(), 0u);
    EXPECT_EQ(avgVar->Attributes, kVarAttrStatistic);
    EXPECT_EQ(avgVar->Active, 1);
    EXPECT_EQ(avgVar->HasResult, 0);
    EXPECT_TRUE(vars.IsStatistic(avg));
    EXPECT_EQ(vars.GetTableSet(sum), TablesOf({4}));
    // Slot 1 holds an ordinary variable, for which the answer is an empty set and not an error.
    EXPECT_EQ(vars.GetTableSet(1), TZadTableSet{});

    AnsiString name;
    uint16_t type = 0;
    vars.GetNameAndType(avg, name, type);
    EXPECT_EQ(name, avgName);
    EXPECT_EQ(static_cast<uint8_t>(name[0]), 227);
    EXPECT_EQ(vars.GetVariableKind(avgVar), kDeclAggregate);

    // A user aggregate does not carry the statistic attribute, and its declaration kind is that of
    // a single variable.
    TZadUserAggregate user("Median", "calc", "reset", 12, kVariantReal);
    EXPECT_EQ(user.Attributes, 0);
    EXPECT_EQ(user.ObjectHandle, 12);
    EXPECT_EQ(vars.GetVariableKind(&user), kDeclSingle);
}

TEST_F(VariablesTest, SaveAndRestoreNest) {
    const int32_t a = vars.AddSingle("a", false, kVariantInteger);
    const int32_t b = vars.AddSingle("b", false, kVariantInteger);
    const int32_t c = vars.AddSingle("c", false, kVariantInteger);
    vars.SetValue(a, Int(10));
    vars.SetValue(c, Int(30));
    // Freeing b leaves a gap in slot 3 below c. The gap has to survive the saves, or c would come
    // back under another number.
    vars.FreeVariable(b);
    const uint32_t marker = 0xABCD1234;
    // The marker lies beneath everything SaveLocals puts on the stack. Finding it intact at the
    // end proves that each restore takes off exactly what its save had put there.
    stack.Push(&marker, sizeof marker);

    vars.SaveLocals();
    // The input variable is put aside too, so the nested run numbers its variables from 1 again.
    EXPECT_EQ(vars.GetTop(), 0);
    EXPECT_EQ(vars.AddSingle("x", false, kVariantInteger), 1);
    vars.SetValue(1, Int(100));

    vars.SaveLocals();
    EXPECT_EQ(vars.AddSingle("y", false, kVariantInteger), 1);
    EXPECT_EQ(vars.AddSingle("z", false, kVariantInteger), 2);
    EXPECT_EQ(Names(), "y z ");
    // The restore drops y and z and brings back only the frame saved last. Saves and restores
    // therefore have to come in pairs, innermost first.
    vars.RestoreLocals();
    EXPECT_EQ(Names(), "x ");
    EXPECT_EQ(IntOf(1), 100);

    vars.RestoreLocals();
    EXPECT_EQ(Names(), "T-Eingabe a - c ");
    EXPECT_EQ(IntOf(a), 10);
    EXPECT_EQ(IntOf(c), 30);
    EXPECT_EQ(vars.GetFrameBase(), -1);

    uint32_t popped = 0;
    stack.Pop(&popped, sizeof popped);
    EXPECT_EQ(popped, marker);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(VariablesTest, SaveWithNoUserVariable) {
    // Reset removes the input variable as well, so this saves a frame with no slots. The restore
    // must still drop the nested variable and leave the stack empty.
    vars.Reset();
    EXPECT_EQ(vars.GetTop(), 0);
    EXPECT_EQ(vars.GetSlot(1), nullptr);
    vars.SaveLocals();
    vars.AddSingle("nested", false, kVariantString);
    vars.RestoreLocals();
    EXPECT_EQ(vars.GetTop(), 0);
    EXPECT_EQ(vars.GetSlot(1), nullptr);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(VariablesTest, ProcedureFrames) {
    vars.AddSingle("outer", false, kVariantInteger);  // slot 2
    TZadLocalVarDefs declarations(4);
    declarations[0].Name = "p";
    declarations[0].Kind = kDeclSingle;
    declarations[0].Type = kVariantInteger;
    // A reference parameter starts without a value, which is why HasValue is false for slot 3
    // below.
    declarations[0].Attributes = kVarAttrReference;
    declarations[1].Name = "arr";
    declarations[1].Kind = kDeclArray;
    declarations[1].Type = kVariantInteger;
    declarations[1].Shape.Rank = 1;
    declarations[1].Shape.Bounds[0] = 1;
    declarations[1].Shape.ElementSize = 8;
    // Bound 1 allows the indexes 0 and 1, so two elements of 8 bytes make 16.
    declarations[1].Shape.DataSize = 16;
    declarations[2].Name = "agg";
    declarations[2].Kind = kDeclAggregate;
    declarations[2].Type = kVariantReal;
    declarations[3].Name = "def";
    declarations[3].Kind = kDeclDefinition;

    // The argument becomes the current module, which slot 3 then carries. The result is the
    // earlier mark, -1 outside any procedure, and has to be kept for EndProcedure.
    const int16_t mark = vars.BeginParameters(3);
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(vars.InstantiateDeclarations(declarations, true), 0);
    // Each declaration records the slot it was given. With slots 1 and 2 taken, the four
    // parameters get 3 to 6.
    EXPECT_EQ(declarations[0].Instances, std::vector<uint16_t>{3});
    EXPECT_EQ(declarations[3].Instances, std::vector<uint16_t>{6});
    EXPECT_FALSE(dynamic_cast<TZadSingleVariable*>(vars.GetSlot(3))->HasValue());
    EXPECT_EQ(vars.GetSlot(3)->Module, 3);
    EXPECT_TRUE(vars.IsArray(4));
    EXPECT_TRUE(vars.IsStatistic(5));

    const int16_t base = vars.BeginLocals();
    EXPECT_EQ(base, -1);
    // The base is the top as it was before the parameters, and not the one at BeginLocals, so
    // parameters count as part of the frame.
    EXPECT_EQ(vars.GetFrameBase(), 2);
    // Relative numbers count from the frame base.
    EXPECT_EQ(vars.Resolve(0x8001), 3);
    // Bit 0x8000 marks a relative number and the rest is added to the base: 0x8002 means 2 + 2,
    // slot 4.
    EXPECT_EQ(vars.GetVariable(0x8002), vars.GetSlot(4));
    EXPECT_EQ(vars.AddSingle("local", false, kVariantInteger), 7);

    // This frees slots 3 to 7 and puts back the module, the mark and the base. The slot numbers
    // recorded in the declarations are removed separately by PopInstances.
    vars.EndProcedure(0, mark, base);
    vars.PopInstances(declarations);
    EXPECT_TRUE(declarations[0].Instances.empty());
    EXPECT_EQ(vars.GetTop(), 2);
    EXPECT_EQ(vars.GetFrameBase(), -1);
    EXPECT_EQ(vars.GetCurrentModule(), 0);
}

TEST_F(VariablesTest, FramesFreeOnlyTheirOwnSlots) {
    vars.AddSingle("a", false, kVariantInteger);  // 2
    vars.AddSingle("b", false, kVariantInteger);  // 3
    const int16_t mark = vars.BeginParameters(0);
    vars.AddSingle("param", false, kVariantInteger);  // 4
    const int16_t base = vars.BeginLocals();
    // The freed slot belongs to the caller and lies below the base of 3. A local placed there
    // would outlive the procedure, since only slots above the base are cleared.
    vars.FreeVariable(2);
    // Inside a frame the search for a free slot starts above the base.
    EXPECT_EQ(vars.AddSingle("local", false, kVariantInteger), 5);
    // This clears everything above the base, the parameter in slot 4 included, and leaves
    // EndProcedure nothing to free but the old mark and base to restore.
    vars.FreeLocals();
    EXPECT_EQ(vars.GetTop(), 3);
    vars.EndProcedure(0, mark, base);
    EXPECT_EQ(Names(), "T-Eingabe - b ");
}

TEST_F(VariablesTest, DeclarationsStopAtTheFirstFailure) {
    TZadLocalVarDefs declarations(2);
    declarations[0].Name = "big";
    declarations[0].Kind = kDeclArray;
    declarations[0].Type = kVariantInteger;
    declarations[0].Shape.Rank = 1;
    declarations[0].Shape.ElementSize = 8;
    // One element of 8 bytes above the limit is enough to be refused.
    declarations[0].Shape.DataSize = kMaxArrayDataSize + 8;
    declarations[1].Name = "never";
    EXPECT_EQ(vars.InstantiateDeclarations(declarations, true), kArrayTooLarge);
    // The failed declaration records no slot, and the loop does not reach the second one, so the
    // input variable is still alone in the store.
    EXPECT_TRUE(declarations[0].Instances.empty());
    EXPECT_EQ(vars.GetTop(), 1);
}

TEST_F(VariablesTest, ModulesAndProceduresStayEmpty) {
    // A lookup that finds no module or procedure answers 0, and a name that is asked for by number
    // comes back empty.
    EXPECT_EQ(vars.FindModule("lib"), 0);
    EXPECT_EQ(vars.FindModuleProcedure("lib.mod", "run"), 0);
    EXPECT_EQ(vars.FindProcedure("run"), 0);
    EXPECT_EQ(vars.GetProcedureName(1), "");
    // The call returns the number it was given, here 5, unchanged.
    EXPECT_EQ(vars.DeclareLocal(1, "x", 5), 5);
    int32_t module = -1;
    AnsiString name;
    vars.SplitQualifiedName("lib.value", module, name);
    // With no module called lib, the part behind the dot is not returned. The name becomes the
    // single byte 0xFF, while a name without a dot comes back as it is.
    EXPECT_EQ(module, 0);
    EXPECT_EQ(name, "\xFF");
    vars.SplitQualifiedName("value", module, name);
    EXPECT_EQ(name, "value");

    // The first character decides: 4 and 12 are taken as code, 13 is not, and an empty text is not
    // code either.
    EXPECT_TRUE(TZadVariables::IsCodeText("\x04x"));
    EXPECT_TRUE(TZadVariables::IsCodeText("\x0C"));
    EXPECT_FALSE(TZadVariables::IsCodeText("\x0D"));
    EXPECT_FALSE(TZadVariables::IsCodeText(""));
}
