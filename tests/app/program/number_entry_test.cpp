// A number typed the German way means what it says, in every field of the
// whole program that takes a quantity or an amount: one table of typed
// texts, each typed key by key into the real fields (quantity and price on
// the page and in the grid, the article's VK1, a payment in OP-Verwaltung,
// the cash book's amount) and the field left or booked. "." groups
// thousands where it groups, else it is the keypad's decimal comma; any
// other text is refused by the field's name, keeps the field with the text
// selected and stores nothing.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <string>

#include "app/accounting/kasse_form.h"
#include "app/accounting/op_verwaltung.h"
#include "app/masterdata/article_card.h"
#include "app/shell/clock.h"
#include "app/shell/new_position_form.h"
#include "app/shell/position_grid_view.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/qt_text.h"
#include "tests/app/program/program_start.h"
#include "tests/support/ui/recording_printer.h"
#include "ui_TFArtikelstamm.h"
#include "ui_TFKasse.h"
#include "ui_TFOPVerw.h"
#include "ui_TFormHaupt.h"

namespace {

using rtl::Currency;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::SetText;

// A typed text and the number it is (nullptr: refused). The refused come
// first: each field ends on a number it took.
struct Eingabe {
    const char* getippt;
    const char* wert;
};
constexpr Eingabe kEingaben[] = {
    {"1.2.3", nullptr}, {"1,234.50", nullptr},  {"1.23,5", nullptr}, {"12a", nullptr},
    {"1.000", "1000"},  {"1.234,50", "1234,5"}, {"2,5", "2,5"},      {"12,50", "12,5"},
    {"12.50", "12,5"},  {"1.5", "1,5"},
};

// One field: typing a text into it and leaving it (or booking it), the
// number the program holds for it then, the message that refuses a text
// and the edit that keeps it; where the field keeps a refused text as
// typed (a grid cell), what else must stay as it was.
struct Feld {
    std::string name;
    std::function<void(const char* text, bool genommen)> tippen;
    std::function<Currency()> wert;
    std::function<std::pair<std::string, std::string>(const std::string& text)> meldung;
    std::function<QLineEdit*()> edit;
    std::function<std::string()> stand = {};
};

void Tippen(QLineEdit& edit, const char* text) {
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, QString::fromLatin1(text));
}

Currency Zahl(const std::string& text) {
    Currency c;
    EXPECT_TRUE(rtl::ReadTypedAmount(text, c)) << text;
    return c;
}

class NumberEntry : public programtest::ProgrammTest {
protected:
    // Every text of the table into the field.
    void Durchgehen(const Feld& f) {
        for (const Eingabe& e : kEingaben) {
            SCOPED_TRACE(f.name + " <- " + e.getippt);
            const auto stand = [&f] { return f.stand ? f.stand() : f.wert().ToString(); };
            const std::string vorher = stand();
            if (e.wert != nullptr) {
                f.tippen(e.getippt, true);
                meldungen_.Verify();
                EXPECT_EQ(f.wert(), Zahl(e.wert));
                continue;
            }
            const auto [titel, text] = f.meldung(e.getippt);
            meldungen_.Expect(titel, text);
            f.tippen(e.getippt, false);
            meldungen_.Verify();
            EXPECT_EQ(stand(), vorher) << "nothing stored";
            QLineEdit* edit = f.edit();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text().toStdString(), e.getippt) << "no key lost";
            EXPECT_EQ(edit->selectedText().toStdString(), e.getippt);
            EXPECT_EQ(edit->window()->focusWidget(), edit);
        }
    }
    static std::pair<std::string, std::string> Fehler(const std::string& name,
                                                      const std::string& text) {
        return {"Fehler...", name + ": '" + text + "' ist keine Zahl."};
    }

    testsupport::ScriptedMessages meldungen_;
};

TEST_F(NumberEntry, EveryFieldOfAQuantityOrAnAmountReadsTheTextAsWrittenOrRefusesIt) {
    shell::SetToday(rtl::EncodeDate(2026, 3, 2));
    shell::TFormHaupt& h = Starten("Admin", "", {}, {"TFNotizen"});
    Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10001, 'Berg', 'Anna Berg', "
        "'Musterstadt')");
    Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, VK, UST) VALUES ('4711', 'Eichenbrett', "
        "'Stk', 24.9, 1)");

    // The article's VK1, then the card closed: the last number stored.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFArtikelstamm", [this](QDialog& d) {
            auto& k = static_cast<masterdata::TFArtikelstamm&>(d);
            QLineEdit& vk = *k.Controls().VK;
            Durchgehen({"VK1",
                        [&](const char* text, bool) {
                            Tippen(vk, text);
                            QTest::keyClick(&vk, Qt::Key_Tab);
                        },
                        [&] { return k.TmpTbl.FieldByName("VK")->AsCurrency(); },
                        [](const std::string& text) { return Fehler("VK1", text); },
                        [&] { return &vk; }});
            Tippen(vk, "1.845,00");
            QTest::keyClick(&vk, Qt::Key_Tab);
            EXPECT_EQ(vk.text().toStdString(), "1.845,00");
            Click(*k.Controls().BBSchliessen);
        });
        QAction* artikel = h.findChild<QAction*>(QStringLiteral("Artikel1"));
        ASSERT_NE(artikel, nullptr);
        artikel->trigger();
        dialoge.Verify();
    }
    EXPECT_EQ(Wert("SELECT VK FROM Artikel"), "1845");

    // An invoice of the article, on its page: quantity and unit price.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFKundenauswahl", [](QDialog& f) {
            SetText(f, "Suchbegriff", "Berg");
            Click(f, "BitBtn1");
        });
        dialoge.Expect("TFNeuePosition", [](QDialog& f) {
            Click(f, "RBMaterial");
            SetText(f, "EdSuche", "eichen");
            Click(f, "BOK");
        });
        h.findChild<QAction*>(QStringLiteral("NeueRechnung1"))->trigger();
        dialoge.Verify();
    }
    ASSERT_TRUE(h.Bearbeitung);
    ASSERT_TRUE(h.Controls().PPosition->isVisible());
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    const shell::TPositionGrid& g = h.Dokument.Positionen;
    const auto seitenfeld = [&h](const char* name) {
        return h.Controls().PPosition->findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    const auto aufDerSeite = [&](const char* feld, int spalte, const char* name) {
        return Feld{std::string(name) + " auf der Seite",
                    [=](const char* text, bool) {
                        QLineEdit* e = seitenfeld(feld);
                        ASSERT_NE(e, nullptr);
                        Tippen(*e, text);
                        QTest::keyClick(e, Qt::Key_Tab);
                    },
                    [&g, spalte] { return Zahl(g.Cell(spalte, 0)); },
                    [name](const std::string& text) { return Fehler(name, text); },
                    [=] { return seitenfeld(feld); }};
    };
    Durchgehen(aufDerSeite("PEMenge", shell::kSpMenge, "Menge"));
    Durchgehen(aufDerSeite("PEEinzelpreis", shell::kSpEPreis, "Einzelpreis"));
    // The row takes them, and the page shows money grouped.
    Tippen(*seitenfeld("PEMenge"), "1.000");
    QTest::keyClick(seitenfeld("PEMenge"), Qt::Key_Tab);
    Tippen(*seitenfeld("PEEinzelpreis"), "1.062,50");
    QTest::keyClick(seitenfeld("PEEinzelpreis"), Qt::Key_Tab);
    EXPECT_EQ(g.Cell(shell::kSpMenge, 0), "1000,00");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 0), "1062500,00");
    EXPECT_EQ(seitenfeld("PEEinzelpreis")->text().toStdString(), "1.062,50");
    EXPECT_TRUE(testsupport::PageTexts(h.Druckseiten, 0)
                    .join(u' ')
                    .contains(QStringLiteral("1.062.500,00")));
    meldungen_.Verify();

    // The same in the grid ("Schnellerf.").
    Click(*h.findChild<QToolButton*>(QStringLiteral("SBVorschSchliessen")));
    shell::TPositionenAnsicht& grid = h.Positionen();
    ASSERT_TRUE(grid.isVisible());
    const auto zelle = [&grid] {
        return qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
    };
    const auto imGrid = [&](int spalte, const char* name) {
        return Feld{
            std::string(name) + " im Grid",
            [&grid, zelle, spalte](const char* text, bool) {
                grid.Gehe(0, spalte);
                QLineEdit* e = zelle();
                ASSERT_NE(e, nullptr);
                Tippen(*e, text);
                QTest::keyClick(e, Qt::Key_Tab);
            },
            [&g, spalte] { return Zahl(g.Cell(spalte, 0)); },
            [name](const std::string& text) { return Fehler(name, text); }, zelle,
            // The cell keeps the text as typed; the row is not computed.
            [&h, &g] { return g.Cell(shell::kSpGPreis, 0) + "|" + h.Editor.Fuss.FussGesamt; }};
    };
    Durchgehen(imGrid(shell::kSpMenge, "Menge"));
    Durchgehen(imGrid(shell::kSpEPreis, "Einzelpreis"));
    grid.Gehe(0, shell::kSpMenge);
    ASSERT_NE(zelle(), nullptr);
    Tippen(*zelle(), "1.000");
    QTest::keyClick(zelle(), Qt::Key_Tab);
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 0), "1500,00") << "1.000 x 1,50";
    meldungen_.Expect(
        "Achtung...",
        "Die Bearbeitung ohne speichern beenden?\r\n\r\n\xC4nderungen gehen verloren!", ui::mrYes);
    Click(*h.findChild<QToolButton*>(QStringLiteral("ReAbbruch")));
    meldungen_.Verify();
    ASSERT_FALSE(h.Bearbeitung);

    // A payment in OP-Verwaltung, booked: the journal's last amount.
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, GesBrutto, Offen) VALUES "
        "(1041, 'R', '10001', 'Berg', 5000, 5000)");
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFOPVerw", [this](QDialog& d) {
            auto& v = static_cast<accounting::TFOPVerw&>(d);
            QLineEdit& zahl = *v.Controls().Zahlbetrag;
            Durchgehen({"Zahlbetrag",
                        [&](const char* text, bool genommen) {
                            Tippen(zahl, text);
                            if (genommen) {
                                meldungen_.ExpectStart("Achtung...", "Es verbleibt ein offener Betrag",
                                                       ui::mrYes);
                            }
                            Click(*v.Controls().SBBuchen);
                        },
                        [this] {
                            const std::string alle = Wert("SELECT BetragBrutto FROM Journal");
                            return alle.empty() ? Currency()
                                                : Zahl(alle.substr(alle.rfind('|') + 1));
                        },
                        [](const std::string& text) {
                            return std::pair<std::string, std::string>(
                                "Achtung!!!",
                                "Eingabe fehlerhaft\r\nZahlbetrag: '" + text + "' ist keine Zahl.");
                        },
                        [&] { return &zahl; }});
            // Read when left, the payment shows as money and the preview follows.
            Tippen(zahl, "2.000,00");
            QTest::keyClick(&zahl, Qt::Key_Tab);
            EXPECT_EQ(zahl.text().toStdString(), "2.000,00");
            EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("LBez"))->text().toStdString(),
                      "4.263,50 \xE2\x82\xAC");
        });
        ASSERT_TRUE(h.Kommando("OPVerwaltung"));
        dialoge.Verify();
    }
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Journal"), "6");
    EXPECT_EQ(Wert("SELECT BezahltBrutto, Offen FROM Dokumente WHERE Nummer = 1041"),
              "2263,5;2736,5");

    // The cash book's amount, read when the cell is left.
    {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFKasse", [this](QDialog& d) {
            auto& k = static_cast<accounting::TFKasse&>(d);
            QTableWidget& zellen = *k.Controls().Positionen;
            const auto editor = [&zellen] {
                const QModelIndex zelle = zellen.model()->index(0, 3);
                return qobject_cast<QLineEdit*>(zellen.indexWidget(zelle));
            };
            Durchgehen(
                {"Kassenbuch",
                 [&](const char* text, bool) {
                     zellen.setCurrentCell(0, 3);
                     if (editor() == nullptr) zellen.edit(zellen.currentIndex());
                     ASSERT_NE(editor(), nullptr);
                     Tippen(*editor(), text);
                     QTest::keyClick(editor(), Qt::Key_Tab);
                 },
                 [&zellen] {
                     Currency c;
                     rtl::ReadTypedAmount(
                         ui::FromQt(zellen.item(0, 3) ? zellen.item(0, 3)->text() : QString()), c);
                     return c;
                 },
                 [](const std::string&) {
                     return std::pair<std::string, std::string>(
                         "Achtung...",
                         "Zeile 1: Brutto muss ein Betrag sein (wie 12,50 oder -12,50)");
                 },
                 editor});
            meldungen_.Expect("Achtung...",
                              "Daten noch nicht gespeichert.\r\nSoll der aktuelle Monat jetzt "
                              "gespeichert werden.",
                              ui::mrNo);
        });
        ASSERT_TRUE(h.Kommando("Kassenbuch1"));
        dialoge.Verify();
    }
    meldungen_.Verify();
}

}  // namespace
