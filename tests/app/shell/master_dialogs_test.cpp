// The dialogs over the client's text modules, payment terms, surcharges and
// tax rates, and the menu commands that open them, on a main form
// connected to a fresh client folder.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/shell/main_form.h"
#include "app/shell/payment_terms_form.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/surcharges_form.h"
#include "app/shell/tax_rates_form.h"
#include "app/shell/text_modules_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/rich_text.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFSteuersaetze.h"
#include "ui_TFTextbausteine.h"
#include "ui_TFZahlungsbedingungen.h"
#include "ui_TFZuschlaege.h"

namespace {

using namespace rtl::literals;
using shell::TFormHaupt;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;
using testsupport::SetText;

// The refusal text is the same for a denied right and for an open edit, so the cases that expect
// it cannot tell the two reasons apart by message; the inputs of each case do that.
const std::string kBerechtigung = "Berechtigung fehlt! Weiter mit OK";

// Googletest builds a new fixture object for each test, so rows, rights and the administrator flag
// set in one test do not reach the next.
class MasterDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClientVerbinden(h_, dir_.path());
        h_.AktBenutzer = "Meier";
    }

    // Replaces one letter in place, so the rights string must already be long enough to hold the
    // index; nothing is appended.
    void Recht(int index, char letter) { h_.Rechte[static_cast<size_t>(index)] = letter; }

    void Sql(std::string_view sql) { testsupport::Ausfuehren(h_, sql); }

    // One column of a table's rows, "|"-joined, in the order given (the
    // order column is selected with it, after it).
    rtl::AnsiString Spalte(const char* table, const char* field, const char* order = "ID") {
        // Spalte and Texte share the form's qreadonly query, which is why each closes it before
        // changing the SQL and again after reading. Table, field and order names are pasted into
        // the statement unquoted, so pass plain identifiers.
        dac::TZadQuery& q = h_.qreadonly;
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(rtl::AnsiString("SELECT ") + field + ", " + order + " FROM " + table +
                    " ORDER BY " + order);
        q.Open();
        rtl::AnsiString out;
        // The bar is added when something has already been collected. Values "Anfahrt" and empty
        // therefore give "Anfahrt|", while an empty first value leaves no bar in front of the
        // second.
        for (; !q.Eof(); q.Next()) out += (out.empty() ? "" : "|") + q.Fields().Fields(0)->AsString();
        q.Close();
        return out;
    }

    // The plain text of each stored text of the table, "|"-joined.
    rtl::AnsiString Texte(const char* table) {
        dac::TZadQuery& q = h_.qreadonly;
        q.Close();
        q.SQL().Clear();
        // Sorting by KurzBez fixes the order of the joined texts, so expected strings follow the
        // alphabet and not the order of insertion.
        q.SQL().Add(rtl::AnsiString("SELECT KurzBez, Text FROM ") + table + " ORDER BY KurzBez");
        q.Open();
        rtl::AnsiString out;
        for (; !q.Eof(); q.Next()) {
            // Comparing plain text keeps the expectations independent of the RTF markup the editor
            // writes around the words.
            out += (out.empty() ? "" : "|") + ui::RtfToPlainText(q.FieldByName("Text")->AsString());
        }
        q.Close();
        return out;
    }

    // Declared before the form on purpose: members are destroyed in reverse order, so the form is
    // gone before its client folder is.
    testsupport::TempDir dir_;
    TFormHaupt h_;
};

// Types into the editor as the user would (the document changes, the
// editor counts as modified).
void Tippen(ui::RichTextBlock& block, const char* text) {
    // textCursor() returns a copy. Moving it to the end does not move the editor's own cursor, so
    // a test that next inserts at the editor's cursor has to place that itself.
    QTextCursor c = block.Editor().textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(QString::fromUtf8(text));
}

TEST_F(MasterDialogsTest, MenuCommandsCheckEditingAndRights) {
    struct Fall {
        const char* name;
        void (*command)(TFormHaupt&);
        int index;  // -1: administrators only
        // Serves two purposes: 'A' makes the user an administrator, and any letter is written into
        // the rights string when index is not negative.
        char letter;
        bool editing;
        const char* form;  // null: refused with the rights message; "": silently nothing
    };
    // While a document is being edited, surcharges and tax rates answer with the message, but
    // terms and text modules do nothing. The modules case combines editing with 'N' and still
    // expects silence, which pins the editing check ahead of the rights check. The rates case with
    // 'J' shows that full rights do not replace the administrator flag.
    const Fall faelle[] = {
        {"surcharges R", shell::Zuschlaege1Click, 10, 'R', false, "TFZuschlaege"},
        {"surcharges N", shell::Zuschlaege1Click, 10, 'N', false, nullptr},
        {"surcharges while editing", shell::Zuschlaege1Click, 10, 'J', true, nullptr},
        {"terms R", shell::Zahlungsbedingungen1Click, 7, 'R', false, "TFZahlungsbedingungen"},
        {"terms N", shell::Zahlungsbedingungen1Click, 7, 'N', false, nullptr},
        {"terms while editing", shell::Zahlungsbedingungen1Click, 7, 'J', true, ""},
        {"modules R", shell::Textbausteine1Click, 6, 'R', false, "TFTextbausteine"},
        {"modules N", shell::Textbausteine1Click, 6, 'N', false, nullptr},
        {"modules while editing", shell::Textbausteine1Click, 6, 'N', true, ""},
        {"rates, no administrator", shell::Steuerstze1Click, -1, 'J', false, nullptr},
        {"rates, administrator", shell::Steuerstze1Click, -1, 'A', false, "TFSteuersaetze"},
        {"rates while editing", shell::Steuerstze1Click, -1, 'A', true, nullptr},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Every pass starts from full rights, so an 'N' or 'R' set by the previous case cannot
        // leak into this one.
        h_.Rechte = rtl::AnsiString(80, 'J');
        h_.IstAdmin = f.letter == 'A';
        // The guard matters because Recht casts to size_t, which would turn -1 into a huge index.
        if (f.index >= 0) Recht(f.index, f.letter);
        h_.Bearbeitung = f.editing;
        ScriptedMessages messages;
        ScriptedDialogs dialogs;
        // Expectations have to be queued before the command runs, since the dialog or message
        // appears inside that call. For "" neither is queued.
        if (f.form == nullptr) {
            messages.Expect("Fehler", kBerechtigung);
        } else if (*f.form != '\0') {
            dialogs.Expect(f.form, {}, ui::mrOk);
        }
        f.command(h_);
        messages.Verify();
        dialogs.Verify();
    }
    // The main menu's table opens them by name after its own checks.
    ScriptedDialogs dialogs;
    // The last case leaves Bearbeitung set, yet all four forms are expected to open:
    // ShowRegisteredForm does not apply the editing check of the menu commands.
    for (const char* name : {"TFTextbausteine", "TFZahlungsbedingungen", "TFZuschlaege",
                             "TFSteuersaetze"}) {
        dialogs.Expect(name, {}, ui::mrOk);
        EXPECT_TRUE(shell::ShowRegisteredForm(name)) << name;
    }
    dialogs.Verify();
}

TEST_F(MasterDialogsTest, SurchargesNewRowIsNamedNeuAndReadOnlyWithR) {
    Recht(shell::kRechtZuschlaege, 'J');
    ScriptedDialogs dialogs;
    // The script runs while the dialog is open. It has no explicit save step, so the two rows read
    // back afterwards also cover saving the last one when the form closes.
    dialogs.Expect("TFZuschlaege", [](QDialog& form) {
        auto& z = static_cast<shell::TFZuschlaege&>(form);
        testsupport::Click(form, "SBNeu");
        EXPECT_EQ(z.Controls().Bezeichnung->text(), QStringLiteral("_neu"));
        // A window that is not active may give no widget the focus, as can happen in a test run,
        // so the focus is demanded just for an active window.
        EXPECT_TRUE(z.Controls().Bezeichnung->hasFocus() || !form.isActiveWindow());
        SetText(form, "Fuer", "Anfahrt");
        SetText(form, "Prozent", "25");
        // The chosen index is what gets stored: index 1 here becomes "1" in the column, and the
        // second row, left at -1, stays empty, hence "1|" below.
        z.Controls().ZuschlagSteuer->setCurrentIndex(1);
        testsupport::Click(form, "SBNeu");
        EXPECT_EQ(z.Controls().ZuschlagSteuer->currentIndex(), -1) << "the new row has no code";
        SetText(form, "Bezeichnung", "Rabatt");
        SetText(form, "Prozent", "-3");
        testsupport::SaveScreenshot(form, "TFZuschlaege.png");
    });
    shell::Zuschlaege1Click(h_);
    dialogs.Verify();
    // Sorted by ID, so the first row, which kept its default name, comes before the renamed second
    // one.
    EXPECT_EQ(Spalte("Zuschlaege", "Bezeichnung"), "_neu|Rabatt");
    EXPECT_EQ(Spalte("Zuschlaege", "Fuer"), "Anfahrt|");
    EXPECT_EQ(Spalte("Zuschlaege", "ZuschlagSteuer"), "1|");

    Recht(shell::kRechtZuschlaege, 'R');
    dialogs.Expect("TFZuschlaege", [](QDialog& form) {
        auto& z = static_cast<shell::TFZuschlaege&>(form);
        EXPECT_EQ(z.Controls().DBGrid1->rowCount(), 2);
        EXPECT_TRUE(z.Controls().Bezeichnung->isReadOnly());
        EXPECT_FALSE(z.Controls().SBNeu->isEnabled());
        EXPECT_FALSE(z.Controls().DBNavigator1->isEnabled());
        EXPECT_FALSE(z.Controls().ZuschlagAbsolut->isEnabled());
        // Puts text into the field despite the read-only state; the unchanged column after closing
        // shows that it does not reach the table.
        SetText(form, "Bezeichnung", "geändert");
    });
    shell::Zuschlaege1Click(h_);
    dialogs.Verify();
    EXPECT_EQ(Spalte("Zuschlaege", "Bezeichnung"), "_neu|Rabatt");
}

// Needs no client, as the colour depends on the three arguments alone. An empty result means no
// special colour. With false, a first argument of 1 gives light blue and 0 gives none; with true,
// 3 gives silver and 2 none. A second argument of 0 rules out light blue even for 1.
TEST(SurchargeGrid, RowColours) {
    const QColor hellblau(0xE7, 0xF5, 0xFF), silber(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(shell::ZuschlagZellfarbe(0, 1, false), std::nullopt);
    EXPECT_EQ(shell::ZuschlagZellfarbe(1, 1, false), hellblau);
    EXPECT_EQ(shell::ZuschlagZellfarbe(3, 5, true), silber);
    EXPECT_EQ(shell::ZuschlagZellfarbe(2, 4, true), std::nullopt);
    EXPECT_NE(shell::ZuschlagZellfarbe(1, 0, false), hellblau);
}

// The two text tables behave alike: with "J" a changed text is saved when
// the row is left, the editor loses the focus and the dialog closes; with
// "R" it is discarded.
TEST_F(MasterDialogsTest, TextTablesSaveOrDiscardByRight) {
    // One row holds RTF and the next plain text, so both stored forms pass through the editor. The
    // short names are chosen so that their alphabetical order matches the order in which the
    // script visits them.
    Sql("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage, Text) VALUES "
        "('A 14 Tage', 2, 14, 30, '{\\rtf1\\ansi Zahlbar in 14 Tagen\\par}')");
    Sql("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage, Text) VALUES "
        "('B sofort', 0, 0, 0, 'sofort')");
    Sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Dank', 'Vielen Dank')");
    Sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Gruss', 'Mit freundlichen Grüßen')"_ansi);
    struct Fall {
        const char* form;
        void (*command)(TFormHaupt&);
        int index;
        const char* table;
    };
    // Both forms derive from TTextTabellenDialog, so one script can drive either of them through
    // that base class.
    for (const Fall& f : {Fall{"TFZahlungsbedingungen", shell::Zahlungsbedingungen1Click, 7,
                               "Zahlungsbedingungen"},
                          Fall{"TFTextbausteine", shell::Textbausteine1Click, 6, "Textbausteine"}}) {
        SCOPED_TRACE(f.form);
        // Snapshot taken before the read-only pass; comparing with it afterwards proves that
        // neither typed text was stored.
        const rtl::AnsiString vorher = Texte(f.table);
        Recht(f.index, 'R');
        ScriptedDialogs dialogs;
        dialogs.Expect(f.form, [](QDialog& form) {
            auto& d = static_cast<shell::TTextTabellenDialog&>(form);
            EXPECT_FALSE(d.DarfAendern());
            EXPECT_TRUE(d.Editor().ReadOnly());
            EXPECT_FALSE(testsupport::Child<QPushButton>(form, "SBNeu").isEnabled());
            EXPECT_FALSE(testsupport::Child<QPushButton>(form, "SBloeschen").isEnabled());
            EXPECT_TRUE(testsupport::Child<QLineEdit>(form, "KurzBez").isReadOnly());
            // A change that reaches the text anyway is dropped on leaving the row.
            Tippen(d.Editor(), " X");
            // Going to the next row and back reloads the first text from the table, which makes
            // the loss of " X" visible.
            d.Tabelle.Next();
            d.Tabelle.Prior();
            EXPECT_FALSE(d.Editor().Editor().toPlainText().endsWith(QStringLiteral(" X")));
            // Left in the editor when the dialog closes, so the closing path has to discard it as
            // well.
            Tippen(d.Editor(), " Y");
        });
        f.command(h_);
        dialogs.Verify();
        EXPECT_EQ(Texte(f.table), vorher);

        Recht(f.index, 'J');
        dialogs.Expect(f.form, [](QDialog& form) {
            auto& d = static_cast<shell::TTextTabellenDialog&>(form);
            EXPECT_EQ(form.size(), QSize(689, 452));
            const QStringList menue = d.Editor().InsertionCaptions();
            // The text modules offer one insertion more than the payment terms, but the entry at
            // index 2 is the same in both, and Insertion(2) below relies on that.
            EXPECT_EQ(menue.size(), form.objectName() == QLatin1String("TFTextbausteine") ? 10 : 9);
            EXPECT_EQ(menue.at(2), QStringLiteral("Skontodatum"));
            // First row: saved when scrolling on; second: when the editor
            // loses the focus; the new third: on close.
            Tippen(d.Editor(), " eins");
            testsupport::Child<ui::TDBNavigator>(form, "DBNavigator1").BtnClick(ui::nbNext);
            EXPECT_FALSE(d.Editor().Modified());
            Tippen(d.Editor(), " zwei");
            // The signal is emitted by hand, so the test does not depend on real window focus.
            emit d.Editor().editorFocusLost();
            EXPECT_FALSE(d.Editor().Modified());
            testsupport::Click(form, "SBNeu");
            // The name sorts behind the existing ones in both tables, so the new text is expected
            // last.
            SetText(form, "KurzBez", "Z neu");
            Tippen(d.Editor(), "drei");
            // Insertion works at the editor's own cursor, so this puts the placeholder behind
            // "drei" and gives "drei@Skontodatum@".
            d.Editor().Editor().moveCursor(QTextCursor::End);
            d.Editor().Insertion(2);
            testsupport::SaveScreenshot(form, form.objectName().toStdString() + ".png");
        });
        f.command(h_);
        dialogs.Verify();
        const rtl::AnsiString t = Texte(f.table);
        if (f.index == 7) {
            EXPECT_EQ(t, "Zahlbar in 14 Tagen eins|sofort zwei|drei@Skontodatum@");
        } else {
            EXPECT_EQ(t, "Vielen Dank eins|Mit freundlichen Grüßen zwei|drei@Skontodatum@"_ansi);
        }
    }
}

TEST_F(MasterDialogsTest, DeletingAsksAndTextModuleHandsItsChoiceBack) {
    Sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Dank', '{\\rtf1\\ansi\\b Danke\\par}')");
    Sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Gruss', 'Gruß')"_ansi);
    Sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Weg', 'weg')");
    h_.IstAdmin = true;
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    const std::string frage(rtl::AnsiString("Textaustein wirklich löschen?"_ansi));
    // The answers are used in order: the first click on delete is declined and keeps the row, the
    // second is confirmed. Had the first one deleted too, "Gruss" would be gone as well.
    messages.Expect("Frage", frage, ui::mrNo).Expect("Frage", frage, ui::mrYes);
    dialogs.Expect("TFTextbausteine", [](QDialog& form) {
        auto& d = static_cast<shell::TTextTabellenDialog&>(form);
        d.Tabelle.Last();
        testsupport::Click(form, "SBloeschen");
        testsupport::Click(form, "SBloeschen");
        // Returns to "Dank", because the module handed back is the one on the current row.
        d.Tabelle.First();
        EXPECT_EQ(d.Editor().Editor().toPlainText(), QStringLiteral("Danke"));
        // This click decides the outcome: TextbausteinWaehlen returns true although the script
        // names mrCancel, and the second run below, without the click, returns false.
        testsupport::Click(form, "BBEinfuegen");
    }, ui::mrCancel);
    rtl::AnsiString text;
    ASSERT_TRUE(shell::TextbausteinWaehlen(h_, text));
    messages.Verify();
    EXPECT_EQ(shell::GewaehlterTextbaustein, "Dank");
    EXPECT_EQ(ui::RtfToPlainText(text), "Danke");
    EXPECT_EQ(Spalte("Textbausteine", "KurzBez", "KurzBez"), "Dank|Gruss");

    // Closed without "Einfügen": nothing to insert.
    dialogs.Expect("TFTextbausteine", {}, ui::mrCancel);
    EXPECT_FALSE(shell::TextbausteinWaehlen(h_, text));
}

TEST_F(MasterDialogsTest, TaxRatesReachTheSettingsWhenReadAgainAndCodeZeroIsFixed) {
    h_.IstAdmin = true;
    h_.GlobalsLesen();
    // Stands for an open document: it takes its own copy of the rates, which the last check
    // compares with the old value.
    h_.DokKopf.Steuer = h_.GlobEinst.Satz;
    ScriptedDialogs dialogs;
    dialogs.Expect("TFSteuersaetze", [](QDialog& form) {
        auto& s = static_cast<shell::TFSteuersaetze&>(form);
        EXPECT_TRUE(s.Controls().Bezeichnung0->isReadOnly());
        EXPECT_TRUE(s.Controls().Satz0->isReadOnly());
        EXPECT_FALSE(s.Controls().Satz1->isReadOnly());
        SetText(form, "Satz1", "20");
        SetText(form, "Bezeichnung3", "Landwirtschaft");
        // The rate is typed with a decimal comma. Raw() counts ten-thousandths, so 10,7 becomes
        // 107000 and 20 becomes 200000.
        SetText(form, "Satz3", "10,7");
        testsupport::SaveScreenshot(form, "TFSteuersaetze.png");
    });
    shell::Steuerstze1Click(h_);
    dialogs.Verify();
    // The dialog must leave the rates table closed behind it.
    EXPECT_FALSE(h_.Steuersaetze.Active());
    EXPECT_EQ(h_.GlobEinst.Satz[1].Raw(), 190000) << "settings change only when read";
    // Only this second read carries the stored rates into GlobEinst; until then rate 1 is still
    // 19, raw 190000.
    h_.GlobalsLesen();
    EXPECT_EQ(h_.GlobEinst.Satz[1].Raw(), 200000);
    EXPECT_EQ(h_.GlobEinst.Satz[3].Raw(), 107000);
    EXPECT_EQ(h_.GlobEinst.Bezeichnung[3], "Landwirtschaft");
    EXPECT_EQ(h_.GlobEinst.Satz[0].Raw(), 0);
    EXPECT_EQ(h_.DokKopf.Steuer[1].Raw(), 190000) << "an open document keeps its rates";
}

}  // namespace
