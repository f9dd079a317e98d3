/*
 * Checks the text-file functions, which pass a numeric handle from opening through reading or
 * writing to closing, and report failures as an EZadEngine with a code and a text. Files are
 * written through one side and checked through the other: engine calls against raw bytes on disk,
 * or raw bytes against engine reads. The handle table and the in-memory text behind handle 255
 * outlive a single test, so tests close what they open and compare handle counts with a starting
 * value instead of a fixed number.
 */
#include "engine/language/easy_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/ram_text.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using namespace rtl::literals;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the engine opens it. Binary mode keeps CR, LF and 0x1A as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator hands over raw bytes; a formatted istream_iterator would skip the white
    // space and line ends these tests compare.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The engine code of a caught EZadEngine and its text.
template <typename F>
std::pair<int, AnsiString> EngineErrorOf(F&& f) {
    try {
        f();
    } catch (const EZadEngine& e) {
        return {e.Code(), rtl::WideToAnsi(e.Description())};
    }
    // Code 0 with an empty text means that f returned normally. An exception of another type is
    // not caught here and fails the test by itself.
    return {0, {}};
}

WideString ReadAll(const std::string& path, uint8_t charSet) {
    const int64_t h = OpenTextFile(path, charSet, kTextModeRead);
    WideString text;
    // A count of 0 asks for all the text that is left, not for nothing.
    ReadText(h, 0, text);
    CloseText(h);
    return text;
}

class EasyFilesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one has its own TempDir object and
    // file names may repeat between tests.
    testsupport::TempDir dir;
    std::string File(const std::string& name) const { return dir.File(name); }
};

}  // namespace

TEST_F(EasyFilesTest, RoundTripsEachCharacterSet) {
    struct Case {
        uint8_t charSet;
        WideString written;
        // Differs from written just where the character set cannot hold a character and a
        // substitute is stored.
        WideString readBack;
    };
    const WideString german = u"Größe Ärger Übel daß";
    const Case cases[] = {
        {kCharSetAnsi, german + u" 10 €", german + u" 10 €"},
        {kCharSetRaw, german + u" 10 €", german + u" 10 €"},
        {kCharSetOem, german, german},
        // Code page 850 has no euro sign.
        {kCharSetOem, u"10 €", u"10 _"},
        // Outside Windows-1252 an 8-bit set writes "?".
        {kCharSetAnsi, u"Ω", u"?"},
        {kCharSetUtf16, german + u" € Ω", german + u" € Ω"},
        {kCharSetUtf16Alt, german + u" € Ω", german + u" € Ω"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.charSet));
        const std::string path = File("round.txt");
        const int64_t out = OpenTextFile(path, c.charSet, kTextModeCreate);
        // The same text goes out twice, first with a line end and then without. Reading it back
        // thus covers ReadLine stopping at the line end and ReadText taking the remainder up to
        // the end of the file.
        WriteLine(out, c.written);
        WriteText(out, c.written);
        CloseText(out);

        const int64_t in = OpenTextFile(path, c.charSet, kTextModeRead);
        WideString line;
        ReadLine(in, line);
        EXPECT_EQ(line, c.readBack);
        EXPECT_FALSE(IsEndOfText(in));
        WideString rest;
        ReadText(in, 0, rest);
        EXPECT_EQ(rest, c.readBack);
        EXPECT_TRUE(IsEndOfText(in));
        CloseText(in);
    }
}

TEST_F(EasyFilesTest, BytesOnDisk) {
    const std::string path = File("bytes.txt");
    int64_t h = OpenTextFile(path, kCharSetOem, kTextModeCreate);
    WriteText(h, u"Ä");
    CloseText(h);
    // Code page 850 stores Ä as 0x8E, while Windows-1252 has it at 0xC4, so this byte shows which
    // table was used.
    EXPECT_EQ(ReadBytes(path), "\x8E");

    // Four characters in UTF-16 take eight bytes and read back as four.
    h = OpenTextFile(path, kCharSetUtf16, kTextModeCreate);
    WriteText(h, u"ab€d");
    CloseText(h);
    // Low byte first and no byte order mark: the euro sign U+20AC becomes AC 20. The length 8 is
    // passed because the text contains zero bytes, and the literal is split before "d" because
    // that letter would otherwise extend the hex escape.
    EXPECT_EQ(ReadBytes(path), std::string("a\0b\0\xAC\x20"
                                           "d\0",
                                           8));
    h = OpenTextFile(path, kCharSetUtf16, kTextModeRead);
    WideString text;
    // The count is in characters, not bytes: 4 covers all eight bytes.
    ReadText(h, 4, text);
    EXPECT_EQ(text, u"ab€d");
    CloseText(h);

    // A lone last byte is no character: the file ends before it.
    WriteBytes(path, std::string("a\0b", 3));
    h = OpenTextFile(path, kCharSetUtf16, kTextModeRead);
    ReadText(h, 0, text);
    EXPECT_EQ(text, u"a");
    EXPECT_TRUE(IsEndOfText(h));
    CloseText(h);
}

TEST_F(EasyFilesTest, EndOfFileMarkDroppedOnlyInSetZero) {
    const std::string path = File("mark.txt");
    // The literal is split after each \x1A because the B and D that follow are hex digits and
    // would be read as part of the escape.
    WriteBytes(path,
               "A\x1A"
               "B\r\nC\x1A"
               "D");
    EXPECT_EQ(ReadAll(path, kCharSetAnsi), u"AB\r\nCD");
    EXPECT_EQ(ReadAll(path, kCharSetRaw),
              u"A\x1A"
              u"B\r\nC\x1A"
              u"D");

    int64_t h = OpenTextFile(path, kCharSetAnsi, kTextModeRead);
    WideString text;
    // Three characters asked, one of them the mark: two come back.
    ReadText(h, 3, text);
    EXPECT_EQ(text, u"AB");
    // The three characters consumed were A, the mark and B, so the position is now just before CR
    // LF and the rest of this line is empty.
    ReadLine(h, text);
    EXPECT_EQ(text, u"");
    ReadLine(h, text);
    EXPECT_EQ(text, u"CD");
    CloseText(h);
}

TEST_F(EasyFilesTest, LineEnds) {
    const std::string path = File("lines.txt");
    // After a lone CR the next character is taken as its LF.
    WriteBytes(path, "ab\rcd\r\nef\ngh\n\nlast");
    const int64_t h = OpenTextFile(path, kCharSetAnsi, kTextModeRead);
    std::vector<WideString> lines;
    while (!IsEndOfText(h)) {
        WideString line;
        ReadLine(h, line);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<WideString>{u"ab", u"d", u"ef", u"gh", u"", u"last"}));
    // Starts out non-empty to show that a read at the end of a file clears the result. It raises
    // no error, unlike the in-memory text.
    WideString after = u"x";
    ReadLine(h, after);
    EXPECT_EQ(after, u"");
    ReadText(h, 5, after);
    EXPECT_EQ(after, u"");
    CloseText(h);
}

TEST_F(EasyFilesTest, AppendWritesAtTheEnd) {
    const std::string path = File("append.txt");
    WriteBytes(path, "one\r\n");
    const int64_t h = OpenTextFile(path, kCharSetAnsi, kTextModeAppend);
    EXPECT_TRUE(IsEndOfText(h));
    WriteLine(h, u"two");
    CloseText(h);
    EXPECT_EQ(ReadBytes(path), "one\r\ntwo\r\n");

    // Creating empties an existing file.
    CloseText(OpenTextFile(path, kCharSetAnsi, kTextModeCreate));
    EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(EasyFilesTest, OpenFailures) {
    const std::string missing = File("missing.txt");
    // Mode 7 is none of the named modes and fails on a missing file like the others. Append does
    // not create the file either.
    for (const uint8_t mode : {kTextModeRead, kTextModeAppend, uint8_t{7}}) {
        const auto [code, text] = EngineErrorOf([&] { OpenTextFile(missing, 0, mode); });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(text, missing);
    }
    // Create mode makes a file but not the folder it belongs in.
    const std::string noFolder = File("nofolder/x.txt");
    EXPECT_EQ(EngineErrorOf([&] { OpenTextFile(noFolder, 0, kTextModeCreate); }).first, 1);
}

TEST_F(EasyFilesTest, InvalidHandlesGiveMessage18) {
    const int64_t closed = OpenTextFile(File("c.txt"), 0, kTextModeCreate);
    CloseText(closed);
    // Covers zero, a negative number, a handle already closed, 255 plus 2^32 and a number far
    // above those in use. The fourth has the same low 32 bits as the in-memory handle, so cutting
    // the value to 32 bits would wrongly accept it.
    const int64_t handles[] = {0, -1, closed, kRamTextHandle + (int64_t{1} << 32), 100000};
    for (const int64_t h : handles) {
        SCOPED_TRACE(h);
        WideString text;
        // The braced list is evaluated first, from left to right, so all six calls have run before
        // the first result is checked.
        for (const auto& [code, argument] : {
                 EngineErrorOf([&] { ReadText(h, 1, text); }),
                 EngineErrorOf([&] { ReadLine(h, text); }),
                 EngineErrorOf([&] { WriteText(h, u"x"); }),
                 EngineErrorOf([&] { WriteLine(h, u"x"); }),
                 EngineErrorOf([&] { IsEndOfText(h); }),
                 EngineErrorOf([&] { CloseText(h); }),
             }) {
            EXPECT_EQ(code, 18);
            EXPECT_EQ(argument, "");
        }
    }
}

TEST_F(EasyFilesTest, HandleNumbering) {
    const std::string path = File("h.txt");
    CloseText(OpenTextFile(path, 0, kTextModeCreate));
    // Taken as a baseline, since earlier tests in the same process have already moved the
    // numbering on.
    const int32_t free = FreeHandleCount();
    const int64_t held = OpenTextFile(path, 0, kTextModeRead);
    EXPECT_EQ(FreeHandleCount(), free - 1);

    // Handles count up and never reach 255; up to 1000 slots closed ones are
    // not given out again.
    int64_t last = held;
    while (last < 1000) {
        const int64_t h = OpenTextFile(path, 0, kTextModeRead);
        EXPECT_EQ(h, last == 254 ? 256 : last + 1);
        CloseText(h);
        last = h;
    }
    EXPECT_EQ(FreeHandleCount(), free - 1);

    // From 1000 slots on, the first empty slot is reused; the held one is
    // passed over, and so is the reserved slot of 255.
    std::vector<int64_t> reused;
    for (int i = 0; i < 300; ++i) reused.push_back(OpenTextFile(path, 0, kTextModeRead));
    for (size_t i = 0; i < reused.size(); ++i) {
        EXPECT_NE(reused[i], held);
        EXPECT_NE(reused[i], kRamTextHandle);
        if (i > 0) {
            EXPECT_GT(reused[i], reused[i - 1]);
        }
    }
    EXPECT_LE(reused.back(), 1000);
    // 300 reopened files plus the held one make 301 handles in use.
    EXPECT_EQ(FreeHandleCount(), free - 301);
    for (const int64_t h : reused) CloseText(h);
    CloseText(held);
    EXPECT_EQ(FreeHandleCount(), free);
}

TEST_F(EasyFilesTest, Handle255IsTheInMemoryText) {
    RamTextRewrite();
    RamTextWrite(u"old");
    // Any letter case names it; append mode empties it as create does.
    EXPECT_EQ(OpenTextFile("RamText", kCharSetOem, kTextModeAppend), kRamTextHandle);
    EXPECT_EQ(RamTextLength(), 0);
    WriteLine(kRamTextHandle, u"eins €");
    WriteText(kRamTextHandle, u"zwei");
    // 6 characters of "eins €", 2 for the line end and 4 of "zwei" make 12; the euro sign counts
    // as one.
    EXPECT_EQ(GetFileSize("ramtext"), 12);

    EXPECT_EQ(OpenTextFile("RAMTEXT", 0, kTextModeRead), kRamTextHandle);
    WideString text;
    ReadLine(kRamTextHandle, text);
    // The euro sign survives although the text was opened for writing with the OEM set, which
    // would have turned it into "_" in a file.
    EXPECT_EQ(text, u"eins €");
    ReadText(kRamTextHandle, 2, text);
    EXPECT_EQ(text, u"zw");
    ReadText(kRamTextHandle, 0, text);
    EXPECT_EQ(text, u"ei");
    EXPECT_TRUE(IsEndOfText(kRamTextHandle));

    // Reading beyond the end is the in-memory text's read error.
    const auto [code, argument] = EngineErrorOf([&] { ReadLine(kRamTextHandle, text); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(argument, "RAMTEXT");
    RamTextReset();
    CloseText(kRamTextHandle);
    EXPECT_EQ(RamTextMode(), kRamTextClosed);
    // The in-memory text is shared by the whole process, so it is not left in the closed state.
    RamTextRewrite();
}

TEST_F(EasyFilesTest, FileSize) {
    WriteBytes(File("sized.txt"), std::string(1234, 'x'));
    std::filesystem::create_directory(dir.path() / "adir");
    EXPECT_EQ(GetFileSize(File("sized.txt")), 1234);
    // The lookup ignores letter case even where the file system does not, and a pattern gives the
    // size of a matching file.
    EXPECT_EQ(GetFileSize(File("SIZED.TXT")), 1234);
    EXPECT_EQ(GetFileSize(File("s*.txt")), 1234);
    EXPECT_EQ(GetFileSize(File("missing.txt")), -1);
    // A folder is no file.
    EXPECT_EQ(GetFileSize(File("adir")), -1);
}
