#pragma once
// A main form connected to a fresh client with the accounts 4600 and 4730
// (Kosten), 8300 and 8400 (Erlöse), four documents (R 1041 100,00 + 19,00,
// R 1042 200,00 + 38,00, supplier invoice S 7 50,00 + 9,50, credit note
// G 2001 20,00 + 1,40 at the reduced rate), their payments in November
// 2026 (ZE 1041 116,62 with 2,38 discount: 98,00 + 18,62; ZE 1042 half of
// it: 100,00 + 19,00; ZA 7 and EM 2001 in full) and one more in December,
// and the evaluation "EÜR" (Posanker 4711, layout "Formular") of twelve
// lines worked by hand:
//
//   1 K8400 198,00   5 = Z4*0,1 12,80      9 UstK83## -1,40
//   2 K83## -20,00   6 Ust1K8400 37,62    10 = Z1-Z2 218,00
//   3 K46## -50,00   7 Ust1K4600 -9,50    11 = Z12 0,00
//   4 = Z1+Z2+Z3 128,00  8 Ust1= Z6+Z7 28,12  12 (empty) 0,00
//
// Today is 13.12.2026; an administrator is logged in; messages and forms
// are scripted.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/accounting/auswertung_lauf.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/accounting/muster_client.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

using namespace rtl::literals;

inline constexpr int kPosanker = 4711;

// KontenFormel of the twelve lines.
inline const std::vector<std::string> kFormeln = {"K8400",     "K83##",       "K46##",     "= Z1+Z2+Z3",
                                                   "= Z4*0,1",  "Ust1K8400",   "Ust1K4600", "Ust1= Z6+Z7",
                                                   "UstK83##",  "= Z1-Z2",     "= Z12",     ""};
inline const std::vector<std::string> kGedruckt = {"198,00", "-20,00", "-50,00", "128,00", "12,80", "37,62",
                                                    "-9,50",  "28,12",  "-1,40",  "218,00", "0,00",  "0,00"};

// The evaluation's lines (Zeile, Text, KontenFormel) on a client that exists.
inline void AuswertungAnlegen(shell::TFormHaupt& h, int posanker, const std::vector<std::string>& formeln) {
    for (size_t i = 0; i < formeln.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        Ausfuehren(h, "INSERT INTO AWPos (AWNummer, Zeile, Text, KontenFormel, Kommentar) VALUES (" +
                          std::to_string(posanker) + ", " + n + ", 'Zeile " + n + "', '" + formeln[i] + "', '')");
    }
}

inline void EuerAnlegen(shell::TFormHaupt& h) {
    for (const char* k : {"(4600, 'Kosten', 'Kosten', '1')", "(4730, 'Porto', 'Kosten', '1')",
                          "(8300, 'Erlöse 7%', 'Erlöse', '2')", "(8400, 'Erlöse 19%', 'Erlöse', '1')"}) {
        Ausfuehren(h, rtl::Utf8ToCp1252("INSERT INTO Konten (Nummer, Bezeichnung, Kontoart, Steuercode) VALUES " +
                                        std::string(k)));
    }
    for (const char* d : {"(1041, 'R', '20.11.2026', 0, 100, 0, 0, 19, 0, 119)",
                          "(1042, 'R', '21.11.2026', 0, 200, 0, 0, 38, 0, 238)",
                          "(7, 'S', '15.11.2026', 0, 50, 0, 0, 9.5, 0, 59.5)",
                          "(2001, 'G', '02.11.2026', 0, 0, 20, 0, 0, 1.4, 21.4)"}) {
        Ausfuehren(h, "INSERT INTO Dokumente (Nummer, DokArt, Datum, Netto0, Netto1, Netto2, Ust0, Ust1, Ust2, "
                      "GesBrutto) VALUES " + std::string(d));
    }
    for (const char* j : {"('ZE', 'Zahlung 1041', 1041, 'R', '25.11.2026', 116.62, 2.38, '', '8400', '')",
                          "('ZE', 'Zahlung 1042', 1042, 'R', '26.11.2026', 119, 0, '', '8400', '')",
                          "('ZA', 'Zahlung 7', 7, 'S', '27.11.2026', 59.5, 0, '', '4600', '')",
                          "('EM', 'Gutschrift 2001', 2001, 'G', '30.11.2026', 21.4, 0, '', '', '8300')",
                          "('ZE', 'Zahlung 1041', 1041, 'R', '01.12.2026', 2.38, 0, '', '8400', '')"}) {
        Ausfuehren(h, "INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
                      "BetragSkonto, Konto0, Konto1, Konto2, KopfFeld1) VALUES " +
                          std::string(j).insert(std::string(j).size() - 1, ", ''"));
    }
    Ausfuehren(h, rtl::Utf8ToCp1252("INSERT INTO Auswertungen (Bezeichnung, Formular, Posanker) VALUES ('EÜR', "
                                    "'Formular', 4711)"));
    AuswertungAnlegen(h, kPosanker, kFormeln);
}

class AuswertungClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        AdminVerbinden(h_, dir_.path(), rtl::EncodeDate(2026, 12, 13));
        EuerAnlegen(h_);
    }

    void TearDown() override {
        messages_.Verify();
        dialogs_.Verify();
        shell::SetToday(-1);
    }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }
    // Zeile;Text;KontenFormel of the evaluation's lines in their order.
    rtl::AnsiString AWZeilen(int posanker = kPosanker) {
        return Werte("SELECT Zeile, Text, KontenFormel FROM AWPos WHERE AWNummer = " + std::to_string(posanker) +
                     " ORDER BY Zeile");
    }

    // A run over November 2026 without windows.
    accounting::TAuswertungLauf November() {
        return Lauf(rtl::EncodeDate(2026, 11, 1), rtl::EncodeDate(2026, 11, 30));
    }
    accounting::TAuswertungLauf Lauf(rtl::TDateTime von, rtl::TDateTime bis) {
        accounting::TAuswertungLauf lauf;
        lauf.KontenLesen(h_.Datenbank);
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(h_.Datenbank.DatabaseName());
        accounting::JournalAbfrageOeffnen(q, von, bis);
        lauf.Buchen(q, accounting::BisherBezahlt(h_.Datenbank, bis));
        q.Close();
        lauf.ZeilenSetzen(accounting::AuswertungszeilenLesen(h_.Datenbank, kPosanker));
        lauf.Berechnen();
        return lauf;
    }
    static std::vector<std::string> Gedruckt(const accounting::TAuswertungLauf& lauf) {
        std::vector<std::string> out;
        for (size_t i = 1; i < lauf.Zeilen.size(); ++i) {
            out.push_back(rtl::RoundCurrency(lauf.Zeilen[i].Gedruckt(), 2).Format(2));
        }
        return out;
    }

    TempDir dir_;
    ScriptedMessages messages_;
    ScriptedDialogs dialogs_;
    shell::TFormHaupt h_;
};

}  // namespace testsupport
