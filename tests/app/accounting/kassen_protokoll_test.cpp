// "Kassenprotokoll": totals by denomination, input errors, emptying a
// group, and the print through the layout preview with the print kind "Z".

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/accounting/kassen_protokoll.h"
#include "app/print/layout_model.h"
#include "app/print/placeholders.h"
#include "app/print/render_state.h"
#include "platform/ui/qt_text.h"
#include "tests/app/accounting/kasse_client.h"
#include "ui_TFKassenprotokoll.h"

namespace {

using accounting::TFKassenprotokoll;

class KassenProtokollTest : public testsupport::KasseClientTest {
protected:
    void SetUp() override {
        KasseClientTest::SetUp();
        // The preview's own seam: the counts from the edits of the main
        // form's child "TFKassenprotokoll", the totals from the main form;
        // what the layout's head fields then print.
        shell::RegisterForm("TFPreview", [this] {
            ++vorschau_;
            print::TVorschauWerte werte;
            auto* form = h_.findChild<QWidget*>(QStringLiteral("TFKassenprotokoll"));
            ASSERT_NE(form, nullptr);
            for (int i = 0; i < print::kStueckelungen; ++i) {
                // The edits are numbered from 1 and the array from 0, so Edit1 (500 €) fills
                // Anzahl[0].
                werte.Anzahl[static_cast<size_t>(i)] =
                    ui::FromQt(form->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1))->text());
            }
            werte.Bargeldsummen = h_.Bargeldsummen;
            print::TPlatzhalterDaten d;
            d.DokArt = h_.DokKopf.DokArt;
            // The data holds a pointer to the local werte, so the text has to be built before this
            // lambda returns.
            d.Vorschau = &werte;
            print::TRenderZustand z;
            z.AktBereich = rtl::AnsiString(print::kKopf1);
            // The bars keep an empty placeholder visible: a count of 0 for the 10 € note prints as
            // nothing between two bars.
            gedruckt_ = print::TextfeldErsetzen("@Euro500@|@Euro500ges@|@Euro10@|@Cent1ges@|@EuroGes@|@CentGes@|@Gesamt@",
                                                d, z);
        });
    }
    void TearDown() override {
        // The registered lambda captures this, so it must be gone before the fixture is destroyed.
        shell::RegisterForm("TFPreview", nullptr);
        KasseClientTest::TearDown();
    }
    TFKassenprotokoll& Oeffnen() {
        TFKassenprotokoll& f = h_.Formular<TFKassenprotokoll>();
        f.show();
        return f;
    }
    // Counts by edit (1 = 500 €, 15 = 1 ct); the others stay "0".
    static void Zaehlen(TFKassenprotokoll& f, std::initializer_list<std::pair<int, const char*>> anzahl) {
        for (const auto& [edit, text] : anzahl) f.Zaehlfeld(edit - 1).setText(QString::fromUtf8(text));
    }
    static QString L(QLabel* l) { return l->text(); }

    int vorschau_ = 0;
    rtl::AnsiString gedruckt_;
};

TEST_F(KassenProtokollTest, TotalsByDenominationAndThePrint) {
    struct Fall {
        std::initializer_list<std::pair<int, const char*>> anzahl;
        const char *scheine, *muenzen, *summe;
    };
    // First case: 3 × 500 + 2 × 200 + 50 + 20 = 1970 in notes and 1 + 0,50 + 2 × 0,20 + 0,01 =
    // 1,91 in coins. The third shows that a fractional count is accepted: 1,5 × 10 € = 15.
    const Fall faelle[] = {
        {{{1, "3"}, {2, "2"}, {4, "1"}, {5, "1"}, {9, "1"}, {10, "1"}, {11, "2"}, {15, "1"}},
         "1970,00 €", "1,91 €", "1971,91 €"},
        {{{4, "2"}, {8, "3"}, {15, "7"}}, "100,00 €", "6,07 €", "106,07 €"},
        {{{6, "1,5"}}, "15,00 €", "0,00 €", "15,00 €"},
    };
    for (const Fall& fall : faelle) {
        TFKassenprotokoll& f = Oeffnen();
        // A reopened form has to start at zero. Zaehlen sets just the edits it is given, so counts
        // left from the case before would spoil the next sum.
        EXPECT_EQ(L(f.Controls().LSumme), QString::fromUtf8("0,00 €"));
        Zaehlen(f, fall.anzahl);
        f.Controls().SBSumme->click();
        EXPECT_EQ(L(f.Controls().LSumScheine), QString::fromUtf8(fall.scheine));
        EXPECT_EQ(L(f.Controls().LSumMuenzen), QString::fromUtf8(fall.muenzen));
        EXPECT_EQ(L(f.Controls().LSumme), QString::fromUtf8(fall.summe));
        f.done(0);
    }

    TFKassenprotokoll& f = Oeffnen();
    Zaehlen(f, faelle[0].anzahl);
    f.Controls().SBSumme->click();
    testsupport::KasseClientTest::Bild(f, "TFKassenprotokoll");
    // Set to another kind first, so that the 'Z' checked below can come only from the print click.
    h_.DokKopf.DokArt = 'R';
    f.Controls().SBDruck->click();
    EXPECT_EQ(vorschau_, 1);
    EXPECT_EQ(h_.DokKopf.DokArt, 'Z');
    // Money with its thousands grouped, as everywhere.
    EXPECT_EQ(gedruckt_, "3|1.500,00 \x80||0,01 \x80|1.970,00 \x80|1,91 \x80|1.971,91 \x80");
    f.done(0);
}

TEST_F(KassenProtokollTest, ACountThatDoesNotReadPrintsNothing) {
    TFKassenprotokoll& f = Oeffnen();
    Zaehlen(f, {{1, "2"}, {5, "abc"}, {9, "4"}});
    f.Controls().SBDruck->click();
    EXPECT_EQ(vorschau_, 0);
    // One unreadable count blanks both subtotals instead of leaving partial sums, and the focus
    // goes to the edit at fault, index 4 for Edit5.
    EXPECT_EQ(L(f.Controls().LSumme), QStringLiteral("Eingabefehler!"));
    EXPECT_EQ(L(f.Controls().LSumScheine), QString());
    EXPECT_EQ(L(f.Controls().LSumMuenzen), QString());
    EXPECT_EQ(f.focusWidget(), &f.Zaehlfeld(4));

    // "leeren" of the notes: their edits "0", the sum computed again.
    f.Controls().SBLeerEuro->click();
    // Indexes 0 to 6 are the notes from 500 € to 5 €. Clearing them also removes "abc", so the sum
    // can be computed again: 4 × 1 € = 4,00 €.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.Zaehlfeld(i).text(), QStringLiteral("0")) << i;
    EXPECT_EQ(f.Zaehlfeld(8).text(), QStringLiteral("4"));
    EXPECT_EQ(L(f.Controls().LSumme), QString::fromUtf8("4,00 €"));
    // Called directly, without the button, this leaves the notes subtotal blank and not at 0,00 €.
    f.ScheineLeeren();
    EXPECT_EQ(L(f.Controls().LSumScheine), QString());
    f.Controls().SBLeerCent->click();
    EXPECT_EQ(f.Zaehlfeld(8).text(), QStringLiteral("0"));
    EXPECT_EQ(L(f.Controls().LSumme), QString::fromUtf8("0,00 €"));
    f.done(0);
}

}  // namespace
