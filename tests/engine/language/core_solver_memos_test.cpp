// Group 0xCF's memo, blob, array, system, object and program functions, and
// the print group 0xD1.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/core_solver.h"
#include "engine/language/misc_functions.h"
#include "engine/language/res_word_table.h"
#include "engine/language/services.h"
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

CodeBuilder C() {
    return CodeBuilder();
}

// The low byte goes first, so Word(300) gives the bytes 2C 01 (hex). Both the code fragments and
// the blob records below rely on this order.
std::string Word(uint16_t w) {
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

// A function of group 0xCF (or another family) up to its "(".
CodeBuilder Fn(uint8_t number, uint8_t family = kFamilyMisc) {
    // The parentheses are left to the caller, because functions called without arguments, such as
    // Fn(0x09), run without them.
    return C().Op(family).Op(number);
}

// The array's number follows the opcode as two bytes, low byte first. No index expression is
// added, so the fragment stands for an array argument and not for one element picked by the test.
CodeBuilder ArrayRef(uint16_t number) {
    return C().Op(kOpArrayElement).Raw(Word(number)).Op(1);
}

// String constants in the code are UTF-16, while the paths here are narrow strings. The route
// leads through code page 1252, so only characters of that page come through unchanged.
std::u16string Wide(const std::string& utf8) {
    return rtl::AnsiToWide(rtl::Utf8ToCp1252(utf8));
}

// Binary mode keeps line ends and control bytes as they are on disk. A file that cannot be opened
// reads as an empty string, so comparing with empty text would not prove that the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// code under test opens the file. Existing contents are replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A blob's link record: kind word 2 x kind - 1, the length, the name.
std::string LinkBytes(int kind, const std::string& name, uint16_t storedLength) {
    // Kind 3 gives the word 5 and kind 5 the word 9, so a link's word is odd, while the embedded
    // blobs below start with an even one such as 2 or 6. The length is a separate argument so that
    // a test can store one that does not match the name. LinkBytes(5, "abcdef", 6) is 2 + 2 + 6 =
    // 10 bytes.
    return Word(static_cast<uint16_t>(2 * kind - 1)) + Word(storedLength) + name;
}

// Error is what Evaluate returns, Value what the called function yields. Several functions report
// a failure as a status in Value while Error stays 0, so a test has to look at the right one of
// the two.
struct Outcome {
    int16_t Error = 0;
    TZadVariant Value;
};

// A session with its language open and one table:
//   slot 1 Akte: Text (Memo), Bild (Blob), Breit (WideMemo), Menge (LongInt),
//                Name (string 10), Preis (Float)
// holding record 1: Text "A", Menge 2, Name "x", Preis 1.5.
class MemoTest : public ::testing::Test {
protected:
    static constexpr uint8_t kAkte = 1;
    // The numbers count from 1 and follow the order of the AddColumn calls in the constructor.
    // Inserting or moving a column there means renumbering here.
    static constexpr uint16_t kText = 1, kBild = 2, kBreit = 3, kMenge = 4, kName = 5, kPreis = 6;

    MemoTest()
        : akte_(&services_, 5, "Akte.dat"),
          session_(1, &services_),
          accessor_(akte_, kAkte, &services_, &session_.Context()) {
        // The plain pointer is taken before the move, since afterwards the unique_ptr is empty and
        // the session owns the solver.
        auto solver = std::make_unique<TZadCoreSolver>(&services_);
        solver_ = solver.get();
        // A constructor cannot use the ASSERT macros, which return a value on failure, so a failed
        // opening is only recorded and the setup goes on.
        EXPECT_EQ(
            session_.OpenLanguage(std::make_unique<testsupport::FakeCoder>(), std::move(solver)),
            0);
        solver_->RunAllowed = 1;
        akte_.AddColumn("Text", kColumnMemo);
        akte_.AddColumn("Bild", kColumnBlob);
        akte_.AddColumn("Breit", kColumnWideMemo);
        akte_.AddColumn("Menge", kColumnLongInt);
        akte_.AddColumn("Name", kColumnString, 0, 10);
        akte_.AddColumn("Preis", kColumnFloat);
        // All columns are added before the activation, and the record size is read after it, so
        // that the buffer below has room for every field.
        akte_.Activate(0);
        session_.Attach(kAkte, &akte_, &accessor_);
        session_.Context().SetPrimaryTable(kAkte);
        // The buffer starts as zeros. Bild and Breit are not written afterwards, so a test that
        // needs contents there stores them itself.
        std::vector<uint8_t> record(static_cast<size_t>(akte_.GetRecordSize()), 0);
        akte_.WriteMemo(record.data(), kText, "A");
        akte_.SetLongInt(record.data(), kMenge, 2);
        akte_.SetString(record.data(), kName, "x");
        akte_.SetFloat(record.data(), kPreis, 1.5);
        akte_.AppendRecord(record.data(), nullptr);
        // Appending alone is not relied on to set the position: the column functions need a
        // current record, and the tests for a missing one call ResetPosition first.
        accessor_.GotoRecord(1);
    }

    // Each call starts with a new usage word and with position 1, but the solver itself is kept,
    // so LastErrorText, remembered values and hooks carry over from one Run to the next. The stack
    // must be empty again after failing calls too, which checks that an error path drops its
    // operands.
    Outcome Run(std::string_view code, uint8_t mode = kModeExecute) {
        Outcome o;
        uint16_t usage = 0;
        int32_t position = 1;
        o.Error = solver_->Evaluate(0, code, usage, o.Value, mode, position);
        EXPECT_EQ(solver_->Stack.Count(), 0);
        return o;
    }
    // Stores the blob in record 1.
    void SetBlob(const std::string& bytes) {
        // The order is edit, set, post. An ASSERT in this helper leaves only the helper, not the
        // calling test, which then goes on with the old blob. The bytes are stored as given, so
        // the caller supplies the leading kind word.
        ASSERT_EQ(accessor_.ModifyRecord(), 0);
        ASSERT_EQ(accessor_.SetBlobString(kBild, bytes), 0);
        ASSERT_EQ(accessor_.PostRecord(), 0);
    }
    // The limit of -1 is used to get the whole text. The call's result is not checked, so a failed
    // read shows only through the text that comes back.
    std::string Memo() {
        AnsiString text;
        accessor_.GetMemoString(kText, text, -1);
        return text;
    }
    std::string Blob() {
        AnsiString bytes;
        accessor_.GetBlobString(kBild, bytes, -1);
        return bytes;
    }
    // The bound is the highest index, and index 0 exists as well, so there is one element more
    // than the bound says. A bound of 4 with 8-byte integers gives 5 * 8 = 40 bytes, and a string
    // array with bound 1 gives 2 * 4 = 8.
    uint16_t NewArray(const char* name, uint16_t type, int32_t bound) {
        TZadArrayShape shape;
        shape.Rank = 1;
        shape.Bounds[0] = bound;
        shape.ElementSize = type == kVariantString ? 4 : 8;
        shape.DataSize = (bound + 1) * shape.ElementSize;
        return static_cast<uint16_t>(services_.Variables.AddArray(name, false, shape, type));
    }
    // The cast is not checked, so the number must be that of an array, as NewArray returns it.
    void SetElement(uint16_t array, int32_t i, const TZadVariant& value) {
        const int32_t index[] = {i};
        static_cast<TZadArrayVariable*>(services_.Variables.GetVariable(array))
            ->SetElement(index, value);
    }

    testsupport::TempDir dir_;
    // Declared before the relation, the session and the accessor, which take its address in their
    // constructors. Members are destroyed in reverse order, so it also outlives them.
    TZadServices services_{1};
    // The relations outlive the session: its real accessors leave them on
    // destruction.
    testsupport::MemRelation akte_;
    testsupport::TestSession session_;
    // It is built from akte_ and from the session's context, so it has to stay below both.
    testsupport::SessionAccessor accessor_;
    // Not owned: the session holds the solver, and the pointer is good only as long as the session
    // keeps it.
    TZadCoreSolver* solver_ = nullptr;
};

// ---- Memos --------------------------------------------------------------------------------

TEST_F(MemoTest, ReadMemoAppendsOrReplaces) {
    const std::string file = dir_.File("b.txt");
    WriteFile(file, "B");
    // The third argument chooses how the file is joined to the memo: 0 appends and 1 replaces.
    const auto readMemo = [&](const std::string& name, int mode) {
        return Run(Fn(0x03)
                       .Op(kOpOpenParen)
                       .Column(kAkte, kText)
                       .Op(kOpComma)
                       .Str(Wide(name))
                       .Op(kOpComma)
                       .Int(mode)
                       .Op(kOpCloseParen));
    };
    // The memo starts as "A" from the fixture, so appending the file's "B" gives "AB".
    Outcome o = readMemo(file, 0);
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 0);
    EXPECT_EQ(Memo(), "AB");
    // The function ends the edit it began, so the caller finds the record posted and has nothing
    // left to finish.
    EXPECT_EQ(accessor_.GetEditState(), IZadAccessor::kNotEditing);
    ASSERT_EQ(readMemo(file, 1).Error, 0);
    EXPECT_EQ(Memo(), "B");
    // An empty name with mode 1 empties the memo.
    ASSERT_EQ(readMemo("", 1).Error, 0);
    EXPECT_EQ(Memo(), "");
    // A wrong column is 169.
    EXPECT_EQ(Run(Fn(0x03)
                      .Op(kOpOpenParen)
                      .Column(kAkte, kMenge)
                      .Op(kOpComma)
                      .Str(u"x")
                      .Op(kOpCloseParen))
                  .Error,
              169);
}

TEST_F(MemoTest, ReadMemoThatFailsLeavesNoEditBehind) {
    // The file is missing after the edit began: the edit is cancelled and
    // the record's lock given back.
    const Outcome o = Run(Fn(0x03)
                              .Op(kOpOpenParen)
                              .Column(kAkte, kText)
                              .Op(kOpComma)
                              .Str(Wide(dir_.File("fehlt.txt")))
                              .Op(kOpCloseParen));
    // The missing file is reported as the evaluation error itself and not as a status in Value.
    EXPECT_EQ(o.Error, 1);
    EXPECT_EQ(accessor_.GetEditState(), IZadAccessor::kNotEditing);
    EXPECT_TRUE(akte_.LockedRecords().empty());
    EXPECT_EQ(Memo(), "A");
    // Without a current record: 19.
    accessor_.ResetPosition();
    // The file name is empty, so no file can be the cause of the error: it comes from the missing
    // position.
    EXPECT_EQ(
        Run(Fn(0x03).Op(kOpOpenParen).Column(kAkte, kText).Op(kOpComma).Str(u"").Op(kOpCloseParen))
            .Error,
        19);
}

TEST_F(MemoTest, MemoTextsLengthsAndCopies) {
    const std::string file = dir_.File("memo.txt");
    Outcome o = Run(Fn(0x05)
                        .Op(kOpOpenParen)
                        .Column(kAkte, kText)
                        .Op(kOpComma)
                        .Str(Wide(file))
                        .Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(ReadFile(file), "A");
    // The setters work between ModifyRecord and PostRecord, and both memos are changed within one
    // edit.
    ASSERT_EQ(accessor_.ModifyRecord(), 0);
    accessor_.SetMemoString(kText, "Hallo Welt");
    accessor_.SetWideMemoString(kBreit, u"Grüße");
    ASSERT_EQ(accessor_.PostRecord(), 0);
    // The second argument limits the length: 5 cuts "Hallo Welt" to "Hallo", and 0 in the next
    // call means no limit.
    o = Run(Fn(0x39).Op(kOpOpenParen).Column(kAkte, kText).Op(kOpComma).Int(5).Op(kOpCloseParen));
    EXPECT_EQ(o.Value.Str, u"Hallo");
    o = Run(Fn(0x39).Op(kOpOpenParen).Column(kAkte, kText).Op(kOpComma).Int(0).Op(kOpCloseParen));
    EXPECT_EQ(o.Value.Str, u"Hallo Welt");
    o = Run(Fn(0x3F).Op(kOpOpenParen).Column(kAkte, kBreit).Op(kOpCloseParen));
    // The length counts characters. The word has 5 of them, although it would take 7 bytes in
    // UTF-8.
    EXPECT_EQ(o.Value.Value, 5);
    // A wide memo goes to the file as ANSI.
    ASSERT_EQ(Run(Fn(0x05)
                      .Op(kOpOpenParen)
                      .Column(kAkte, kBreit)
                      .Op(kOpComma)
                      .Str(Wide(file))
                      .Op(kOpCloseParen))
                  .Error,
              0);
    // The file already held "A" from the first copy, so this also checks that a second copy
    // replaces the contents and does not append.
    EXPECT_EQ(ReadFile(file), rtl::Utf8ToCp1252("Grüße"));
}

// ---- Blobs --------------------------------------------------------------------------------

TEST_F(MemoTest, EmbeddedPicturesGoInAndOut) {
    const std::string picture = dir_.File("bild.bmp");
    WriteFile(picture, "BMDATA");
    Outcome o = Run(Fn(0x42)
                        .Op(kOpOpenParen)
                        .Column(kAkte, kBild)
                        .Op(kOpComma)
                        .Str(Wide(picture))
                        .Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    // The value is the number of picture bytes embedded, without the kind word that is stored in
    // front of them.
    EXPECT_EQ(o.Value.Value, 6);
    // Unlike after ReadMemo, the test writes the record itself here before it reads the blob back.
    ASSERT_EQ(accessor_.WriteRecord(1), 0);
    // The kind word 2 goes with the file name's ending .bmp. The stored blob is 2 + 6 = 8 bytes,
    // which is why the size function below answers 8 - 2 = 6.
    EXPECT_EQ(Blob(), Word(2) + "BMDATA");
    o = Run(Fn(0x43).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen));
    EXPECT_EQ(o.Value.Value, 6);
    // CopyBlob writes the picture's bytes: the blob size less the kind word.
    const std::string copy = dir_.File("kopie.bmp");
    ASSERT_EQ(Run(Fn(0x06)
                      .Op(kOpOpenParen)
                      .Column(kAkte, kBild)
                      .Op(kOpComma)
                      .Str(Wide(copy))
                      .Op(kOpCloseParen))
                  .Error,
              0);
    EXPECT_EQ(ReadFile(copy), "BMDATA");
    // A name without a known kind and no format, or a file that is not
    // there, is 111 with the name.
    o = Run(Fn(0x42)
                .Op(kOpOpenParen)
                .Column(kAkte, kBild)
                .Op(kOpComma)
                .Str(u"x.txt")
                .Op(kOpCloseParen));
    EXPECT_EQ(o.Error, 111);
    EXPECT_EQ(solver_->LastErrorText, u"x.txt");
    o = Run(Fn(0x42)
                .Op(kOpOpenParen)
                .Column(kAkte, kBild)
                .Op(kOpComma)
                .Str(Wide(dir_.File("fehlt.gif")))
                .Op(kOpCloseParen));
    // The ending .gif belongs to a known kind, so here it is the missing file that leads to 111.
    EXPECT_EQ(o.Error, 111);
    // With a format a text file may be embedded; ClearBlob empties it.
    WriteFile(dir_.File("x.txt"), "t");
    o = Run(Fn(0x42)
                .Op(kOpOpenParen)
                .Column(kAkte, kBild)
                .Op(kOpComma)
                .Str(Wide(dir_.File("x.txt")))
                .Op(kOpComma)
                .Int(5)
                .Op(kOpCloseParen));
    // The file holds the single byte "t". The explicit format stands in for the kind that the
    // ending .txt does not give.
    EXPECT_EQ(o.Value.Value, 1);
    EXPECT_EQ(Run(Fn(0x07).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen)).Error, 0);
    EXPECT_EQ(Blob(), "");
    // A blob function on another column is 168.
    EXPECT_EQ(Run(Fn(0x43).Op(kOpOpenParen).Column(kAkte, kText).Op(kOpCloseParen)).Error, 168);
}

TEST_F(MemoTest, LinksNameTheirFile) {
    const std::string sound = dir_.File("ton.wav");
    WriteFile(sound, "RIFF");
    const CodeBuilder link = Fn(0x26)
                                 .Op(kOpOpenParen)
                                 .Column(kAkte, kBild)
                                 .Op(kOpComma)
                                 .Str(Wide(sound))
                                 .Op(kOpCloseParen);
    ASSERT_EQ(Run(link).Error, 0);
    // The ending .wav gives kind 3, so the record starts with the word 5, followed by the length
    // and the path. The file's contents are not stored.
    EXPECT_EQ(Blob(), LinkBytes(3, sound, static_cast<uint16_t>(sound.size())));
    Outcome o = Run(Fn(0x50).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen));
    EXPECT_EQ(o.Value.Str, Wide(sound));
    // A copy of a link copies the linked file.
    const std::string copy = dir_.File("kopie.wav");
    ASSERT_EQ(Run(Fn(0x06)
                      .Op(kOpOpenParen)
                      .Column(kAkte, kBild)
                      .Op(kOpComma)
                      .Str(Wide(copy))
                      .Op(kOpCloseParen))
                  .Error,
              0);
    EXPECT_EQ(ReadFile(copy), "RIFF");
    // A blob holding a 10-byte link record is 8 bytes.
    SetBlob(LinkBytes(5, "abcdef", 6));
    o = Run(Fn(0x43).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen));
    // The 10 bytes are 2 for the kind, 2 for the length and 6 for the name, and only the kind word
    // is taken off. The size is that of the stored record, not that of a linked file.
    EXPECT_EQ(o.Value.Value, 8);
    // Without a current record LinkBlob gives 105 and changes nothing; an
    // unknown kind gives 111 with the name.
    accessor_.ResetPosition();
    o = Run(link);
    // The refusal is a status in Value with Error 0, so a program that calls LinkBlob runs on and
    // has to check the result itself.
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 105);
    accessor_.GotoRecord(1);
    o = Run(Fn(0x26)
                .Op(kOpOpenParen)
                .Column(kAkte, kBild)
                .Op(kOpComma)
                .Str(u"x.txt")
                .Op(kOpCloseParen));
    EXPECT_EQ(o.Value.Value, 111);
    EXPECT_EQ(solver_->LastErrorText, u"x.txt");
}

// Opening the target for writing would empty the source before it is read, so the copy must notice
// that both are one file and leave it alone.
TEST_F(MemoTest, CopyOfALinkOntoItsOwnFileKeepsTheFile) {
    const std::string picture = dir_.File("bild.gif");
    WriteFile(picture, "GIF89a");
    SetBlob(LinkBytes(5, picture, static_cast<uint16_t>(picture.size())));
    // The same file under another name of it.
    const std::string alias = dir_.File("alias.gif");
    // A hard link is a second directory entry for the same file. Comparing the two paths as text
    // would miss it, so the check has to ask about the files themselves.
    std::filesystem::create_hard_link(picture, alias);
    for (const std::string& target : {picture, alias}) {
        const Outcome o = Run(Fn(0x06)
                                  .Op(kOpOpenParen)
                                  .Column(kAkte, kBild)
                                  .Op(kOpComma)
                                  .Str(Wide(target))
                                  .Op(kOpCloseParen));
        EXPECT_EQ(o.Error, 0);
        // Copying a file onto itself counts as success, with status 0.
        EXPECT_EQ(o.Value.Value, 0);
        EXPECT_EQ(ReadFile(picture), "GIF89a");
    }
}

TEST_F(MemoTest, AnUnreadableLinkIsRefusedEverywhere) {
    const std::string sound = dir_.File("ton.wav");
    WriteFile(sound, "RIFF");
    int played = 0;
    // The hook refers to a local variable of the test, so it must not be called after the test
    // body has ended.
    solver_->Host.PlaySound = [&](std::string_view, uint32_t) {
        ++played;
        return true;
    };
    const auto copyBlob = [&] {
        return Run(Fn(0x06)
                       .Op(kOpOpenParen)
                       .Column(kAkte, kBild)
                       .Op(kOpComma)
                       .Str(Wide(dir_.File("kopie.wav")))
                       .Op(kOpCloseParen));
    };
    // A length past the blob's end, and one above 255.
    for (const std::string& blob : {LinkBytes(3, sound, static_cast<uint16_t>(sound.size() + 1)),
                                    LinkBytes(3, sound + std::string(300, 'x'), 300)}) {
        // The first record claims one byte more than the blob holds. The second claims 300, and
        // the name is long enough for that, so only the limit of 255 can refuse it. Its length
        // bytes are 2C 01, so code that looked at the low byte alone would take it for 44.
        SetBlob(blob);
        EXPECT_EQ(copyBlob().Error, 2);
        const Outcome name = Run(Fn(0x50).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen));
        // The three functions refuse the same record in different ways: the copy fails with error
        // 2, the file name comes back empty without an error, and the sound function gives the
        // status 255.
        EXPECT_EQ(name.Error, 0);
        EXPECT_EQ(name.Value.Str, u"");
        const Outcome sound2 =
            Run(Fn(0x25).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen));
        EXPECT_EQ(sound2.Value.Value, 255);
    }
    // The record must be refused before the hook is reached, not by the player afterwards.
    EXPECT_EQ(played, 0);
}

TEST_F(MemoTest, PlaySoundAsksThePlayer) {
    const auto play = [&] {
        return Run(Fn(0x25).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen)).Value.Value;
    };
    // Word 6 marks an embedded sound, the even counterpart of the 5 that a link to a sound starts
    // with.
    SetBlob(Word(6) + "RIFFDATA");
    // Without a player: the player failed.
    EXPECT_EQ(play(), 254);
    std::vector<std::pair<std::string, uint32_t>> calls;
    solver_->Host.PlaySound = [&](std::string_view sound, uint32_t flags) {
        // The sound arrives as a view, so it is copied into a string that can still be compared
        // after the call.
        calls.emplace_back(sound, flags);
        return true;
    };
    EXPECT_EQ(play(), 0);
    SetBlob(LinkBytes(3, "/tmp/ton.wav", 12));
    EXPECT_EQ(play(), 0);
    ASSERT_EQ(calls.size(), 2u);
    // An embedded sound is handed over as its bytes without the kind word, with flags 6. A link is
    // handed over as the path, with flags 2. The linked file is not created by this test: the hook
    // only receives its name.
    EXPECT_EQ(calls[0], (std::pair<std::string, uint32_t>{"RIFFDATA", 6}));
    EXPECT_EQ(calls[1], (std::pair<std::string, uint32_t>{"/tmp/ton.wav", 2}));
    // A picture plays nothing.
    SetBlob(Word(2) + "BM");
    EXPECT_EQ(play(), 0);
    // The status 0 is also that of a sound that was played, so only the unchanged number of calls
    // shows that the picture did not reach the player.
    EXPECT_EQ(calls.size(), 2u);
}

// ---- Arrays and the system ----------------------------------------------------------------

TEST_F(MemoTest, ArrayFunctions) {
    const uint16_t a = NewArray("a", kVariantInteger, 4);
    TZadVariant seven;
    seven.SetInteger(7);
    SetElement(a, 2, seven);
    const auto high = [&](int64_t dimension) {
        return Run(Fn(0x01)
                       .Op(kOpOpenParen)
                       .Int(dimension)
                       .Op(kOpComma)
                       .Append(ArrayRef(a))
                       .Op(kOpCloseParen));
    };
    // The answer is the highest index, not the number of elements, which would be 5.
    EXPECT_EQ(high(1).Value.Value, 4);
    for (int64_t bad : {0, 11}) {
        const Outcome o = high(bad);
        EXPECT_EQ(o.Error, 49);
        EXPECT_EQ(solver_->LastErrorText, u"Dimension");
    }
    // The value to look for comes first and the array second.
    const auto inArray = [&](const CodeBuilder& value) {
        return Run(Fn(0x2E)
                       .Op(kOpOpenParen)
                       .Append(value)
                       .Op(kOpComma)
                       .Append(ArrayRef(a))
                       .Op(kOpCloseParen));
    };
    // The 7 is stored at index 2, so the result 1 means found and is not a position.
    EXPECT_EQ(inArray(C().Int(7)).Value.Value, 1);
    // Numbers are compared across their types, so the real 7.0 matches the integer 7. The text "7"
    // further down is not converted but refused.
    EXPECT_EQ(inArray(C().Real(7.0)).Value.Value, 1);
    EXPECT_EQ(inArray(C().Int(8)).Value.Value, 0);
    EXPECT_EQ(inArray(C().Str(u"7")).Error, 44);
    EXPECT_EQ(solver_->LastErrorText, u"String -> Integer");
    // Redim, then ClrArray.
    ASSERT_EQ(
        Run(Fn(0x2B).Op(kOpOpenParen).Append(ArrayRef(a)).Op(kOpComma).Int(9).Op(kOpCloseParen))
            .Error,
        0);
    // The new bound is the second argument, and the 7 found in the next check shows that enlarging
    // the array keeps its elements.
    EXPECT_EQ(high(1).Value.Value, 9);
    EXPECT_EQ(inArray(C().Int(7)).Value.Value, 1);
    ASSERT_EQ(Run(Fn(0x31).Op(kOpOpenParen).Append(ArrayRef(a)).Op(kOpCloseParen)).Error, 0);
    EXPECT_EQ(inArray(C().Int(7)).Value.Value, 0);
    // StrSort of a number array names its type; no array is 51.
    EXPECT_EQ(
        Run(Fn(0x11).Op(kOpOpenParen).Append(ArrayRef(a)).Op(kOpComma).Int(3).Op(kOpCloseParen))
            .Error,
        44);
    // This message has no blanks around the arrow, unlike "String -> Integer" above. The texts are
    // compared literally, so each function must keep its own form.
    EXPECT_EQ(solver_->LastErrorText, u"Integer->String");
    EXPECT_EQ(Run(Fn(0x31).Op(kOpOpenParen).Int(1).Op(kOpCloseParen)).Error, 51);
}

TEST_F(MemoTest, FSumAddsTheNextNumericColumns) {
    // From Menge: Menge (2), Name skipped, Preis (1.5).
    Outcome o =
        Run(Fn(0x29).Op(kOpOpenParen).Column(kAkte, kMenge).Op(kOpComma).Int(2).Op(kOpCloseParen));
    // The count applies to the numeric columns that are added, not to the columns passed over. If
    // Name used up one of the two, the sum would stop at 2 instead of reaching 2 + 1.5 = 3.5.
    ASSERT_EQ(o.Error, 0);
    // The result is real even though the first column is an integer.
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 3.5);
    // It stops after the last column.
    o = Run(Fn(0x29).Op(kOpOpenParen).Column(kAkte, kPreis).Op(kOpComma).Int(5).Op(kOpCloseParen));
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 1.5);
}

TEST_F(MemoTest, SystemFunctionsAndTheirHooks) {
    EXPECT_EQ(Run(Fn(0x09)).Value.Value, kAkte);
    EXPECT_EQ(Run(Fn(0x0E)).Value.Value, kAkte);
    EXPECT_EQ(Run(Fn(0x0F).Op(kOpOpenParen).Str(u"Akte").Op(kOpCloseParen)).Value.Value, kAkte);
    // An unknown table name gives slot 0, which cannot be confused with Akte's slot 1.
    EXPECT_EQ(Run(Fn(0x0F).Op(kOpOpenParen).Str(u"Keine").Op(kOpCloseParen)).Value.Value, 0);
    EXPECT_EQ(Run(Fn(0x19)).Value.Value, 1);
    EXPECT_EQ(Run(Fn(0x1A).Op(kOpOpenParen).Str(u"w").Op(kOpCloseParen)).Value.Str, u"w");
    // Note remembers while executing.
    EXPECT_EQ(Run(Fn(0x02).Op(kOpOpenParen).Str(u"merken").Op(kOpCloseParen)).Value.Str, u"merken");
    EXPECT_EQ(Run(Fn(0x02)).Value.Str, u"merken");
    // In check mode the remembered text is not handed out.
    EXPECT_EQ(Run(Fn(0x02), kModeCheck).Value.Str, u"");
    // Halt sets the session's flag.
    EXPECT_EQ(Run(Fn(0x1F)).Value.Value, 1);
    EXPECT_TRUE(session_.HaltRequested());
    // Without hooks: the print position is 0; HTML export is not supported.
    const CodeBuilder gotoXY =
        Fn(0x1D).Op(kOpOpenParen).Int(3).Op(kOpComma).Int(4).Op(kOpCloseParen);
    EXPECT_EQ(Run(gotoXY).Value.Value, 0);
    EXPECT_EQ(Run(Fn(0x27)).Value.Value, 0);
    EXPECT_EQ(Run(Fn(0x28)).Value.Value, 0);
    CodeBuilder html = Fn(0x3B).Op(kOpOpenParen).Column(kAkte, kText);
    for (const char16_t* text : {u"a.htm", u"http://x/", u"1.gif", u"2.gif", u"3.gif"}) {
        html.Op(kOpComma).Str(text);
    }
    html.Op(kOpCloseParen);
    // The missing export hook is an error, while the missing print hooks above just give 0.
    EXPECT_EQ(Run(html).Error, 187);
    // With hooks.
    solver_->Host.SetPrintPosition = [](int64_t x, int64_t y) {
        // Weighting x by 10 makes the order of the arguments visible: 3 and 4 give 34, and swapped
        // they would give 43.
        return static_cast<int16_t>(x * 10 + y);
    };
    solver_->Host.GetPrintX = [] { return int64_t{7}; };
    solver_->Host.MemoToHtml = [](int16_t table, int32_t column, std::string_view file,
                                  std::string_view empty, std::string_view base, std::string_view,
                                  std::string_view, std::string_view back) -> int16_t {
        // The hook has one text more than the call: the column reference is split into table and
        // column, and an empty text is passed between the file and the base address. An
        // implementation of the hook has to keep this order.
        EXPECT_EQ(empty, "");
        EXPECT_EQ(base, "http://x/");
        EXPECT_EQ(back, "3.gif");
        return file == "a.htm" && table == kAkte && column == kText ? 5 : -1;
    };
    EXPECT_EQ(Run(gotoXY).Value.Value, 34);
    // With the hook installed the result while checking is 1 and not 34, so the value does not
    // come from the hook.
    EXPECT_EQ(Run(gotoXY, kModeCheck).Value.Value, 1);
    EXPECT_EQ(Run(Fn(0x27)).Value.Value, 7);
    EXPECT_EQ(Run(html).Value.Value, 5);
}

TEST_F(MemoTest, DbfToDatCallsTheImport) {
    const CodeBuilder import =
        Fn(0x51).Op(kOpOpenParen).Str(u"alt").Op(kOpComma).Str(u"neu").Op(kOpCloseParen);
    EXPECT_EQ(Run(import).Error, 0);
    ASSERT_EQ(session_.DbfImports.size(), 1u);
    EXPECT_EQ(session_.DbfImports[0].DbaseFile, "alt");
    EXPECT_EQ(session_.DbfImports[0].TableFile, "neu");
    EXPECT_EQ(session_.DbfImports[0].Mode, 3);
    // A failed import stops silently; its own error stands.
    session_.DbfImportResult = 72;
    // The import's failure ends the evaluation with the silent stop code, and the cause is found
    // in the services, where the 72 stands with its sign reversed.
    EXPECT_EQ(Run(import).Error, kSilentStop);
    EXPECT_EQ(services_.LastErrorCode, -72);
}

// Every function of group 0xCF the catalogue names has a row.
TEST(MiscRows, EveryCatalogueFunctionOfTheGroupHasARow) {
    for (const TZadResWord& word : kResWordTable) {
        // The second byte of a code is the family and the low byte the function number: a code
        // ending in hex CF03 splits into family CF and function 03.
        const auto group = static_cast<uint8_t>((word.Code >> 8) & 0xFF);
        if (group != kFamilyMisc) continue;
        SCOPED_TRACE(word.Name);
        // EXPECT lets the loop run on, so one run lists every word without a handler, each named
        // by the trace.
        EXPECT_NE(FindMiscHandler(static_cast<uint8_t>(word.Code & 0xFF)), nullptr);
    }
}

TEST_F(MemoTest, PrintControlCharacters) {
    const auto print = [&](uint8_t number, int value) {
        return Run(Fn(number, kFamilyPrint).Op(kOpOpenParen).Int(value).Op(kOpCloseParen))
            .Value.Str;
    };
    // Function 0x01 gives character 6 for on and 7 for off, and function 0x02 gives 11 and 12. The
    // expected string is one character with that code, so the round brackets matter: braces would
    // make a string of two characters.
    EXPECT_EQ(print(0x01, 1), std::u16string(1, 6));
    EXPECT_EQ(print(0x01, 0), std::u16string(1, 7));
    EXPECT_EQ(print(0x02, 1), std::u16string(1, 11));
    EXPECT_EQ(print(0x02, 0), std::u16string(1, 12));
}

// What leaves the database is refused under the sandbox, with the
// built-in's name; ClearBlob and LinkBlob only change the table.
TEST_F(MemoTest, StoredTextMayNotLeaveTheDatabase) {
    const std::u16string file = Wide(dir_.File("f.txt"));
    WriteFile(dir_.File("f.txt"), "F");
    SetBlob(Word(6) + "RIFF");
    // The hooks are all installed, and the file and the blob exist, so that error 82 can come only
    // from the sandbox. Without a hook, Memo2Html and ExecProg would stop with 187 anyway.
    solver_->Host.PlaySound = [](std::string_view, uint32_t) { return true; };
    solver_->Host.SetPrintPosition = [](int64_t, int64_t) -> int16_t { return 1; };
    solver_->Host.MemoToHtml = [](int16_t, int32_t, std::string_view, std::string_view,
                                  std::string_view, std::string_view, std::string_view,
                                  std::string_view) -> int16_t { return 0; };
    solver_->Host.RunProgram = [](const TTextLine*) -> int16_t { return 0; };
    const auto memoCall = [&](uint8_t number, uint16_t column) {
        return Fn(number)
            .Op(kOpOpenParen)
            .Column(kAkte, column)
            .Op(kOpComma)
            .Str(file)
            .Op(kOpCloseParen);
    };
    CodeBuilder html = Fn(0x3B).Op(kOpOpenParen).Column(kAkte, kText);
    for (int i = 0; i < 5; ++i) html.Op(kOpComma).Str(u"x");
    html.Op(kOpCloseParen);
    struct Case {
        const char16_t* Name;
        CodeBuilder Code;
    };
    // The names are compared with LastErrorText, so they must be spelled exactly as the refusal
    // reports them.
    const Case refused[] = {
        {u"ReadMemo", memoCall(0x03, kText)},
        {u"CopyMemo", memoCall(0x05, kText)},
        {u"CopyBlob", memoCall(0x06, kBild)},
        {u"EmbedBlob", memoCall(0x42, kBild)},
        {u"DbfToDat", Fn(0x51).Op(kOpOpenParen).Str(u"a").Op(kOpComma).Str(u"b").Op(kOpCloseParen)},
        {u"Memo2Html", html},
        {u"ExecProg", Fn(0x33).Op(kOpOpenParen).Str(file).Op(kOpCloseParen)},
        {u"PlaySound", Fn(0x25).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen)},
        {u"GotoXY", Fn(0x1D).Op(kOpOpenParen).Int(1).Op(kOpComma).Int(2).Op(kOpCloseParen)},
    };
    // The sandbox is entered only now, after the blob has been stored and the calls have been
    // built, and it stays in force to the end of the test.
    TZadSandboxScope sandbox(solver_, true);
    for (const Case& c : refused) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Name));
        EXPECT_EQ(Run(c.Code).Error, 82);
        EXPECT_EQ(solver_->LastErrorText, c.Name);
    }
    EXPECT_TRUE(session_.DbfImports.empty());
    // If ReadMemo had run before being refused, the file's "F" would have been added to the memo.
    EXPECT_EQ(Memo(), "A");
    EXPECT_EQ(Run(Fn(0x07).Op(kOpOpenParen).Column(kAkte, kBild).Op(kOpCloseParen)).Error, 0);
    EXPECT_EQ(Run(Fn(0x26)
                      .Op(kOpOpenParen)
                      .Column(kAkte, kBild)
                      .Op(kOpComma)
                      .Str(u"bild.gif")
                      .Op(kOpCloseParen))
                  .Error,
              0);
    // The name is 8 characters long and its ending gives kind 5, so the record starts with the
    // word 9. Only the name is stored.
    EXPECT_EQ(Blob(), LinkBytes(5, "bild.gif", 8));
}

// ---- Objects and programs -------------------------------------------------------------------

TEST_F(MemoTest, ObjectsAreMadeAndTested) {
    Outcome o = Run(Fn(0x52).Op(kOpOpenParen).Str(u"Keine").Op(kOpCloseParen));
    EXPECT_EQ(o.Error, 132);
    EXPECT_EQ(solver_->LastErrorText, u"Keine");
    o = Run(Fn(0x52).Op(kOpOpenParen).Str(u"Exception").Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    ASSERT_TRUE(IsObjectTypeId(o.Value.Kind));
    // The variant holds the object's number in Aux, and the solver finds the object by it.
    EXPECT_NE(solver_->GetObject(static_cast<int16_t>(o.Value.Aux)), nullptr);
    // Assigned of that object is 1; of NULL 0; of a number 0 and 44.
    const auto assigned = [&](const CodeBuilder& argument) {
        return Run(Fn(0x5B).Op(kOpOpenParen).Append(argument).Op(kOpCloseParen));
    };
    EXPECT_EQ(assigned(Fn(0x52).Op(kOpOpenParen).Str(u"Exception").Op(kOpCloseParen)).Value.Value,
              1);
    EXPECT_EQ(assigned(C().Null()).Value.Value, 0);
    EXPECT_EQ(assigned(C().Int(3)).Error, 44);
    EXPECT_EQ(solver_->LastErrorText, u"Integer->Object");
    // IsUndef.
    EXPECT_EQ(Run(Fn(0x59).Op(kOpOpenParen).Null().Op(kOpCloseParen)).Value.Value, 1);
    EXPECT_EQ(Run(Fn(0x59).Op(kOpOpenParen).Int(0).Op(kOpCloseParen)).Value.Value, 0);
    // No automation server: 132 with the name; while checking an OLE
    // object without interface.
    const CodeBuilder ole = Fn(0x53).Op(kOpOpenParen).Str(u"Word.Application").Op(kOpCloseParen);
    o = Run(ole);
    EXPECT_EQ(o.Error, 132);
    EXPECT_EQ(solver_->LastErrorText, u"Word.Application");
    // Checking succeeds with a value of the OLE kind, so a program can be checked on a machine
    // without the automation server.
    o = Run(ole, kModeCheck);
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Kind, kVariantOleObject);
    // The inner call's error comes through Assigned unchanged and is not turned into 0 or 44.
    EXPECT_EQ(assigned(ole).Error, 132);
}

TEST_F(MemoTest, ExecProgHandsLinesToTheRunner) {
    std::vector<std::vector<std::string>> runs;
    solver_->Host.RunProgram = [&](const TTextLine* lines) -> int16_t {
        runs.emplace_back();
        // The lines form a linked list that the caller keeps, so the hook walks it without taking
        // ownership and copies each text.
        for (const TTextLine* line = lines; line != nullptr; line = line->Next.get()) {
            runs.back().push_back(line->Text);
        }
        return 7;
    };
    ASSERT_EQ(accessor_.ModifyRecord(), 0);
    accessor_.SetMemoString(kText, "eins\r\nzwei");
    ASSERT_EQ(accessor_.PostRecord(), 0);
    // A memo: the runner's status.
    Outcome o = Run(Fn(0x33).Op(kOpOpenParen).Column(kAkte, kText).Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 7);
    // A string array: 0.
    const uint16_t lines = NewArray("zeilen", kVariantString, 1);
    // The bound of 1 gives two elements, 0 and 1. One variant fills both in turn, and the run
    // recorded below shows that the first element keeps its own text.
    TZadVariant text;
    text.SetString(u"drei");
    SetElement(lines, 0, text);
    text.SetString(u"vier");
    SetElement(lines, 1, text);
    o = Run(Fn(0x33).Op(kOpOpenParen).Append(ArrayRef(lines)).Op(kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    // The runner returned 7 here too, but for an array its status is not passed on.
    EXPECT_EQ(o.Value.Value, 0);
    // A text file: the runner's status; a missing file: 37.
    WriteFile(dir_.File("prog.txt"), "fuenf\r\nsechs\r\n");
    o = Run(Fn(0x33).Op(kOpOpenParen).Str(Wide(dir_.File("prog.txt"))).Op(kOpCloseParen));
    EXPECT_EQ(o.Value.Value, 7);
    o = Run(Fn(0x33).Op(kOpOpenParen).Str(Wide(dir_.File("fehlt.txt"))).Op(kOpCloseParen));
    // The missing file is a status in Value, not an error, and the count of three runs below shows
    // that the runner was not started for it.
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 37);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"drei", "vier"}));
    // The file's final line break does not add an empty third line.
    EXPECT_EQ(runs[2], (std::vector<std::string>{"fuenf", "sechs"}));
    // A number array is the status 44, no error.
    o = Run(Fn(0x33)
                .Op(kOpOpenParen)
                .Append(ArrayRef(NewArray("n", kVariantInteger, 1)))
                .Op(kOpCloseParen));
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 44);
    // The message says "<unknown>" although the array holds integers. The runner is not reached,
    // so the number of runs stays at 3.
    EXPECT_EQ(solver_->LastErrorText, u"<unknown> -> String[]");
    EXPECT_EQ(runs.size(), 3u);
    // Neither memo, array nor text: 169. Without a runner: 187.
    EXPECT_EQ(Run(Fn(0x33).Op(kOpOpenParen).Int(1).Op(kOpCloseParen)).Error, 169);
    solver_->Host.RunProgram = nullptr;
    // The memo is the same kind of argument that worked above, so 187 can only come from the hook
    // that has been taken away.
    EXPECT_EQ(Run(Fn(0x33).Op(kOpOpenParen).Column(kAkte, kText).Op(kOpCloseParen)).Error, 187);
}

}  // namespace
}  // namespace zad
