// The text-file built-ins and the in-memory text from source texts, and the
// sandbox of stored text over every built-in that acts outside the database.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/language/byte_code.h"
#include "engine/storage/ram_text.h"
#include "tests/engine/language/language_session_fixture.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/temp_dir.h"

namespace zad::languagetest {
namespace {

// Runs source texts through Exec and Check of the base fixture. gtest builds a new fixture for
// each test, so each one has its own temporary directory and starts with the same article as
// current record.
class TextFileBuiltInsTest : public LanguageSessionTest {
protected:
    TextFileBuiltInsTest() {
        AddArticle("Robert", 2.5, std::nullopt);
        // The column form of Subst reads the current record, so the accessor has to stand on the
        // new article.
        artAccessor_.GotoRecord(1);
        // The in-memory text is reached without an object and is not a member here. It is
        // restarted before and after each test so that no text carries over.
        RamTextRewrite();
    }
    ~TextFileBuiltInsTest() override { RamTextRewrite(); }

    // The result is spliced into source text between single quotes, so a path containing such a
    // quote would have to have it doubled first.
    std::u16string Path(std::string_view leaf) const {
        return rtl::Utf8ToWide((dir_.path() / std::string(leaf)).string());
    }
    // Turns a handle into digits that can be spliced into the next source text.
    static std::u16string Number(int64_t n) { return rtl::AnsiToWide(std::to_string(n)); }

    testsupport::TempDir dir_;
};

// One file goes through three handles: written, read back, then appended to. Each handle comes out
// of the opening call's value and is pasted into the calls that follow.
TEST_F(TextFileBuiltInsTest, WriteAndReadBack) {
    const std::u16string name = Path("zeilen.txt");
    Outcome o = Exec(u"Rewrite('" + name + u"')");
    ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
    const std::u16string h = Number(o.Value.Value);
    // The value of Writeln is the text without the line end, although the line end does reach the
    // file.
    EXPECT_EQ(Exec(u"Writeln(" + h + u", 'erste')").Value.Str, u"erste");
    // Write adds no line end, so 'zwei' and the 'te' after it form the single line "zweite".
    EXPECT_EQ(Exec(u"Write(" + h + u", 'zwei')").Error, 0);
    EXPECT_EQ(Exec(u"Writeln(" + h + u", 'te')").Error, 0);
    EXPECT_EQ(Exec(u"Close(" + h + u")").Value.Value, 0);
    // Writing on the closed handle is the file layer's 18.
    o = Exec(u"Write(" + h + u", 'x')");
    EXPECT_EQ(o.Error, 18);

    o = Exec(u"Reset('" + name + u"')");
    const std::u16string r = Number(o.Value.Value);
    EXPECT_EQ(Exec(u"ReadLn(" + r + u")").Value.Str, u"erste");
    // Reads four characters of "zweite", which leaves "te" and its line end; EoT therefore still
    // gives 0.
    EXPECT_EQ(Exec(u"Read(" + r + u", 4)").Value.Str, u"zwei");
    EXPECT_EQ(Exec(u"EoT(" + r + u")").Value.Value, 0);
    // A count of 0 reads the rest.
    EXPECT_EQ(Exec(u"Read(" + r + u", 0)").Value.Str, u"te\r\n");
    EXPECT_EQ(Exec(u"EoT(" + r + u")").Value.Value, 1);
    EXPECT_EQ(Exec(u"Close(" + r + u")").Error, 0);

    o = Exec(u"TAppend('" + name + u"')");
    const std::u16string a = Number(o.Value.Value);
    Exec(u"Write(" + a + u", 'mehr')");
    Exec(u"Close(" + a + u")");
    // Binary mode keeps the stream from translating line ends, so the comparison sees the stored
    // \r\n itself.
    std::ifstream file(dir_.path() / "zeilen.txt", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(content, "erste\r\nzweite\r\nmehr");
    // All three handles opened above are closed again by now; one left open would be expected to
    // show in this number.
    EXPECT_EQ(Exec(u"NHandles").Value.Value, 100);
}

// Check goes through the source without carrying it out: Rewrite reports no error, gives 0 instead
// of a handle and creates no file. Handle 7 below was not opened by this test.
TEST_F(TextFileBuiltInsTest, CheckingTouchesNoFile) {
    const std::u16string name = Path("nie.txt");
    const Outcome o = Check(u"Rewrite('" + name + u"')");
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "nie.txt"));
    // Write gives its text while checking too.
    EXPECT_EQ(Check(u"Write(7, 'Text')").Value.Str, u"Text");
    EXPECT_EQ(Check(u"ReadLn(7)").Value.Str, u"");
    // Opening a missing file for reading is the file layer's 1.
    EXPECT_EQ(Exec(u"Reset('" + Path("fehlt.txt") + u"')").Error, 1);
}

// The name RAMTEXT selects the in-memory text, whose handle is 255 for writing and for reading.
// Reset puts reading back to the start, so it precedes each new look at the text.
TEST_F(TextFileBuiltInsTest, TheInMemoryText) {
    const Outcome w = Exec(u"Rewrite('RAMTEXT')");
    EXPECT_EQ(w.Value.Value, 255);
    Exec(u"Writeln(255, 'Hallo Welt')");
    EXPECT_EQ(Exec(u"Reset('RAMTEXT')").Value.Value, 255);
    EXPECT_EQ(Exec(u"Read(255, 5)").Value.Str, u"Hallo");
    EXPECT_EQ(Exec(u"Read(255, 0)").Value.Str, u" Welt\r\n");

    // Subst: the first occurrence; 1 when the text is not there.
    EXPECT_EQ(Exec(u"Subst('Welt', 'Leute')").Value.Value, 0);
    EXPECT_EQ(Exec(u"Subst('fehlt', 'x')").Value.Value, 1);
    // With 1 as third argument after a text, the replacement is escaped for HTML: <b> arrives as
    // &lt;b&gt;.
    EXPECT_EQ(Exec(u"Subst('Leute', '<b>', 1)").Value.Value, 0);
    Exec(u"Reset('RAMTEXT')");
    EXPECT_EQ(Exec(u"ReadLn(255)").Value.Str, u"Hallo &lt;b&gt;");
    // The column form: the text of a column of the table's current record.
    Exec(u"Rewrite('RAMTEXT')");
    Exec(u"Write(255, 'Kunde: @')");
    // Two numbers in place of the replacement text select table 1 and column 2, which holds
    // "Robert" in the current record.
    EXPECT_EQ(Exec(u"Subst('@', 1, 2)").Value.Value, 0);
    // The first call already replaced the only '@', yet the result is -2 for the table and -3 for
    // the column, not 1. A wrong table or column thus counts before a text that is not found.
    EXPECT_EQ(Exec(u"Subst('@', 9, 2)").Value.Value, -2);
    EXPECT_EQ(Exec(u"Subst('@', 1, 0)").Value.Value, -3);
    EXPECT_EQ(Exec(u"Subst('@', 1, 99)").Value.Value, -3);
    Exec(u"Reset('RAMTEXT')");
    EXPECT_EQ(Exec(u"Read(255, 0)").Value.Str, u"Kunde: Robert");
    // While checking: 0, and the text stays.
    EXPECT_EQ(Check(u"Subst('Robert', 'x')").Value.Value, 0);
    Exec(u"Reset('RAMTEXT')");
    EXPECT_EQ(Exec(u"Read(255, 0)").Value.Str, u"Kunde: Robert");

    // The clipboard.
    testsupport::FakeClipboard clipboard;
    // The Read before this has consumed the text to its end, but Text2Clip still copies the whole
    // of it.
    EXPECT_EQ(Exec(u"Text2Clip").Value.Value, 0);
    EXPECT_EQ(clipboard.text, std::optional<std::u16string>(u"Kunde: Robert"));
    clipboard.text = u"von der Ablage";
    Exec(u"Clip2Text");
    Exec(u"Reset('RAMTEXT')");
    EXPECT_EQ(Exec(u"Read(255, 0)").Value.Str, u"von der Ablage");
    // Checking leaves the clipboard alone, so the count stays at the one call made by Exec above.
    // Setting clipboard.text directly does not count either.
    Check(u"Text2Clip");
    EXPECT_EQ(clipboard.setCalls, 1);
}

// ---- The sandbox ------------------------------------------------------------------------

TEST_F(TextFileBuiltInsTest, StoredTextIsRefusedWhereItWouldAct) {
    const std::u16string file = Path("bleibt.txt");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // cases name it.
    std::ofstream(dir_.path() / "bleibt.txt") << "x";
    testsupport::FakeClipboard clipboard;
    struct Case {
        std::u16string Text;
        const char16_t* Name;
        // True for GetSize, ParamStr and NHandles, where Check reports the refusal as well; for
        // the others only Exec does.
        bool RefusedWhileChecking;  // run in both modes
    };
    const Case cases[] = {
        {u"DelFile('" + file + u"')", u"DelFile", false},
        {u"MakeDir('" + Path("neu") + u"')", u"MakeDir", false},
        {u"ChDir('" + Path("") + u"')", u"ChDir", false},
        {u"RemDir('" + Path("neu") + u"')", u"RemDir", false},
        {u"IsFile('" + file + u"')", u"IsFile", false},
        {u"GetSize('" + file + u"')", u"GetSize", true},
        {u"GetDir(0)", u"GetDir", false},
        {u"GetEnv('HOME')", u"GetEnv", false},
        {u"ParamStr(0)", u"ParamStr", true},
        {u"SetPara('x')", u"SetPara", false},
        {u"GetPara('x')", u"GetPara", false},
        {u"Compile('m')", u"Compile", false},
        {u"InitFont('f')", u"InitFont", false},
        {u"TestKeys('')", u"TestKeys", false},
        {u"CgiWrite('x')", u"CgiWrite", false},
        {u"CgiWriteLn('x')", u"CgiWriteLn", false},
        {u"CgiWriteHtm('x')", u"CgiWriteHtm", false},
        {u"Reset('RAMTEXT')", u"Reset", false},
        {u"Rewrite('" + Path("neu.txt") + u"')", u"Rewrite", false},
        {u"TAppend('" + file + u"')", u"TAppend", false},
        {u"Write(255, 'x')", u"Write", false},
        {u"Writeln(255, 'x')", u"Writeln", false},
        {u"Read(255, 1)", u"Read", false},
        {u"ReadLn(255)", u"ReadLn", false},
        {u"EoT(255)", u"EoT", false},
        {u"Close(255)", u"Close", false},
        {u"NHandles", u"NHandles", true},
        {u"Subst('a', 'b')", u"Subst", false},
        {u"Text2Clip", u"Text2Clip", false},
        {u"Clip2Text", u"Clip2Text", false},
    };
    TZadFlagScope sandbox(solver_->Sandbox, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        Outcome o = Exec(c.Text);
        EXPECT_EQ(o.Error, kMsgCommandNotAllowed);
        // The error text names the refused built-in, which tells a refusal of the right call from
        // some other failure.
        EXPECT_EQ(o.Text, c.Name);
        o = Check(c.Text);
        EXPECT_EQ(o.Error, c.RefusedWhileChecking ? kMsgCommandNotAllowed : 0);
    }
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "bleibt.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "neu"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "neu.txt"));
    EXPECT_EQ(clipboard.setCalls, 0);
    // Writes to the database and pure functions stay allowed.
    EXPECT_EQ(Exec(u"Upper('x')").Error, 0);
    // The count is 1 for the article added by the fixture.
    EXPECT_EQ(Exec(u"CountRecs(Preis > 0)").Value.Value, 1);
}

TEST_F(TextFileBuiltInsTest, StoredCalculationsAndValInheritTheSandbox) {
    std::ofstream(dir_.path() / "ziel.txt") << "x";
    const std::u16string del = u"DelFile('" + Path("ziel.txt") + u"')";
    // Returns the code and description of the exception raised, or 0 and an empty text if none
    // was. Stored is set before preparing, and both steps lie in the try block, so an error from
    // either is caught.
    const auto stored = [&](std::u16string_view text) {
        TZadTplCalculation calculation(&services_, text);
        calculation.Stored = true;
        std::pair<int16_t, WideString> raised{0, {}};
        try {
            calculation.PrepareForRelation(kArtikel);
            TZadVariant value;
            calculation.Calculate(session_.Context(), value);
        } catch (const EZadEngine& e) {
            raised = {e.Code(), e.Description()};
        }
        return raised;
    };
    EXPECT_EQ(stored(del), (std::pair<int16_t, WideString>{kMsgCommandNotAllowed, u"DelFile"}));
    // Val's text runs in the sandbox of the code around it.
    std::u16string quoted = del;
    // Doubles each quote so the call can stand inside Val's quoted argument. In DelFile('...') the
    // first quote is at index 8; after the insert the pair is at 8 and 9, and the search resumes
    // at 10. Resuming earlier would find the same quote again without end.
    for (size_t at = quoted.find(u'\''); at != std::u16string::npos;
         at = quoted.find(u'\'', at + 2)) {
        quoted.insert(at, 1, u'\'');
    }
    EXPECT_EQ(stored(u"Val('" + quoted + u"')"),
              (std::pair<int16_t, WideString>{kMsgCommandNotAllowed, u"DelFile"}));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "ziel.txt"));
    // The calculations above ended by exception, and the flag must still be back at 0, or the next
    // Exec would be refused.
    EXPECT_EQ(solver_->Sandbox, 0);
    // Typed by the user: it runs.
    const Outcome o = Exec(u"Val('" + quoted + u"')");
    EXPECT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
    // That the file is gone now shows the doubled text was a working call, so the refusal above
    // came from the sandbox and not from bad quoting.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "ziel.txt"));
}

}  // namespace
}  // namespace zad::languagetest
