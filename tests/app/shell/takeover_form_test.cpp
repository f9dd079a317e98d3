// The take-over question of a conversion or copy: the customer it names,
// another customer chosen or not, and the boxes kept however it closes.

#include "app/shell/takeover_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <deque>

#include "platform/rtl/ansi_literal.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using shell::TFVorEndUeb;

// The tests drive the real dialog through its widgets and compare what it shows with its public
// fields, which are how a caller passes values in and reads the choice back. Showing the form
// copies the fields into the widgets, so fields are set before show() and boxes ticked after it.
// The customer picker is replaced by a callback.
QString Kunde(const TFVorEndUeb& form) { return testsupport::Child<QLabel>(form, "LKunde").text(); }

TEST(TakeoverFormTest, NamesTheCustomerAndACancelledChoiceKeepsIt) {
    QWidget haupt;
    // The parent is declared first so that the form is destroyed before it; a parent going first
    // would delete a child that lives on the stack.
    TFVorEndUeb form(&haupt);
    // The picker's answers in turn: a customer, then cancelled.
    std::deque<bool> antworten = {true, false};
    // Returns whether a customer was chosen and writes the name only then; a cancelled choice
    // leaves kurzbez alone.
    form.KundeWaehlen = [&antworten](rtl::AnsiString& kurzbez) {
        const bool gewaehlt = antworten.front();
        antworten.pop_front();
        if (gewaehlt) kurzbez = "Schäfer & Co"_ansi;
        return gewaehlt;
    };
    form.Kunde = "Müller"_ansi;
    // Set to true on purpose, to show that opening the dialog clears a flag left from an earlier
    // use.
    form.KundeGewechselt = true;
    form.show();
    EXPECT_EQ(Kunde(form), QString::fromUtf8("Müller"));
    EXPECT_FALSE(form.KundeGewechselt);

    testsupport::Click(form, "BKunde");
    EXPECT_TRUE(form.KundeGewechselt);
    EXPECT_EQ(Kunde(form), QString::fromUtf8("Schäfer & Co"));
    // The cancelled second choice brings back the customer the dialog was opened with, not the one
    // picked a click before.
    testsupport::Click(form, "BKunde");
    EXPECT_FALSE(form.KundeGewechselt);
    EXPECT_EQ(Kunde(form), QString::fromUtf8("Müller"));
}

// One form serves all cases, as choices are kept between showings. The ticks differ from case to
// case, so a value left from the case before cannot pass for the new one.
TEST(TakeoverFormTest, TheBoxesAreTheChoiceHoweverTheDialogCloses) {
    QWidget haupt;
    TFVorEndUeb form(&haupt);
    struct Fall {
        const char* wie;
        bool vortext, endtext;
        std::function<void(TFVorEndUeb&)> schliessen;
    };
    const Fall faelle[] = {
        {"OK", true, false, [](TFVorEndUeb& f) { testsupport::Click(f, "BOK"); }},
        {"Esc", false, true, [](TFVorEndUeb& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        {"window", true, true, [](TFVorEndUeb& f) { f.close(); }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.wie);
        form.show();
        testsupport::Child<QCheckBox>(form, "CBVortext").setChecked(f.vortext);
        testsupport::Child<QCheckBox>(form, "CBEndtext").setChecked(f.endtext);
        f.schliessen(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.VortextUebernehmen, f.vortext);
        EXPECT_EQ(form.EndtextUebernehmen, f.endtext);
        // The next showing starts from the kept choice.
        form.show();
        EXPECT_EQ(testsupport::Child<QCheckBox>(form, "CBVortext").isChecked(), f.vortext);
        EXPECT_EQ(testsupport::Child<QCheckBox>(form, "CBEndtext").isChecked(), f.endtext);
        // The form must be hidden again, since show() on a visible form would not be a new showing
        // for the next case.
        form.hide();
    }
}

}  // namespace
