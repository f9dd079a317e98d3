// "Kassenprotokoll": totals by denomination, input errors, emptying a
// group, and the print through the layout preview with the print kind "Z".

#include <QLabel>
#include <QPushButton>

#include "app/accounting/kassen_protokoll.h"
#include "tests/app/accounting/kasse_client.h"
#include "ui_TFKassenprotokoll.h"

namespace {

using accounting::TFKassenprotokoll;

class KassenProtokollTest : public testsupport::KasseClientTest {
protected:
    void SetUp() override {
        KasseClientTest::SetUp();
        shell::RegisterForm("TFPreview", [this] {
            ++vorschau_;
            art_ = h_.DokKopf.DokArt;
        });
    }
    void TearDown() override {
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
    char art_ = ' ';
};

TEST_F(KassenProtokollTest, TotalsByDenominationAndThePrint) {
    struct Fall {
        std::initializer_list<std::pair<int, const char*>> anzahl;
        const char *scheine, *muenzen, *summe;
    };
    const Fall faelle[] = {
        {{{1, "3"}, {2, "2"}, {4, "1"}, {5, "1"}, {9, "1"}, {10, "1"}, {11, "2"}, {15, "1"}},
         "1970,00 €", "1,91 €", "1971,91 €"},
        {{{4, "2"}, {8, "3"}, {15, "7"}}, "100,00 €", "6,07 €", "106,07 €"},
        {{{6, "1,5"}}, "15,00 €", "0,00 €", "15,00 €"},
    };
    for (const Fall& fall : faelle) {
        TFKassenprotokoll& f = Oeffnen();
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
    h_.DokKopf.DokArt = 'R';
    f.Controls().SBDruck->click();
    EXPECT_EQ(vorschau_, 1);
    EXPECT_EQ(art_, 'Z');
    EXPECT_EQ(accounting::Bargeldsummen.Scheine, rtl::Currency::FromInt(1970));
    EXPECT_EQ(accounting::Bargeldsummen.Muenzen, rtl::Currency::Parse("1,91"));
    EXPECT_EQ(accounting::Bargeldsummen.Gesamt, rtl::Currency::Parse("1971,91"));
    EXPECT_EQ(accounting::Bargeldzaehlung[0], "3");
    EXPECT_EQ(accounting::Bargeldzaehlung[14], "1");
    EXPECT_EQ(accounting::Bargeldzaehlung[2], "0");
    f.done(0);
}

TEST_F(KassenProtokollTest, ACountThatDoesNotReadPrintsNothing) {
    TFKassenprotokoll& f = Oeffnen();
    Zaehlen(f, {{1, "2"}, {5, "abc"}, {9, "4"}});
    f.Controls().SBDruck->click();
    EXPECT_EQ(vorschau_, 0);
    EXPECT_EQ(L(f.Controls().LSumme), QStringLiteral("Eingabefehler!"));
    EXPECT_EQ(L(f.Controls().LSumScheine), QString());
    EXPECT_EQ(L(f.Controls().LSumMuenzen), QString());
    EXPECT_EQ(f.focusWidget(), &f.Zaehlfeld(4));

    // "leeren" of the notes: their edits "0", the sum computed again.
    f.Controls().SBLeerEuro->click();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.Zaehlfeld(i).text(), QStringLiteral("0")) << i;
    EXPECT_EQ(f.Zaehlfeld(8).text(), QStringLiteral("4"));
    EXPECT_EQ(L(f.Controls().LSumme), QString::fromUtf8("4,00 €"));
    f.ScheineLeeren();
    EXPECT_EQ(L(f.Controls().LSumScheine), QString());
    f.Controls().SBLeerCent->click();
    EXPECT_EQ(f.Zaehlfeld(8).text(), QStringLiteral("0"));
    EXPECT_EQ(L(f.Controls().LSumme), QString::fromUtf8("0,00 €"));
    f.done(0);
}

}  // namespace
