/*
 * Registers procedures of a small shared library with TExternalCalls and calls them through stack
 * frames. AddFunction just records path, signature and parameter flags and returns a number from 1
 * on, or 0 when it refuses. The first Call loads the library and binds its registered procedures
 * together; the arguments are then taken from the frame behind the result and handle slots, and
 * the result is written to slot 0. UnloadAll drops the modules but keeps the registrations, so a
 * later call binds afresh.
 */
#include "engine/language/external_calls.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "engine/language/easy_types.h"
#include "engine/language/user_stack_builder.h"

using namespace zad;

namespace {

// Path, folder and plain name of the test library come in as build macros; the folder and the name
// are needed apart for the search test.
const char* const kLibraryPath = ZAD_TEST_PROCS_PATH;
const char* const kLibraryDir = ZAD_TEST_PROCS_DIR;
const char* const kLibraryName = ZAD_TEST_PROCS_NAME;

// Builds a signature whose entry 0 is the result and whose parameters follow from entry 1, so
// zad_add with two parameters has three entries. In these tests type 1 is passed as an integer, 2
// as a real and 3 as a text, and 0 stands for no result.
TMemberAttributes Procedure(std::string_view name, int16_t resultType,
                            std::vector<int16_t> paramTypes) {
    TMemberAttributes attributes;
    attributes.Name = AnsiString(name);
    attributes.Signature.push_back(TEasyMemberSignature{{}, resultType, 0, 0});
    for (int16_t type : paramTypes) {
        attributes.Signature.push_back(TEasyMemberSignature{"p", type, 0, 0});
    }
    return attributes;
}

// A frame with an Integer (type 20) or Real (type 3) result slot and the
// object-handle slot; the arguments are pushed by the test.
void StartFrame(TUserStackBuilder& frame, bool realResult) {
    frame.NewFrame();
    if (realResult) {
        frame.PushReal(0.0);
    } else {
        frame.PushInt64(0);
    }
    // The handle is not passed to the procedure, but its slot must be there because the arguments
    // are counted from slot 2.
    frame.PushInteger(0);
}

int64_t IntResult(const TUserStackBuilder& frame) {
    return static_cast<int64_t>(frame.Slot(0).Value);
}
double RealResult(const TUserStackBuilder& frame) {
    // The slot holds the bit pattern of the double; a plain conversion would turn those bits into
    // a huge integer value.
    return std::bit_cast<double>(frame.Slot(0).Value);
}

// The flags run parallel to the signature: place 0 is the result, place 1 the first parameter. For
// zad_fill the text is marked and the count after it is plain.
constexpr uint8_t kAnsi[] = {0, kParamAnsiString, 0};
constexpr uint8_t kPlain[] = {0, 0, 0};

}  // namespace

TEST(ExternalCalls, EmptyListFindsNothing) {
    TExternalCalls calls;
    int32_t number = 5;
    TMemberAttributes attributes;
    EXPECT_FALSE(calls.FindFunction("zad_add", number, attributes));
    EXPECT_FALSE(calls.FindFunction("", number, attributes));
    EXPECT_FALSE(calls.GetAttributes(kGroupExternal, 1, attributes));
    TUserStackBuilder frame;
    StartFrame(frame, false);
    EXPECT_EQ(calls.Call(kGroupExternal, 1, frame), kCallNotBound);
    // Numbers start at 1, so 0 has to be refused like any number beyond the list.
    EXPECT_EQ(calls.Call(kGroupExternal, 0, frame), kCallNotBound);
}

TEST(ExternalCalls, RegisteredProceduresAreFoundByName) {
    TExternalCalls calls;
    EXPECT_EQ(calls.Functions.AddFunction(kLibraryPath, Procedure("zad_scale", 2, {2, 1}), kPlain),
              1);
    EXPECT_EQ(calls.Functions.AddFunction(kLibraryPath, Procedure("zad_add", 1, {1, 1}), kPlain),
              2);
    // Names are unique regardless of letter case and library, so this one clashes with zad_add. An
    // empty name is refused next, and then 19 parameters, which with result and handle would need
    // 21 slots where a frame has 20.
    EXPECT_EQ(calls.Functions.AddFunction("other.so", Procedure("ZAD_ADD", 1, {1}), kPlain), 0);
    EXPECT_EQ(calls.Functions.AddFunction(kLibraryPath, Procedure("", 1, {}), kPlain), 0);
    EXPECT_EQ(calls.Functions.AddFunction(
                  kLibraryPath, Procedure("zad_wide", 1, std::vector<int16_t>(19, 1)), kPlain),
              0);
    // The refused entry for "other.so" must not leave its library behind.
    EXPECT_EQ(calls.Functions.Libraries.size(), 1u);

    int32_t number = 0;
    TMemberAttributes attributes;
    ASSERT_TRUE(calls.FindFunction("Zad_Add", number, attributes));
    EXPECT_EQ(number, 2);
    // The lookup ignores case but hands back the name as it was registered, which is also the
    // spelling of the export.
    EXPECT_EQ(attributes.Name, "zad_add");
    ASSERT_EQ(attributes.Signature.size(), 3u);
    ASSERT_TRUE(calls.GetAttributes(0, 1, attributes));
    EXPECT_EQ(attributes.Name, "zad_scale");
    EXPECT_FALSE(calls.FindFunction("zad_ad", number, attributes));
    EXPECT_FALSE(calls.GetAttributes(kGroupExternal, 3, attributes));
    // A failed lookup empties the attributes, which still held zad_scale from the call before.
    EXPECT_TRUE(attributes.Name.empty());

    calls.Functions.Clear();
    EXPECT_FALSE(calls.FindFunction("zad_add", number, attributes));
}

TEST(ExternalCalls, FirstCallBindsTheWholeLibrary) {
    TExternalCalls calls;
    const int32_t add =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_add", 1, {1, 1}), kPlain);
    const int32_t scale =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_scale", 2, {2, 1}), kPlain);

    TUserStackBuilder frame;
    StartFrame(frame, false);
    frame.PushInt64(40);
    frame.PushInt64(2);
    ASSERT_EQ(calls.Call(kGroupExternal, add, frame), 0);
    EXPECT_EQ(IntResult(frame), 42);
    EXPECT_NE(calls.Functions.Entries[1]->Proc, nullptr);  // bound with the first
    EXPECT_NE(calls.Functions.Libraries[0].Module, nullptr);
    EXPECT_EQ(calls.Loaded.size(), 1u);

    // Only the low 32 bits of an Integer reach an int parameter; the int
    // result comes back sign-extended.
    StartFrame(frame, false);
    // The value is 0xFFFFFFFD, whose low 32 bits read as -3; adding 1 gives -2 as a 32-bit int,
    // widened to a 64-bit -2.
    frame.PushInt64(0x100000000LL - 3);
    frame.PushInt64(1);
    ASSERT_EQ(calls.Call(kGroupExternal, add, frame), 0);
    EXPECT_EQ(IntResult(frame), -2);

    StartFrame(frame, true);
    frame.PushReal(1.5);
    frame.PushInt64(4);
    ASSERT_EQ(calls.Call(kGroupExternal, scale, frame), 0);
    EXPECT_EQ(RealResult(frame), 6.0);

    // A frame without a slot for every parameter is not called.
    StartFrame(frame, false);
    // One argument makes three slots in all, and zad_add needs four.
    frame.PushInt64(1);
    EXPECT_EQ(calls.Call(kGroupExternal, add, frame), kCallNotBound);

    // Procedure and module pointers must be cleared along with the unload, since they would
    // otherwise point into code that is gone.
    calls.UnloadAll();
    EXPECT_TRUE(calls.Loaded.empty());
    EXPECT_EQ(calls.Functions.Entries[0]->Proc, nullptr);
    EXPECT_EQ(calls.Functions.Libraries[0].Module, nullptr);
    StartFrame(frame, false);
    frame.PushInt64(2);
    frame.PushInt64(3);
    ASSERT_EQ(calls.Call(kGroupExternal, add, frame), 0);  // binds again
    EXPECT_EQ(IntResult(frame), 5);
}

TEST(ExternalCalls, ParametersByReference) {
    TExternalCalls calls;
    const int32_t increment =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_increment", 0, {1}), kPlain);
    const int32_t halve =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_halve", 0, {2}), kPlain);
    const int32_t firstUnit =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_first_unit", 1, {3}), kPlain);

    TUserStackBuilder frame;
    StartFrame(frame, false);
    // A value above 32 bits shows that the procedure gets a pointer to the full 64-bit integer; an
    // int copy would lose the high part.
    frame.PushVarInt64(1, (int64_t{1} << 40) + 41);
    ASSERT_EQ(calls.Call(kGroupExternal, increment, frame), 0);
    // The argument is on top of the frame, so popping it shows what the procedure wrote through
    // the pointer.
    EXPECT_EQ(frame.PopValue(), (uint64_t{1} << 40) + 42);

    StartFrame(frame, false);
    frame.PushVarReal(1, 3.0);
    ASSERT_EQ(calls.Call(kGroupExternal, halve, frame), 0);
    EXPECT_EQ(std::bit_cast<double>(frame.PopValue()), 1.5);

    // A text of another kind than 11 is passed as its UTF-16 buffer.
    StartFrame(frame, false);
    frame.PushString(u"\u20ACuro");
    ASSERT_EQ(calls.Call(kGroupExternal, firstUnit, frame), 0);
    EXPECT_EQ(IntResult(frame), 0x20AC);
}

TEST(ExternalCalls, AnsiStringParameters) {
    TExternalCalls calls;
    const int32_t upper =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_upper", 1, {3}), kAnsi);
    const int32_t fill =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_fill", 1, {3, 1}), kAnsi);

    TUserStackBuilder frame;
    StartFrame(frame, false);
    frame.PushVarString(1, u"stra\u00DFe \u20AC");  // both in Windows-1252
    ASSERT_EQ(calls.Call(kGroupExternal, upper, frame), 0);
    // Eight characters become eight bytes, since both special ones take a single byte in that code
    // page. The procedure changes just a to z, which is why the sharp s stays.
    EXPECT_EQ(IntResult(frame), 8);
    EXPECT_EQ(frame.PopString(), u"STRA\u00DFE \u20AC");

    // The callee may fill a by-reference text with up to 1023 characters.
    for (int32_t count : {300, 1023}) {
        StartFrame(frame, false);
        frame.PushVarString(1, u"");
        frame.PushInt64(count);
        ASSERT_EQ(calls.Call(kGroupExternal, fill, frame), 0);
        EXPECT_EQ(IntResult(frame), count);
        // Takes the count off so that the filled text is on top.
        frame.Pop();
        EXPECT_EQ(frame.PopString(), std::u16string(static_cast<size_t>(count), u'x'));
    }

    // A text by value has no room for more than its own length.
    StartFrame(frame, false);
    // The procedure is asked for 300 characters, yet two come back, as the text was two long.
    frame.PushString(u"ab");
    frame.PushInt64(300);
    ASSERT_EQ(calls.Call(kGroupExternal, fill, frame), 0);
    frame.Pop();
    EXPECT_EQ(frame.PopString(), u"xx");
}

TEST(ExternalCalls, ManyArgumentsReachTheirPlaces) {
    TExternalCalls calls;
    std::vector<int16_t> types;
    for (int k = 0; k < 9; ++k) {
        types.push_back(1);
        types.push_back(2);
    }
    const int32_t many =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_many", 2, types), {});
    ASSERT_NE(many, 0);
    TUserStackBuilder frame;
    StartFrame(frame, true);
    double expected = 0;
    for (int k = 0; k < 9; ++k) {
        frame.PushInt64(k + 1);
        frame.PushReal(0.5 * (k + 1));
        // Repeats the weights of zad_many: the integer k + 1 counts k + 1 times and the real 0.5 *
        // (k + 1) counts k + 11 times. For k = 0 that is 1 + 5.5 = 6.5.
        expected += (k + 1) * (k + 1) + 0.5 * (k + 1) * (k + 11);
    }
    // Result, handle and 18 arguments fill the frame to its last slot, the most a procedure can
    // take.
    ASSERT_EQ(frame.Count(), kFrameSlotCount);
    ASSERT_EQ(calls.Call(kGroupExternal, many, frame), 0);
    // Exact comparison is fine: the terms are multiples of one half, which doubles hold without
    // rounding.
    EXPECT_EQ(RealResult(frame), expected);
}

TEST(ExternalCalls, AnExceptionInTheProcedureGivesMinusOne) {
    TExternalCalls calls;
    const int32_t raise =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_throw", 1, {}), {});
    TUserStackBuilder frame;
    StartFrame(frame, false);
    // The exception is stopped inside Call and becomes a return code, so it does not unwind into
    // the caller.
    EXPECT_EQ(calls.Call(kGroupExternal, raise, frame), kCallRaised);
}

TEST(ExternalCalls, MissingLibraryOrExport) {
    TExternalCalls calls;
    const int32_t nowhere =
        calls.Functions.AddFunction("/nonexistent/libzad_none.so", Procedure("zad_add", 1, {}), {});
    // Two procedures of one library, the second not exported: neither binds.
    const int32_t add =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_increment", 0, {1}), kPlain);
    const int32_t missing =
        calls.Functions.AddFunction(kLibraryPath, Procedure("zad_not_exported", 0, {}), {});
    TUserStackBuilder frame;
    StartFrame(frame, false);
    frame.PushVarInt64(1, 1);
    EXPECT_EQ(calls.Call(kGroupExternal, nowhere, frame), kCallNotBound);
    // zad_increment is exported, but a library binds as a whole or not at all, so the absent
    // neighbour blocks it too.
    EXPECT_EQ(calls.Call(kGroupExternal, add, frame), kCallNotBound);
    EXPECT_EQ(calls.Call(kGroupExternal, missing, frame), kCallNotBound);
    EXPECT_EQ(calls.Functions.Entries[static_cast<size_t>(add - 1)]->Proc, nullptr);
    EXPECT_EQ(frame.PopValue(), 1u);  // never called
    EXPECT_FALSE(calls.Bind(1));
    // Numbers outside the registered range are answered with false and not used as an index.
    EXPECT_FALSE(calls.Bind(-1));
    EXPECT_FALSE(calls.Bind(7));
}

TEST(ExternalCalls, LibrarySearch) {
    TExternalCalls calls;
    // Not on the system's search path, so the plain name alone fails.
    EXPECT_EQ(calls.LoadDll(kLibraryName), nullptr);
    EXPECT_EQ(calls.LoadDll(""), nullptr);
    EXPECT_EQ(calls.LoadDll("/" + std::string(300, 'a') + ".so"), nullptr);

    // The library folder, given with Windows separators and no trailing one.
    std::string folder = kLibraryDir;
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    calls.SetDllDirectory(folder);
    // Backslashes are turned into slashes and the closing separator is added, so a library name
    // can simply be appended.
    EXPECT_EQ(calls.DllDirectory, std::string(kLibraryDir) + "/");
    void* module = calls.LoadDll(kLibraryName);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(calls.LoadDll(kLibraryName), module);  // the same name: no second load
    EXPECT_EQ(calls.Loaded.size(), 1u);
    void* byPath = calls.LoadDll(kLibraryPath);  // another name: loaded once more
    // The system loader returns the same handle for a file it already holds, while Loaded keeps
    // one entry per name; hence equal modules but two entries.
    EXPECT_EQ(byPath, module);
    EXPECT_EQ(calls.Loaded.size(), 2u);

    calls.SetDllDirectory("");
    // An empty folder stays empty; adding the separator here would make it the root directory.
    EXPECT_TRUE(calls.DllDirectory.empty());

    const int32_t add =
        calls.Functions.AddFunction(kLibraryName, Procedure("zad_add", 1, {1, 1}), kPlain);
    TUserStackBuilder frame;
    StartFrame(frame, false);
    frame.PushInt64(1);
    frame.PushInt64(1);
    EXPECT_EQ(calls.Call(kGroupExternal, add, frame), 0);  // found among the loaded names
    EXPECT_EQ(IntResult(frame), 2);
}
