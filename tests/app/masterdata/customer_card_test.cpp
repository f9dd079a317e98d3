// The customer card on a client of four customers: search and filter, new
// customers and their numbers, saving and deleting, surcharge and rights,
// the tabs' loaders and the hand-backs to the main form.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/masterdata/customer_card.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/positions_form.h"
#include "app/shell/masterdata_seam.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "tests/app/masterdata/customer_client.h"
#include "ui_TDatueb.h"
#include "ui_TFPosAnzeigen.h"
#include "ui_TKundenstamm.h"

namespace {

using namespace rtl::literals;
using masterdata::TKundenstamm;
using testsupport::ScriptedDialogs;

class KundenstammTest : public testsupport::KundenClientTest {
protected:
    void TearDown() override {
        if (karte_ != nullptr) karte_->done(0);
        KundenClientTest::TearDown();
    }
    TKundenstamm& K() {
        if (karte_ == nullptr) karte_ = &Karte();
        return *karte_;
    }
    Ui::TKundenstamm& C() { return K().Controls(); }
    void Spalte(const char* spalte) {
        C().ComboBox1->setCurrentText(QString::fromUtf8(spalte));
        K().ComboBox1Change();
    }
    void Suche(const std::string& utf8) { C().Suchbegriff->setText(QString::fromStdString(utf8)); }
    rtl::AnsiString Kunde() { return K().Kunden1.FieldByName("Nummer")->AsString(); }

    TKundenstamm* karte_ = nullptr;
};

TEST_F(KundenstammTest, FilterPatternsPerColumn) {
    struct Fall {
        const char* spalte;
        std::string text;
        rtl::AnsiString filter;
        rtl::AnsiString kunden;
    };
    const Fall faelle[] = {
        {"Ort", "bad ol", "UPPER(Ort) like '%BAD%OL%'", "10001"},
        {"Strasse", "meier str", "UPPER(Strasse) like '%MEIER%STR%'", "10001"},
        {"Strasse", "abc%", "UPPER(Strasse) like '%ABC%'", ""},
        {"Bezeichnung", "äpfel", rtl::AnsiString("UPPER(KurzBez) like '%äPFEL%'"_ansi), "10003"},
        {"Bezeichnung", "o'neill", "UPPER(KurzBez) like '%O''NEILL%'", "10002"},
        {"Ansprechpartner", "müller", rtl::AnsiString("UPPER(ASP) like '%MüLLER%'"_ansi), "10001"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text);
        Spalte(f.spalte);
        C().CBfiltern->setChecked(true);
        K().CBfilternClick();
        Suche(f.text);
        EXPECT_EQ(K().Kunden1.Filter(), f.filter);
        EXPECT_TRUE(K().Kunden1.Filtered());
        EXPECT_EQ(Nummern(K().Kunden1), f.kunden);
        Suche("");
    }
}

TEST_F(KundenstammTest, PositioningOnNumbersAndColumnChoice) {
    Spalte("Nummer");
    Suche("10003");
    EXPECT_EQ(Kunde(), "10003");
    messages_.Expect("Achtung ...", "Nummer darf nur Ziffern enthalten!");
    Suche("10x");
    messages_.Verify();
    EXPECT_EQ(C().Suchbegriff->text(), QString());

    Spalte("Ort");
    EXPECT_TRUE(C().CBfiltern->isChecked());
    Suche("kiel");
    EXPECT_EQ(Nummern(K().Kunden1), "10004");
    Spalte("Nummer");
    EXPECT_FALSE(C().CBfiltern->isChecked());
    EXPECT_EQ(C().Suchbegriff->text(), QString());
    EXPECT_FALSE(K().Kunden1.Filtered());

    Spalte("Ort");
    K().done(0);
    karte_ = nullptr;
    EXPECT_EQ(h_.UserEinst.SortierungKunden, "Bezeichnung");
}

}  // namespace
