#pragma once
// A main form connected to a fresh client "Muster GmbH" whose cash book
// holds the opening row (1.000,00) and December 2025 (day 30 receipt 5
// +500,00, day 31 receipt 6 -120,00); January 2026 is empty. Today is
// 13.12.2026; an administrator is logged in; messages and forms are
// scripted. February 2026 (six lines, worked by hand) is what the tests
// type or store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <string>
#include <vector>

#include "app/accounting/kasse_buch.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/accounting/muster_client.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

using namespace rtl::literals;

// February 2026 as typed: Tag, Beleg, Zusatz, Betrag, MwSt, Text.
inline std::vector<accounting::TKassenTexte> Februar() {
    return {{"2", "7", "", "850,40", "19", "Tageseinnahmen"},
            {"3", "8", "", "-45,99", "19", rtl::AnsiString("Büromaterial"_ansi)},
            {"3", "8", "a", "-12,5", "0", "Porto"},
            {"15", "9", "", "-100", "19", "Telefonkosten Februar"},
            {"20", "10", "", "-300", "0", "Privatentnahme"},
            {"28", "11", "", "200", "0", "Privateinlage"}};
}

// The stored rows of February: Tag;BelegNr;Zusatz;Betrag, in the table's order.
inline const char* const kFebruarGespeichert =
    "2;7;;850,4|3;8;;-45,99|3;8;a;-12,5|15;9;;-100|20;10;;-300|28;11;;200";

class KasseClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        AdminVerbinden(h_, dir_.path(), rtl::EncodeDate(2026, 12, 13));
        h_.Mandant = "Muster GmbH";
        Sql("INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
            "(0, 0, 0, 0, '', 'Anfangsbestand', 1000, 0)");
        Sql("INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
            "(2025, 12, 30, 5, '', 'Tageseinnahmen', 500, 19)");
        Sql("INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
            "(2025, 12, 31, 6, '', 'Reinigung', -120, 19)");
    }

    void TearDown() override {
        messages_.Verify();
        dialogs_.Verify();
        shell::SetToday(-1);
    }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }
    rtl::AnsiString Monat(int jahr, int monat) {
        return Werte("SELECT $Tag, BelegNr, BelegNrZusatz, Betrag FROM Kasse WHERE $Jahr = " + std::to_string(jahr) +
                     " AND $Monat = " + std::to_string(monat) + " ORDER BY $Tag, BelegNr, BelegNrZusatz");
    }

    // February stored as typed.
    void FebruarSpeichern() {
        std::vector<accounting::TKassenZeile> zeilen;
        ASSERT_EQ(accounting::ZeilenLesen(Februar(), 2026, 2, zeilen).Zeile, -1);
        ASSERT_EQ(accounting::MonatSchreiben(h_.Datenbank, 2026, 2, {}, zeilen), accounting::TSpeichern::Gespeichert);
    }

    void Buchungstexte(const rtl::AnsiString& texte) {
        dac::TZadTable& g = h_.Globals;
        if (g.Active()) g.Close();
        g.Open();
        if (g.Eof()) {
            g.Append();
        } else {
            g.Edit();
        }
        g.FieldByName("Buchungstexte")->SetAsString(texte);
        g.Post();
        g.Close();
    }

    static void Bild(QWidget& w, const char* name) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/");
        QDir().mkpath(dir);
        w.grab().save(dir + QString::fromLatin1(name) + QStringLiteral(".png"));
    }

    TempDir dir_;
    ScriptedMessages messages_;
    ScriptedDialogs dialogs_;
    shell::TFormHaupt h_;
};

}  // namespace testsupport
