// The program's date boxes take a date as the user types it and refuse one
// that does not exist, in German.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/date_edit.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;

// A window with the date box and an edit to leave it for; the box has the
// focus as after Tab.
class DatumFenster {
public:
    explicit DatumFenster(QDateTimeEdit* feld) : feld_(feld) {
        auto* layout = new QVBoxLayout(&fenster_);
        layout->addWidget(feld_);
        layout->addWidget(danach_ = new QLineEdit);
        fenster_.show();
        fenster_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&fenster_));
    }
    QDateTimeEdit& Feld() { return *feld_; }
    // Where the user's keys go inside the box.
    QWidget& Tasten() { return *feld_; }
    void Betreten() {
        feld_->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    void Verlassen() {
        danach_->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    // A click into the edit after the box.
    void Klicken() {
        QTest::mouseClick(danach_, Qt::LeftButton);
        QApplication::processEvents();
    }
    QString Text() const { return feld_->findChild<QLineEdit*>()->text(); }

private:
    QWidget fenster_;
    QDateTimeEdit* feld_;
    QLineEdit* danach_ = nullptr;
};

struct TFall {
    const char* name;
    QDate vorher;
    // Empty: the box has a date; else its special text (no date) and the
    // minimum 30.12.1899.
    bool ohneDatum;
    std::function<void(QWidget&)> tippen;
    QDate danach;
    std::string_view meldung;  // the refusal (Windows-1252); empty: none
};

void Tippe(QWidget& w, const char* text) { QTest::keyClicks(&w, QString::fromLatin1(text)); }

TEST(Datumsfeld, NimmtDasGetippteDatumUndWeistEinUnmoeglichesAb) {
    const QDate keinDatum(1899, 12, 30);
    const TFall faelle[] = {
        {"Ein ganzes Datum über das gewählte", QDate(2026, 3, 2), false,
         [](QWidget& w) { Tippe(w, "05.10.2026"); }, QDate(2026, 10, 5), {}},
        {"Eintägige Teile, kurzes Jahr", QDate(2026, 3, 2), false, [](QWidget& w) { Tippe(w, "5.10.26"); },
         QDate(2026, 10, 5), {}},
        {"07 am Anfang des Tages", QDate(2026, 3, 17), false,
         [](QWidget& w) {
             QTest::keyClick(&w, Qt::Key_Home);
             Tippe(w, "07");
         },
         QDate(2026, 3, 7), {}},
        {"Der Monat überschrieben, der Punkt übersprungen", QDate(2026, 3, 17), false,
         [](QWidget& w) {
             QTest::keyClick(&w, Qt::Key_Home);
             Tippe(w, "17.11");
         },
         QDate(2026, 11, 17), {}},
        {"31.02. gibt es nicht", QDate(2026, 3, 2), false, [](QWidget& w) { Tippe(w, "31.02.2026"); },
         QDate(2026, 3, 2), "'31.02.2026' ist kein gültiges Datum."_ansi},
        {"Den 13. Monat gibt es nicht", QDate(2026, 3, 2), false, [](QWidget& w) { Tippe(w, "12.13.2026"); },
         QDate(2026, 3, 2), "'12.13.2026' ist kein gültiges Datum."_ansi},
        {"Buchstaben nimmt das Feld nicht", QDate(2026, 3, 2), false, [](QWidget& w) { Tippe(w, "heute"); },
         QDate(2026, 3, 2), {}},
        {"Ohne Datum: getippt", keinDatum, true, [](QWidget& w) { Tippe(w, "05.10.2026"); }, QDate(2026, 10, 5),
         {}},
        {"Ohne Datum: leer gelassen", keinDatum, true, [](QWidget&) {}, keinDatum, {}},
        {"Geleert: kein Datum", QDate(2026, 3, 2), true, [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Delete); },
         keinDatum, {}},
        {"Pfeil hoch im Monat", QDate(2026, 3, 17), false,
         [](QWidget& w) {
             QTest::keyClick(&w, Qt::Key_Home);
             for (int i = 0; i < 4; ++i) QTest::keyClick(&w, Qt::Key_Right);
             QTest::keyClick(&w, Qt::Key_Up);
         },
         QDate(2026, 4, 17), {}},
    };
    for (const TFall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        testsupport::ScriptedMessages meldungen;
        if (!fall.meldung.empty()) meldungen.Expect("Fehler...", std::string(fall.meldung));
        auto* feld = new ui::TDatumEdit;
        feld->setCalendarPopup(true);
        if (fall.ohneDatum) {
            feld->setMinimumDate(keinDatum);
            feld->setSpecialValueText(QStringLiteral(" "));
        }
        feld->setDate(fall.vorher);
        DatumFenster f(feld);
        f.Betreten();
        fall.tippen(f.Tasten());
        f.Verlassen();
        EXPECT_EQ(feld->date(), fall.danach) << f.Text().toStdString();
        EXPECT_EQ(f.Text(), fall.danach == keinDatum && fall.ohneDatum ? QStringLiteral(" ")
                                                                      : fall.danach.toString(QStringLiteral("dd.MM.yyyy")));
        meldungen.Verify();
    }
}

// Enter on a date that does not exist keeps the box (the form's default
// button would close it with the old date); on a date it goes on, and so
// does Tab.
TEST(Datumsfeld, EnterAufEinemUnmoeglichenDatumBleibtImFeld) {
    testsupport::ScriptedMessages meldungen;
    auto* feld = new ui::TDatumEdit;
    feld->setDate(QDate(2026, 3, 2));
    DatumFenster f(feld);
    f.Betreten();
    Tippe(f.Tasten(), "30.02.2026");
    meldungen.Expect("Fehler...", std::string("'30.02.2026' ist kein gültiges Datum."_ansi));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(feld, &enter);
    EXPECT_TRUE(enter.isAccepted());
    meldungen.Verify();
    EXPECT_TRUE(feld->hasFocus());
    EXPECT_EQ(feld->date(), QDate(2026, 3, 2));
    Tippe(f.Tasten(), "28.02.2026");
    QKeyEvent weiter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(feld, &weiter);
    EXPECT_EQ(feld->date(), QDate(2026, 2, 28));
    // Tab goes on to the next field, not into the month.
    QTest::keyClick(&f.Tasten(), Qt::Key_Tab);
    EXPECT_FALSE(feld->hasFocus());
}

// After the message the refused box keeps the focus, whichever way it was
// left, with its text selected (empty where it had no date): what is typed
// next corrects the date there and goes nowhere else.
TEST(Datumsfeld, EinAbgewiesenesDatumBehaeltDenFokus) {
    const QDate keinDatum(1899, 12, 30);
    struct Weg {
        const char* name;
        bool ohneDatum;
        std::function<void(DatumFenster&)> verlassen;
    };
    const Weg wege[] = {
        {"Tab", false, [](DatumFenster& f) { QTest::keyClick(&f.Tasten(), Qt::Key_Tab); }},
        {"Umschalt+Tab", false, [](DatumFenster& f) { QTest::keyClick(&f.Tasten(), Qt::Key_Backtab); }},
        {"Tab ohne Datum", true, [](DatumFenster& f) { QTest::keyClick(&f.Tasten(), Qt::Key_Tab); }},
        {"Klick ins nächste Feld", false, [](DatumFenster& f) { f.Klicken(); }},
        {"Klick ins nächste Feld ohne Datum", true, [](DatumFenster& f) { f.Klicken(); }},
        {"Fokus ins nächste Feld", false, [](DatumFenster& f) { f.Verlassen(); }},
    };
    for (const Weg& weg : wege) {
        SCOPED_TRACE(weg.name);
        testsupport::ScriptedMessages meldungen;
        auto* feld = new ui::TDatumEdit;
        if (weg.ohneDatum) {
            feld->setMinimumDate(keinDatum);
            feld->setSpecialValueText(QStringLiteral(" "));
            feld->setDate(keinDatum);
        } else {
            feld->setDate(QDate(2026, 3, 2));
        }
        DatumFenster f(feld);
        f.Betreten();
        Tippe(f.Tasten(), "31.02.2026");
        meldungen.Expect("Fehler...", std::string("'31.02.2026' ist kein gültiges Datum."_ansi));
        weg.verlassen(f);
        QApplication::processEvents();
        meldungen.Verify();
        EXPECT_TRUE(feld->hasFocus());
        const QLineEdit& zeile = *feld->findChild<QLineEdit*>();
        if (weg.ohneDatum) {
            EXPECT_EQ(zeile.text(), QString());
        } else {
            EXPECT_EQ(zeile.text(), QStringLiteral("02.03.2026"));
            EXPECT_EQ(zeile.selectedText(), zeile.text());
        }
        // The corrected date lands in the box, and Tab then goes on.
        Tippe(f.Tasten(), "28.02.2026");
        QTest::keyClick(&f.Tasten(), Qt::Key_Tab);
        EXPECT_FALSE(feld->hasFocus());
        EXPECT_EQ(feld->date(), QDate(2026, 2, 28));
        meldungen.Verify();
    }
}

// Pruefen takes a date typed but not yet taken (a save by shortcut leaves
// the box without leaving it) and refuses one that is none, the box then
// focused with its text selected.
TEST(Datumsfeld, PruefenNimmtOderWeistAb) {
    testsupport::ScriptedMessages meldungen;
    auto* feld = new ui::TDatumEdit;
    feld->setDate(QDate(2026, 3, 2));
    DatumFenster f(feld);
    f.Betreten();
    Tippe(f.Tasten(), "5.10.26");
    EXPECT_TRUE(feld->Pruefen());
    EXPECT_EQ(feld->date(), QDate(2026, 10, 5));
    f.Verlassen();
    f.Betreten();
    Tippe(f.Tasten(), "31.02.2026");
    meldungen.Expect("Fehler...", std::string("'31.02.2026' ist kein gültiges Datum."_ansi));
    EXPECT_FALSE(feld->Pruefen());
    meldungen.Verify();
    EXPECT_TRUE(feld->hasFocus());
    EXPECT_EQ(feld->date(), QDate(2026, 10, 5));
    EXPECT_EQ(feld->findChild<QLineEdit*>()->selectedText(), QStringLiteral("05.10.2026"));
    // Nothing typed: nothing to say.
    EXPECT_TRUE(feld->Pruefen());
    meldungen.Verify();
}

TEST(Datumsfeld, DatumUndUhrzeit) {
    testsupport::ScriptedMessages meldungen;
    auto* feld = new ui::TDatumZeitEdit;
    feld->setDateTime(QDateTime(QDate(2012, 7, 20), QTime(7, 38)));
    DatumFenster f(feld);
    f.Betreten();
    Tippe(f.Tasten(), "05.10.2026 14:30");
    f.Verlassen();
    EXPECT_EQ(feld->dateTime(), QDateTime(QDate(2026, 10, 5), QTime(14, 30)));
    f.Betreten();
    QTest::keyClick(&f.Tasten(), Qt::Key_Home);
    Tippe(f.Tasten(), "06 15");
    f.Verlassen();
    EXPECT_EQ(f.Text().toStdString(), "06.10.2026 15:30");
    meldungen.Verify();
}

}  // namespace
