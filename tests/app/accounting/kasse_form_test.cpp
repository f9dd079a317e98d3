// "Kassenbuch" driven through its widgets: typing a month, balances, the
// keys, the buttons, the save on leaving and its failures, read access
// only, the month report and the opening balance dialog.

#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/kasse_anfang.h"
#include "app/accounting/kasse_form.h"
#include "app/accounting/kassen_berichte.h"
#include "platform/ui/qt_text.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/app/accounting/kasse_client.h"
#include "ui_TFKasse.h"
#include "ui_TFKasseAnfang.h"

namespace {

using accounting::TFKasse;

// Types, clicks and reads the cash book form as a user would, and checks the table behind it.
// Tippen and ZeileTippen fill the grid through its cell editors, Z and Spalte read it back, and
// Monat reads the stored rows. The form loads a month when the month box changes; leaving an
// edited month by closing, printing or changing the month leads to the save question, whose
// messages must be scripted before the action. An answer of mrYes writes the month, or keeps the
// form on it when a line does not read or the stored rows have changed.
const char* const kAchtung = "Achtung...";
const char* const kFrage = "Daten noch nicht gespeichert.\r\nSoll der aktuelle Monat jetzt gespeichert werden.";
const char* const kFehlgeschlagen = "Speichern fehlgeschlagen!\r\nVorgang wiederholen?";

class KasseFormTest : public testsupport::KasseClientTest {
protected:
    // The form outlives its closing: after done(1) it can be shown again, and references to its
    // grid stay valid. The fixed size gives the screenshots the same measure.
    TFKasse& Oeffnen() {
        TFKasse& f = h_.Formular<TFKasse>();
        f.resize(1140, 560);
        f.show();
        return f;
    }
    static QTableWidget& Grid(TFKasse& f) { return *f.Controls().Positionen; }
    // Months count from 1, the box from 0. Qt signals a new index just when it really changes, so
    // choosing the month already shown loads nothing.
    static void MonatWaehlen(TFKasse& f, int monat) { f.Controls().CBMonat->setCurrentIndex(monat - 1); }
    // Read through the model, because a cell never filled has no QTableWidgetItem and item() would
    // return null; here it gives an empty text.
    static QString Z(TFKasse& f, int r, int c) {
        return Grid(f).model()->index(r, c).data().toString();
    }
    // Column c of every line, joined by "|".
    static QString Spalte(TFKasse& f, int c) {
        // Empty cells keep their place between the bars, so the text also tells the number of
        // lines: "||a|||" is six.
        QStringList out;
        for (int r = 0; r < Grid(f).rowCount(); ++r) out << Z(f, r, c);
        return out.join(QLatin1Char('|'));
    }
    static QLineEdit* Editor(QTableWidget& g) {
        // A closed editor is hidden but may live on until the event loop deletes it, so visibility
        // decides. Null means that no cell is being edited.
        for (QLineEdit* e : g.findChildren<QLineEdit*>()) {
            if (e->isVisible()) return e;
        }
        return nullptr;
    }
    // Key presses with the characters' texts (umlauts too).
    static void Schreiben(QWidget& w, const QString& text) {
        for (const QChar c : text) {
            // QTest::keyClick takes a plain char, which does for ASCII; other characters are sent
            // as a hand-made press and release that carry the text.
            if (c.unicode() < 0x80) {
                QTest::keyClick(&w, c.toLatin1());
            } else {
                QKeyEvent druck(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QKeyEvent los(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(&w, &druck);
                QApplication::sendEvent(&w, &los);
            }
        }
    }
    // Types text into the current cell (F2 opens its editor) and ends with Enter.
    // Without Enter the text is taken when the cursor moves (no
    // recomputation).
    static void Tippen(QTableWidget& g, const QString& text, bool enter = true) {
        QTest::keyClick(&g, Qt::Key_F2);
        QLineEdit* e = Editor(g);
        // A failed ASSERT leaves just this helper; the calling test goes on with the text not
        // typed.
        ASSERT_NE(e, nullptr);
        e->selectAll();
        Schreiben(*e, text);
        if (enter) {
            QTest::keyClick(e, Qt::Key_Return);
        } else {
            // The target is a cell of another line, so the cursor really moves and the table
            // closes the editor, taking its text.
            g.setCurrentCell(g.currentRow() == 0 ? 1 : 0, 0);
        }
    }
    // A double click on the cell as the mouse gives it: press and release,
    // then the double click and its release.
    static void DoppelKlick(QTableWidget& g, int zeile, int spalte) {
        // visualRect gives viewport coordinates, so the events go to the viewport, and the cell
        // must be scrolled into sight.
        const QPoint mitte = g.visualRect(g.model()->index(zeile, spalte)).center();
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, mitte);
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, mitte);
    }
    static void ZeileTippen(QTableWidget& g, const accounting::TKassenTexte& t) {
        // The fields are in the order of the columns. Enter in Tippen moves the cursor on, and
        // from the last column to the first of the next line, so the cursor must start in column 0
        // and a run of lines needs no positioning in between.
        for (const rtl::AnsiString* s : {&t.Tag, &t.BelegNr, &t.Zusatz, &t.Betrag, &t.MwSt, &t.Text}) {
            Tippen(g, ui::ToQt(*s));
        }
    }
};

TEST_F(KasseFormTest, OpeningAnEmptyBookWritesTheOpeningRow) {
    Sql("DELETE FROM Kasse");
    TFKasse& f = Oeffnen();
    EXPECT_EQ(Werte("SELECT $Jahr, $Monat, $Tag, BelegNr, Buchungstext, Betrag FROM Kasse"),
              "0;0;0;0;Anfangsbestand;0");
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Kassenbuch"));
    EXPECT_EQ(f.Controls().EdUeb->text(), QStringLiteral("Mandant: Muster GmbH"));
    EXPECT_EQ(f.Controls().LJahr->text(), QStringLiteral("2026"));
    EXPECT_EQ(f.Controls().CBMonat->currentText(), QStringLiteral("Dezember"));
    EXPECT_TRUE(f.Controls().CBVorschau->isChecked());
    // With the opening row alone the next receipt number is 0, which the new empty line shows.
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("0"));
    f.done(1);
}

TEST_F(KasseFormTest, FebruaryTypedSavedAndReloadedWithItsReport) {
    Buchungstexte("Porto\r\nB\xFCromaterial\r\nAnfahrt\r\n");
    TFKasse& f = Oeffnen();
    EXPECT_EQ(f.Controls().Buchtexte->count(), 3);
    // The list is sorted: Porto was stored first and comes last. The line break at the end of the
    // stored text gives no empty fourth entry.
    EXPECT_EQ(f.Controls().Buchtexte->item(0)->text(), QStringLiteral("Anfahrt"));
    EXPECT_EQ(f.Controls().Buchtexte->item(2)->text(), QStringLiteral("Porto"));
    struct Anfang {
        int monat;
        const char* text;
    };
    // Nothing is booked after December yet, so the three months open with 1000 + 500 - 120 =
    // 1380,00. February comes last because it is typed next.
    for (const Anfang& a : {Anfang{1, "1.380,00"}, Anfang{3, "1.380,00"}, Anfang{2, "1.380,00"}}) {
        MonatWaehlen(f, a.monat);
        EXPECT_EQ(f.Controls().LAnf->text(), QString::fromLatin1(a.text)) << a.monat;
    }
    QTableWidget& g = Grid(f);
    EXPECT_EQ(Z(f, 0, 1), QStringLiteral("7"));
    g.setCurrentCell(0, 0);
    for (const accounting::TKassenTexte& t : testsupport::Februar()) ZeileTippen(g, t);
    // The last Enter appended a line numbered on.
    ASSERT_EQ(g.rowCount(), 7);
    EXPECT_EQ(Z(f, 6, 1), QStringLiteral("12"));
    EXPECT_EQ(Z(f, 2, 3), QStringLiteral("-12,50"));
    EXPECT_EQ(Z(f, 1, 5), QStringLiteral("Büromaterial"));
    // The end balance is the opening one plus the month's movement, 1.380,00 + 591,91; Summe holds
    // the movement alone.
    EXPECT_EQ(f.Controls().LEnd->text(), QStringLiteral("1.971,91"));
    EXPECT_EQ(f.Summe, rtl::Currency::Parse("591,91"));
    EXPECT_EQ(f.Controls().Lgesichert->text(), QStringLiteral("nicht gespeichert"));
    Bild(f, "TFKasse");

    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    f.done(1);
    // The seventh line, appended empty, has no day and is not stored.
    EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
    EXPECT_EQ(Werte("SELECT BelegNrZusatz, Buchungstext, MwSt FROM Kasse WHERE $Jahr = 2026 AND $Monat = 2 AND $Tag = 3 "
                    "ORDER BY BelegNrZusatz"),
              ";B\xFCromaterial;19|a;Porto;0");

    f.show();
    MonatWaehlen(f, 2);
    ASSERT_EQ(g.rowCount(), 6);
    // Loaded amounts and rates are shown with two places, however they were typed: -12,5 as -12,50
    // and 19 as 19,00.
    EXPECT_EQ(Spalte(f, 3), QStringLiteral("850,40|-45,99|-12,50|-100,00|-300,00|200,00"));
    EXPECT_EQ(Spalte(f, 2), QStringLiteral("||a|||"));
    EXPECT_EQ(Z(f, 0, 4), QStringLiteral("19,00"));
    EXPECT_EQ(f.Controls().LEnd->text(), QStringLiteral("1.971,91"));
    EXPECT_EQ(f.Controls().Lgesichert->text(), QStringLiteral("gespeichert"));
    MonatWaehlen(f, 3);
    EXPECT_EQ(f.Controls().LAnf->text(), QStringLiteral("1.971,91"));
    MonatWaehlen(f, 2);

    // The report: running balance from the opening balance, receipts and
    // payments apart. It takes the boxes' texts, as "Drucken" does.
    accounting::TFKassendruck druck(h_.Datenbank, 2026, 2, h_.Mandant, ui::FromQt(f.Controls().LAnf->text()),
                                    ui::FromQt(f.Controls().LEnd->text()), shell::Today());
    druck.Prepare();
    EXPECT_EQ(druck.Title, QStringLiteral("Jurnal"));
    const std::vector<QString> t = testsupport::SeitenTexte(druck);
    // The running balance starts at 1380,00 and is printed without grouping: + 850,40 gives
    // 2230,40, - 45,99 gives 2184,41, - 12,50 gives 2171,91, and so on to 1971,91. The grouped
    // 1.971,91 is the text of the end box, taken over as it is.
    for (const char* s : {"Kassenbuch", "Mandant: Muster GmbH", "Februar - 2026", "Anfangsbestand:", "1.380,00",
                          "850,40", "2230,40", "45,99", "2184,41", "12,50", "2171,91", "2071,91", "1771,91", "200,00",
                          "1971,91", "1.971,91", "Endbestand:", "Seite: 1", "gedruckt am: 13.12.2026", "Stand",
                          "St[%]"}) {
        EXPECT_NE(std::find(t.begin(), t.end(), QString::fromUtf8(s)), t.end()) << s;
    }
    // Receipts and payments stand apart, so a payment is printed without its minus sign.
    EXPECT_EQ(std::find(t.begin(), t.end(), QStringLiteral("-12,50")), t.end());
    EXPECT_EQ(druck.Bestand(), rtl::Currency::Parse("1971,91"));
    testsupport::SeiteSpeichern(druck, "TFKassendruck");

    // CBVorschau is ticked when the form opens, so the button leads to the preview and not to a
    // printer.
    dialogs_.Expect(QStringLiteral("Vorschau"), [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Jurnal"));
    });
    f.Controls().BBDrucken->click();
    dialogs_.Verify();
    f.done(1);
}

// The balance boxes show money as everywhere, the thousands grouped, a
// negative balance too; the month's print takes the boxes' texts and counts
// its running balance on from the opening one.
TEST_F(KasseFormTest, BalancesShowTheirThousandsGroupedAndThePrintReadsThemBack) {
    FebruarSpeichern();
    struct Fall {
        const char* eroeffnung;  // the opening row's Betrag
        int monat;
        const char *anfang, *ende;
    };
    // The balance before February is the opening row plus 380, and the end adds 591,91: -1000
    // gives -620,00 and -28,09. A month without rows ends as it began, as January and March do
    // here.
    for (const Fall& fall : {Fall{"1000", 2, "1.380,00", "1.971,91"}, Fall{"1000", 3, "1.971,91", "1.971,91"},
                             Fall{"-1000", 2, "-620,00", "-28,09"}, Fall{"-5000", 2, "-4.620,00", "-4.028,09"},
                             Fall{"-5000", 1, "-4.620,00", "-4.620,00"}}) {
        SCOPED_TRACE(std::string(fall.eroeffnung) + " " + std::to_string(fall.monat));
        Sql(std::string("UPDATE Kasse SET Betrag = ") + fall.eroeffnung + " WHERE $Jahr = 0");
        TFKasse& f = Oeffnen();
        MonatWaehlen(f, fall.monat);
        EXPECT_EQ(f.Controls().LAnf->text(), QString::fromLatin1(fall.anfang));
        EXPECT_EQ(f.Controls().LEnd->text(), QString::fromLatin1(fall.ende));
        EXPECT_EQ(f.Anfang, rtl::Currency::Parse(fall.anfang));

        accounting::TFKassendruck druck(h_.Datenbank, 2026, fall.monat, h_.Mandant,
                                        ui::FromQt(f.Controls().LAnf->text()), ui::FromQt(f.Controls().LEnd->text()),
                                        shell::Today());
        druck.Prepare();
        // The report gets the balances as texts such as "-4.620,00"; its own balance comes out
        // right just when the dot and the minus sign are read back correctly.
        EXPECT_EQ(druck.Bestand(), rtl::Currency::Parse(fall.ende));
        const std::vector<QString> t = testsupport::SeitenTexte(druck);
        for (const char* s : {fall.anfang, fall.ende}) {
            EXPECT_NE(std::find(t.begin(), t.end(), QString::fromLatin1(s)), t.end()) << s;
        }
        f.done(1);
    }
}

// The captions a header draws that do not fit the room the style gives
// them: "<text>: braucht <n> px, hat <m>". The caption of the column that
// holds the cursor is drawn bold.
class KopfPruefer : public QProxyStyle {
public:
    explicit KopfPruefer(const QString& stil) : QProxyStyle(stil) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The cast gives null for options of another kind, so other controls are drawn without
        // being measured.
        const auto* kopf = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (kopf != nullptr && element == CE_HeaderLabel) {
            QFont schrift = painter->font();
            if (kopf->state & State_On) schrift.setBold(true);
            const int braucht = QFontMetrics(schrift).horizontalAdvance(kopf->text);
            if (braucht > kopf->rect.width()) {
                Abgeschnitten << QStringLiteral("%1: braucht %2 px, hat %3").arg(kopf->text).arg(braucht).arg(
                                     kopf->rect.width());
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Mutable because drawControl is const in QStyle, yet the list has to grow while painting.
    mutable QStringList Abgeschnitten;
};

// Every column's caption is shown whole, also drawn bold while its column
// holds the cursor: its section is as wide as the bold text in the header's
// font and the style's margins, and the header draws it uncut.
TEST_F(KasseFormTest, EveryColumnCaptionIsShownWhole) {
    TFKasse& f = Oeffnen();
    QTableWidget& g = Grid(f);
    QHeaderView& kopf = *g.horizontalHeader();
    QFont fett = kopf.font();
    fett.setBold(true);
    const int rand = kopf.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &kopf);
    // A second style is made from the name, since a QProxyStyle given the style object itself
    // would take ownership of it.
    KopfPruefer pruefer(kopf.style()->name());
    kopf.setStyle(&pruefer);
    ASSERT_EQ(g.columnCount(), 6);
    for (int i = 0; i < g.columnCount(); ++i) {
        const QString text = g.horizontalHeaderItem(i)->text();
        EXPECT_GE(kopf.sectionSize(i), QFontMetrics(fett).horizontalAdvance(text) + 2 * rand) << text.toStdString();
        g.setCurrentCell(0, i);
        // grab paints the header at once, which makes drawControl run while the cursor is in
        // column i.
        kopf.grab();
        if (i == 1) Bild(f, "TFKasse_Belegnummer");
    }
    // setStyle takes no ownership, and pruefer ends with this test while the form lives on, so the
    // header must let go of it first.
    kopf.setStyle(nullptr);
    EXPECT_EQ(pruefer.Abgeschnitten.join(QLatin1Char('\n')).toStdString(), "");
    f.done(1);
}

TEST_F(KasseFormTest, NewMonthNumbersOnFromTheLastReceipt) {
    FebruarSpeichern();
    TFKasse& f = Oeffnen();
    MonatWaehlen(f, 3);
    QTableWidget& g = Grid(f);
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("12"));
    g.setCurrentCell(0, 0);
    Tippen(g, QStringLiteral("1"));
    // Enter and Tab move the cursor alike: five keys lead from column 1 past the last column,
    // where the next line is appended with number 13.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&g, i % 2 ? Qt::Key_Tab : Qt::Key_Return);
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("12|13"));
    EXPECT_EQ(g.currentRow(), 1);
    EXPECT_EQ(g.currentColumn(), 0);
    // The new line comes before the empty last one and gets number 12 again, not the next free
    // one.
    f.Controls().BBNeu->click();
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("12|12|13"));
    // Up on an empty last line takes it away; Down on a filled one appends.
    g.setCurrentCell(2, 0);
    QTest::keyClick(&g, Qt::Key_Up);
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("12|12"));
    g.setCurrentCell(0, 0);
    // From a line that is not the last, Down just moves and appends nothing.
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(g.rowCount(), 2);
    g.setCurrentCell(1, 0);
    Tippen(g, QStringLiteral("2"));
    g.setCurrentCell(1, 0);
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("12|12|13"));
    EXPECT_EQ(g.currentRow(), 2);

    // Saved: the empty last line is dropped.
    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    f.done(1);
    // A receipt number may occur twice in a month. Neither line was given an amount, and both are
    // stored with 0.
    EXPECT_EQ(Monat(2026, 3), "1;12;;0|2;12;;0");
}

// A line that does not read is named with its field before anything is
// written, the cursor on its cell; saving again is not offered. Closing
// keeps the form open with what was typed; printing prints nothing.
TEST_F(KasseFormTest, ALineThatDoesNotReadIsNamedAndNothingIsWritten) {
    FebruarSpeichern();
    struct Fall {
        int zeile, spalte;
        const char *text, *meldung;
    };
    for (const Fall& fall : {Fall{0, 0, "32", "Zeile 1: Tag muss zwischen 1 und 28 liegen"},
                             Fall{2, 1, "2a", "Zeile 3: Belegnummer muss eine Zahl sein"},
                             Fall{1, 3, "12,3x", "Zeile 2: Brutto muss ein Betrag sein (wie 12,50 oder -12,50)"},
                             Fall{4, 1, "K1", "Zeile 5: Belegnummer muss eine Zahl sein"}}) {
        SCOPED_TRACE(fall.text);
        TFKasse& f = Oeffnen();
        MonatWaehlen(f, 2);
        QTableWidget& g = Grid(f);
        g.setCurrentCell(fall.zeile, fall.spalte);
        // Typed without Enter, since Enter on a bad amount is refused on the spot; this way the
        // bad text stays in the grid until the save reads it.
        Tippen(g, QString::fromLatin1(fall.text), false);
        EXPECT_EQ(Z(f, fall.zeile, fall.spalte), QString::fromLatin1(fall.text));
        const std::string meldung = std::string(fall.meldung) + "\r\nDer Monat wurde nicht gespeichert.";

        // Printing: the month is to be loaded again and saved first.
        messages_.Expect(kAchtung, kFrage, ui::mrYes);
        messages_.Expect(kAchtung, meldung);
        f.Controls().BBDrucken->click();
        messages_.Verify();
        // Tippen left the cursor in another line, so it is the failed save that has put it back on
        // the cell.
        EXPECT_EQ(g.currentRow(), fall.zeile);
        EXPECT_EQ(g.currentColumn(), fall.spalte);
        EXPECT_EQ(f.focusWidget(), &g);
        if (fall.zeile == 2) Bild(f, "TFKasse_Zeilenfehler");

        // Closing: the form stays open with the typed text.
        messages_.Expect(kAchtung, kFrage, ui::mrYes);
        messages_.Expect(kAchtung, meldung);
        f.done(1);
        messages_.Verify();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(Z(f, fall.zeile, fall.spalte), QString::fromLatin1(fall.text));
        EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
        EXPECT_FALSE(f.KasseGespeichert);

        // Not saving closes it.
        messages_.Expect(kAchtung, kFrage, ui::mrNo);
        // The answer No drops the edits, and the next round starts from the stored month again.
        f.done(1);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
    }
}

// An amount that does not read is refused where it is typed, naming the
// line and the field; the cell's editor stays on it with the text selected.
// A cell opened by a double click has its text selected too, so typing
// replaces it. One left by the mouse keeps its text through the sums (the
// save names it), never 0,00.
TEST_F(KasseFormTest, AnAmountThatDoesNotReadIsRefusedWhereItIsTyped) {
    FebruarSpeichern();
    TFKasse& f = Oeffnen();
    MonatWaehlen(f, 2);
    QTableWidget& g = Grid(f);
    const std::string meldung = "Zeile 2: Brutto muss ein Betrag sein (wie 12,50 oder -12,50)";
    for (const Qt::Key taste : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(taste);
        DoppelKlick(g, 1, 3);
        QLineEdit* e = Editor(g);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->selectedText(), QStringLiteral("-45,99"));
        Schreiben(*e, QStringLiteral("12,3x"));
        messages_.Expect(kAchtung, meldung);
        QTest::keyClick(e, taste);
        messages_.Verify();
        // Looked up again, because the editor on the cell after the refusal need not be the one
        // that got the key.
        e = Editor(g);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(g.currentRow(), 1);
        EXPECT_EQ(g.currentColumn(), 3);
        EXPECT_EQ(e->text(), QStringLiteral("12,3x"));
        EXPECT_EQ(e->selectedText(), QStringLiteral("12,3x"));
        // Escape drops the typed text, so the second round finds -45,99 again.
        QTest::keyClick(e, Qt::Key_Escape);
        EXPECT_EQ(Z(f, 1, 3), QStringLiteral("-45,99"));
    }
    DoppelKlick(g, 1, 3);
    ASSERT_NE(Editor(g), nullptr);
    Schreiben(*Editor(g), QStringLiteral("12,30"));
    QTest::keyClick(Editor(g), Qt::Key_Return);
    EXPECT_EQ(Z(f, 1, 3), QStringLiteral("12,30"));
    EXPECT_EQ(g.currentColumn(), 4);

    // Left by the mouse, then Enter elsewhere: the sums leave it as typed.
    g.setCurrentCell(2, 3);
    Tippen(g, QStringLiteral("7,7x"), false);
    g.setCurrentCell(3, 5);
    Tippen(g, QStringLiteral("Telefon"));
    EXPECT_EQ(Z(f, 2, 3), QStringLiteral("7,7x"));
    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    messages_.Expect(kAchtung, "Zeile 3: Brutto muss ein Betrag sein (wie 12,50 oder -12,50)\r\nDer Monat wurde nicht "
                               "gespeichert.");
    f.done(1);
    messages_.Verify();
    EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
    messages_.Expect(kAchtung, kFrage, ui::mrNo);
    f.done(1);
}

// A write that fails is rolled back and offered again.
TEST_F(KasseFormTest, AFailedWriteIsOfferedAgain) {
    FebruarSpeichern();
    TFKasse& f = Oeffnen();
    MonatWaehlen(f, 2);
    QTableWidget& g = Grid(f);
    g.setCurrentCell(0, 5);
    Tippen(g, QStringLiteral("Kasse"), false);
    int fehler = 1;
    // The counter lets just the first write fail: 1 > 0 throws and leaves 0, and the repeated
    // write finds 0 > 0 false. Other places do not touch the counter, because && stops before it.
    accounting::KasseHaken = [&fehler](const char* stelle) {
        if (std::string(stelle) == "geloescht" && fehler-- > 0) throw std::runtime_error("Platte voll");
    };
    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    messages_.Expect(kAchtung, kFehlgeschlagen, ui::mrYes);
    f.done(1);
    // The hook is global and refers to the local counter, so it must not outlast the test.
    accounting::KasseHaken = nullptr;
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Werte("SELECT Buchungstext FROM Kasse WHERE $Jahr = 2026 AND $Monat = 2 AND $Tag = 2"), "Kasse");
    // The first attempt has left no rows behind that the second would have doubled.
    EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
}

TEST_F(KasseFormTest, LeavingAnEditedMonthSavesTheLoadedOne) {
    FebruarSpeichern();
    TFKasse& f = Oeffnen();
    MonatWaehlen(f, 2);
    QTableWidget& g = Grid(f);
    g.setCurrentCell(0, 5);
    Tippen(g, QStringLiteral("Tageseinnahmen bar"));
    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    // The box already shows March when the question comes, so the save has to go by the month
    // loaded, or the rows of February would land in March.
    MonatWaehlen(f, 3);
    EXPECT_EQ(Werte("SELECT Buchungstext FROM Kasse WHERE $Jahr = 2026 AND $Monat = 2 AND $Tag = 2"),
              "Tageseinnahmen bar");
    EXPECT_EQ(Monat(2026, 3), "");
    EXPECT_EQ(f.Controls().LAnf->text(), QStringLiteral("1.971,91"));
    EXPECT_EQ(f.GeladenMonat, 3);

    // Another workstation changed the month since it was loaded: nothing
    // is written; the grid shows the month as stored with the line typed
    // here.
    MonatWaehlen(f, 2);
    g.setCurrentCell(5, 3);
    Tippen(g, QStringLiteral("201"));
    // Written past the form, as another workstation would: the month loaded has 850,40 on day 2,
    // the table now 851.
    Sql("UPDATE Kasse SET Betrag = 851 WHERE $Jahr = 2026 AND $Monat = 2 AND $Tag = 2");
    messages_.Expect(kAchtung, kFrage, ui::mrYes);
    messages_.Expect(kAchtung,
                     "Der Monat wurde inzwischen an einem anderen Arbeitsplatz ge\xE4ndert.\r\nBitte den Monat neu laden.");
    f.Controls().UpDown1Runter->click();
    // The step to another year is taken back: the form stays on February 2026, the month with the
    // open edits.
    EXPECT_EQ(f.Controls().LJahr->text(), QStringLiteral("2026"));
    EXPECT_EQ(f.Controls().CBMonat->currentIndex(), 1);
    // Both sides are kept: 851,00 comes from the table, 201,00 from the line typed here. The
    // latter is not stored yet, so the month stays marked unsaved and day 28 still has 200 in the
    // table.
    EXPECT_EQ(Z(f, 0, 3), QStringLiteral("851,00"));
    EXPECT_EQ(Z(f, 5, 3), QStringLiteral("201,00"));
    EXPECT_FALSE(f.KasseGespeichert);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Kasse WHERE $Jahr = 2026 AND $Monat = 2"), "6");
    EXPECT_EQ(Werte("SELECT Betrag FROM Kasse WHERE $Jahr = 2026 AND $Monat = 2 AND $Tag = 28"), "200");
    messages_.Expect(kAchtung, kFrage, ui::mrNo);
    f.done(1);
}

TEST_F(KasseFormTest, ButtonsEditTheGridAndMarkItUnsaved) {
    FebruarSpeichern();
    Buchungstexte("Porto\r\nAnfahrt");
    TFKasse& f = Oeffnen();
    MonatWaehlen(f, 2);
    QTableWidget& g = Grid(f);
    g.setCurrentCell(1, 0);
    messages_.Expect(kAchtung, "Diese Buchung wirklich l\xF6schen?", ui::mrNo);
    f.Controls().BBLoeschen->click();
    EXPECT_EQ(g.rowCount(), 6);
    // The click alone marks the month as unsaved, even when the question is answered with No.
    EXPECT_EQ(f.Controls().Lgesichert->text(), QStringLiteral("nicht gespeichert"));
    EXPECT_EQ(f.Controls().Lgesichert->palette().color(QPalette::WindowText), QColor(Qt::red));
    messages_.Expect(kAchtung, "Diese Buchung wirklich l\xF6schen?", ui::mrYes);
    f.Controls().BBLoeschen->click();
    // The 8 left in the list is the receipt with the addition a. Without the -45,99 the end
    // balance rises to 1.971,91 + 45,99 = 2.017,90.
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("7|8|9|10|11"));
    EXPECT_EQ(f.Controls().LEnd->text(), QStringLiteral("2.017,90"));

    g.setCurrentCell(0, 0);
    f.Controls().BBRunter->click();
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("8|7|9|10|11"));
    // The cursor goes along with the moved line, so BBHoch right after it moves the same line
    // back.
    EXPECT_EQ(g.currentRow(), 1);
    f.Controls().BBHoch->click();
    EXPECT_EQ(Spalte(f, 1), QStringLiteral("7|8|9|10|11"));

    struct Nummer {
        const char* eingabe;
        const char* ergebnis;
    };
    // Numbering starts from the number entered and adds one per line; a text that is no number
    // starts at 1. The dialog proposes the first line's number, 7 at first and 20 in the second
    // round.
    for (const Nummer& n : {Nummer{"20", "20|21|22|23|24"}, Nummer{"x", "1|2|3|4|5"}}) {
        dialogs_.Expect(QStringLiteral("TFStartnummer"), [&](QDialog& d) {
            QLineEdit& e = testsupport::Child<QLineEdit>(d, "Edit1");
            EXPECT_EQ(e.text(), Z(f, 0, 1));
            e.setText(QString::fromLatin1(n.eingabe));
        });
        f.Controls().BBNummerieren->click();
        EXPECT_EQ(Spalte(f, 1), QString::fromLatin1(n.ergebnis));
    }

    // Booking texts: insert needs a marked entry; remember adds the line's.
    QListWidget& liste = *f.Controls().Buchtexte;
    liste.clearSelection();
    messages_.Expect("Hinweis ...", "Bitte einen Eintrag markieren!");
    f.Controls().SBBuchtextEinf->click();
    // The list is sorted, so entry 1 is Porto although it was stored first.
    liste.setCurrentRow(1);
    g.setCurrentCell(2, 0);
    f.Controls().SBBuchtextEinf->click();
    EXPECT_EQ(Z(f, 2, 5), QStringLiteral("Porto"));
    g.setCurrentCell(0, 0);
    f.Controls().SBBuchtextMerken->click();
    EXPECT_EQ(liste.count(), 3);
    EXPECT_EQ(liste.item(2)->text(), QStringLiteral("Tageseinnahmen"));
    liste.setCurrentRow(0);
    // SBMerken takes the marked entry, here Anfahrt, out of the list.
    f.Controls().SBMerken->click();
    EXPECT_EQ(liste.count(), 2);
    messages_.Expect(kAchtung, kFrage, ui::mrNo);
    f.done(1);
    // The booking texts are stored although the month is not: the answer No concerns the month's
    // rows alone.
    EXPECT_EQ(Werte("SELECT Buchungstexte FROM Globals"), "Porto\r\nTageseinnahmen\r\n");
    EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
}

TEST_F(KasseFormTest, ReadAccessOnlyNeverEditsOrSaves) {
    FebruarSpeichern();
    h_.IstAdmin = false;
    h_.Rechte = rtl::AnsiString(80, 'R');
    TFKasse& f = Oeffnen();
    MonatWaehlen(f, 2);
    QTableWidget& g = Grid(f);
    g.setCurrentCell(0, 3);
    QTest::keyClick(&g, Qt::Key_F2);
    // Typing on a cell would open its editor as well if the grid could be edited, so both ways in
    // are tried.
    QTest::keyClicks(&g, QStringLiteral("99"));
    EXPECT_EQ(Editor(g), nullptr);
    EXPECT_EQ(Z(f, 0, 3), QStringLiteral("850,40"));
    g.setCurrentCell(5, 0);
    // With write access, Down on a filled last line appends one; here the six lines stay.
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(g.rowCount(), 6);
    for (QPushButton* b : {f.Controls().BBNeu, f.Controls().BBLoeschen, f.Controls().BBAnfangsbestand,
                           f.Controls().BBNummerieren, f.Controls().SBMerken}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_TRUE(f.Controls().BBDrucken->isEnabled());
    // Nothing counts as changed, so closing asks no question and no message is scripted for it.
    EXPECT_TRUE(f.KasseGespeichert);
    f.done(1);
    EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
}

TEST_F(KasseFormTest, OpeningBalanceDialogAndTheMenuCommands) {
    // The menu commands below open forms by name, so the forms have to be registered first.
    accounting::BuchhaltungsformulareAnmelden(h_);
    dialogs_.Expect(QStringLiteral("TFKasse"), [this](QDialog& d) {
        auto& f = static_cast<TFKasse&>(d);
        EXPECT_EQ(f.Controls().LAnf->text(), QStringLiteral("1.380,00"));
        // This script is added while the cash book is open, since the second dialog opens inside
        // the first one.
        dialogs_.Expect(QStringLiteral("TFKasseAnfang"), [this](QDialog& a) {
            auto& anfang = static_cast<accounting::TFKasseAnfang&>(a);
            EXPECT_EQ(a.windowTitle(), QStringLiteral("Kasse"));
            QLineEdit& e = *anfang.Controls().DBEdit1;
            EXPECT_EQ(e.text(), QStringLiteral("1.000,00"));
            Bild(a, "TFKasseAnfang");
            e.setText(QStringLiteral("abc"));
            messages_.Expect("Fehler...", "Anfangsbestand: 'abc' ist keine Zahl.");
            anfang.Controls().BitBtn1->click();
            EXPECT_TRUE(a.isVisible());
            // Two dots without a comma do not read, while 1.100,5 is 1100,50. The dialog stays
            // open after a refusal, so the next try goes into the same field.
            e.setText(QStringLiteral("1.100.5"));
            messages_.Expect("Fehler...", "Anfangsbestand: '1.100.5' ist keine Zahl.");
            anfang.Controls().BitBtn1->click();
            e.setText(QStringLiteral("1.100,5"));
            anfang.Controls().BitBtn1->click();
        });
        f.Controls().BBAnfangsbestand->click();
        // The dialog writes to the table and leaves the open form as it is; the box changes when
        // BBAktualisieren loads again: 1100,50 + 500 - 120 = 1480,50.
        EXPECT_EQ(f.Controls().LAnf->text(), QStringLiteral("1.380,00"));
        f.Controls().BBAktualisieren->click();
        EXPECT_EQ(f.Controls().LAnf->text(), QStringLiteral("1.480,50"));
    });
    EXPECT_TRUE(h_.Kommando("Kassenbuch1"));
    dialogs_.Verify();
    EXPECT_EQ(Werte("SELECT Betrag FROM Kasse WHERE $Jahr = 0"), "1100,5");

    dialogs_.Expect(QStringLiteral("TFKassenprotokoll"));
    // Set to another letter first, so that the Z afterwards can be put down to the command.
    h_.DokKopf.DokArt = 'R';
    EXPECT_TRUE(h_.Kommando("Kassenzhlung1"));
    EXPECT_EQ(h_.DokKopf.DokArt, 'Z');
    dialogs_.Expect(QStringLiteral("TFKassenumsatzStart"));
    EXPECT_TRUE(h_.Kommando("Kassenumsatz1"));
}

}  // namespace
