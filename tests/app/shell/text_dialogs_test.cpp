// The rich-text dialog of document and position texts and the editor of
// the e-invoice header template.

#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <filesystem>
#include <fstream>

#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/rich_text_dialog.h"
#include "app/shell/text_modules_form.h"
#include "app/shell/xrechnung_header_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/rich_text.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFXRechKopf.h"

namespace {

using namespace rtl::literals;
using shell::RichEditVorgabe;
using shell::TFormHaupt;
using shell::TFRiched;
using testsupport::ScriptedDialogs;

// Two dialogs are driven here through their own widgets, each with a fixture of its own. The
// rich-text dialog takes mode, size and title from the global RichEditVorgabe and its starting
// text from the TextVorlage callback, so both are set before it is shown, and its result is read
// from the same form afterwards. The header editor works on a file instead: it prefers the program
// folder and falls back to a copy in the user's data folder, and the tests point both into a
// temporary folder.
class RichedTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClientVerbinden(h_, dir_.path());
        h_.IstAdmin = true;
        form().TextVorlage = [](const rtl::AnsiString& modus) -> rtl::AnsiString {
            // The text carries the mode's name, which shows what the dialog asked for. It is never
            // empty, so an empty editor means that the mode takes no template.
            return "{\\rtf1\\ansi " + modus + "-Text\\par}";
        };
    }

    // Yields the main form's one instance, so that a callback set before Zeigen and the text read
    // after it belong to the dialog that was shown.
    TFRiched& form() { return h_.Formular<TFRiched>(); }

    // Shows the dialog in a mode; fill works on it; the result.
    int Zeigen(const char* modus, ScriptedDialogs::Fill fill, int result = ui::mrOk) {
        // Must be set before ShowModal, because the dialog reads it when it opens.
        RichEditVorgabe = {modus, 681, 207, "Vortext bearbeiten"};
        ScriptedDialogs dialogs;
        dialogs.Expect("TFRiched", std::move(fill), result);
        const int r = ui::Dialogs().ShowModal(form());
        dialogs.Verify();
        return r;
    }

    // The folder is declared before the main form and so outlives it and its open database.
    testsupport::TempDir dir_;
    TFormHaupt h_;
};

// The three text modes load their template, while "Textbausteine" and the empty mode start blank.
// Size, title and font are the same in all of them.
TEST_F(RichedTest, ModesLoadTheirTextAnOtherModeStartsEmpty) {
    const struct {
        const char* modus;
        QString text;
    } faelle[] = {{"Vortext", QStringLiteral("Vortext-Text")},
                  {"Endtext", QStringLiteral("Endtext-Text")},
                  {"Langtext", QStringLiteral("Langtext-Text")},
                  {"Textbausteine", QString()},
                  {"", QString()}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.modus);
        Zeigen(f.modus, [&](QDialog& d) {
            auto& r = static_cast<TFRiched&>(d);
            EXPECT_EQ(r.Editor().Editor().toPlainText(), f.text);
            // The size given is 681 x 207; the dialog comes out 8 wider and 126 higher.
            EXPECT_EQ(d.size(), QSize(689, 333));
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Vortext bearbeiten"));
            EXPECT_EQ(r.Editor().Editor().document()->defaultFont().family(), QStringLiteral("Arial"));
            EXPECT_EQ(r.Editor().Editor().document()->defaultFont().pointSize(), 10);
        });
    }
}

// Checks the way through RTF and back: the text is formatted in one showing, saved, and handed to
// a second one as its template.
TEST_F(RichedTest, FormatsTypedInThePreTextComeBackWhenReopened) {
    rtl::AnsiString gespeichert;
    Zeigen("Vortext", [&](QDialog& d) {
        auto& r = static_cast<TFRiched&>(d);
        // Removes the template text, which would otherwise stand among the typed paragraphs and
        // upset the count of three.
        r.FileNewCmd();
        QTextEdit& e = r.Editor().Editor();
        QTextCursor c = e.textCursor();
        QTextCharFormat fett;
        fett.setFontWeight(QFont::Bold);
        c.insertText(QStringLiteral("Fett"), fett);
        QTextCharFormat rot;
        rot.setForeground(QColor(0xC0, 0, 0));
        c.insertText(QStringLiteral(" rot"), rot);
        c.insertBlock();
        // The empty format ends the red of the words before; the umlauts and the euro sign test
        // the character coding of the saved text.
        c.insertText(QStringLiteral("äöüß€"), QTextCharFormat());
        QTextBlockFormat mitte;
        mitte.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(mitte);
        // A plain block format is passed because a new block otherwise inherits the centring of
        // the one before.
        c.insertBlock(QTextBlockFormat());
        c.insertText(QStringLiteral("Punkt"));
        // textCursor() returns a copy, so the moved cursor has to be handed back; only then does
        // the bullets button act on the third paragraph.
        e.setTextCursor(c);
        QTest::mouseClick(&testsupport::Child<QWidget>(d, "BulletsButton"), Qt::LeftButton);
        testsupport::SaveScreenshot(d, "TFRiched.png");
    });
    gespeichert = form().Text();
    form().TextVorlage = [&](const rtl::AnsiString&) { return gespeichert; };
    Zeigen("Vortext", [&](QDialog& d) {
        const QTextDocument& doc = *static_cast<TFRiched&>(d).Editor().Editor().document();
        // Asserted, as the checks below look up the blocks by number.
        ASSERT_EQ(doc.blockCount(), 3);
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("Fett rot\näöüß€\nPunkt"));
        const QTextBlock b0 = doc.firstBlock();
        // Bold and red text have different formats and so form two fragments of the first
        // paragraph, in the order typed.
        auto it = b0.begin();
        EXPECT_EQ(it.fragment().text(), QStringLiteral("Fett"));
        EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Bold);
        ++it;
        EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(0xC0, 0, 0));
        EXPECT_TRUE(doc.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHCenter);
        ASSERT_NE(doc.findBlockByNumber(2).textList(), nullptr);
    });
}

// Inserting a module replaces just the selected part: "Endtext-Text" loses its first 7 characters
// and becomes "Vielen Dank-Text". The \par at the end of the module must not add a line break
// there.
TEST_F(RichedTest, TextModuleReplacesTheSelectionAndCtrlNEmpties) {
    h_.TmpQuery.SQL().Clear();
    h_.TmpQuery.SQL().Add("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Dank', "
                          "'{\\rtf1\\ansi\\b Vielen Dank\\b0\\par}')");
    h_.TmpQuery.ExecSQL();
    Zeigen("Endtext", [&](QDialog& d) {
        auto& r = static_cast<TFRiched&>(d);
        QTextEdit& e = r.Editor().Editor();
        QTextCursor c = e.textCursor();
        c.setPosition(0);
        c.setPosition(7, QTextCursor::KeepAnchor);  // "Endtext"
        e.setTextCursor(c);
        // The module dialog opens inside the running outer dialog, so it needs a script of its
        // own, set up before the click.
        ScriptedDialogs module;
        module.Expect("TFTextbausteine", [](QDialog& t) { testsupport::Click(t, "BBEinfuegen"); });
        testsupport::Click(d, "SpeedButton1");
        module.Verify();
        EXPECT_EQ(e.toPlainText(), QStringLiteral("Vielen Dank-Text"));
        EXPECT_EQ(d.size(), QSize(689, 333)) << "the module dialog's size stays its own";
        // The key goes to the editor, which has the focus in use; the dialog's command has to get
        // it from there.
        QTest::keyClick(&e, Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(e.toPlainText(), QString());
    });
}

// Sets up a writable program folder and a user data folder that does not exist yet, so its
// existence later tells whether the fallback was used.
class XRechKopfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this the fallback copy would land in the real data folder of whoever runs the
        // tests.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir_.path() / "data").string()));
        std::filesystem::create_directories(dir_.path() / "prog");
        shell::SetProgrammOrdner(rtl::Utf8ToCp1252((dir_.path() / "prog").string()) + "/");
    }
    void TearDown() override { shell::SetProgrammOrdner({}); }

    // Reads in binary mode, so that line ends and code page bytes can be compared exactly.
    static std::string Inhalt(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::TempDir dir_;
};

TEST_F(XRechKopfTest, LoadsAndSavesTheProgramFoldersTemplate) {
    shell::TFXRechKopf form(nullptr);
    // Neither folder holds a template yet.
    EXPECT_FALSE(form.Laden()) << "no template: the caller reports it";
    const auto datei = dir_.path() / "prog" / "XRechnung.txt";
    std::ofstream(datei, std::ios::binary) << "Verk\xe4ufer=M\xfcller\r\nIBAN=DE02\r\n";
    ASSERT_TRUE(form.Laden());
    EXPECT_EQ(form.Controls().Memo1->toPlainText(), QStringLiteral("Verkäufer=Müller\nIBAN=DE02"));
    form.Controls().Memo1->setPlainText(QStringLiteral("Verkäufer=Müller €\nIBAN=DE03"));
    ASSERT_TRUE(form.BBSpeichernClick());
    // Saving turns the memo's line feeds into CR LF, ends the last line too, and writes code page
    // 1252: the euro sign is the single byte 80 hex.
    EXPECT_EQ(Inhalt(datei), "Verk\xe4ufer=M\xfcller \x80\r\nIBAN=DE03\r\n");
    // A writable program folder must not leave a second copy with the user.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data"));
}

// The save must succeed although its first place cannot be written, and reading must then find the
// copy by itself.
TEST_F(XRechKopfTest, WithoutAWritableProgramFolderTheUsersCopyIsWrittenAndRead) {
    // A folder that does not exist serves as one that cannot be written to.
    shell::SetProgrammOrdner(rtl::Utf8ToCp1252((dir_.path() / "fehlt").string()) + "/");
    shell::TFXRechKopf form(nullptr);
    form.Controls().Memo1->setPlainText(QStringLiteral("Kopf"));
    ASSERT_TRUE(form.BBSpeichernClick());
    // A new form has an empty memo, so the text it shows can only come from the file.
    shell::TFXRechKopf again(nullptr);
    ASSERT_TRUE(again.Laden());
    EXPECT_EQ(again.Controls().Memo1->toPlainText(), QStringLiteral("Kopf"));
    EXPECT_NE(shell::XRechnungKopfLesen().find("/data/"), std::string::npos);
}

}  // namespace
