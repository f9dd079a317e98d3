#pragma once
// The accounts and the November journal the booking journal and account
// tests share, on the cash book's client (today 13.12.2026, an
// administrator):
//
//   Konten   4600 Kosten 1, 4730 Kosten 1, 8300 Erlöse 2, 8400 Erlöse 1
//   Journal  05.11. ZE 1041 116,62 / 2,38   Konto1 8400
//            10.11. ZE 1042 119,00 / 0      Konto1 8400
//            12.11. ZA 7     59,50 / 0      Konto1 4600
//            20.11. EM 2001  21,40 / 0      Konto2 8300
//            01.12. ZE 1041  10,00 / 0      Konto1 8400

#include <QColor>

#include "app/accounting/accounting_forms.h"
#include "tests/app/accounting/kasse_client.h"
#include "tests/app/accounting/test_helfer.h"

namespace testsupport {

class BuchungsClientTest : public KasseClientTest {
protected:
    void SetUp() override {
        KasseClientTest::SetUp();
        accounting::BuchhaltungsformulareAnmelden(h_);
        for (const char* konto : {"(4600, 'Wareneingang', 'Kosten', '1')", "(4730, 'Ausgangsfrachten', 'Kosten', '1')",
                                  "(8300, 'Erlöse 7 %', 'Erlöse', '2')", "(8400, 'Erlöse 19 %', 'Erlöse', '1')"}) {
            Sql("INSERT INTO Konten (Nummer, Bezeichnung, Kontoart, Steuercode) VALUES " +
                rtl::Utf8ToCp1252(konto));
        }
        for (const char* zeile : {"('ZE', 'Zahlung R 1041', 1041, 'R', '05.11.2026', 116.62, 2.38, '', '8400', '')",
                                  "('ZE', 'Zahlung R 1042', 1042, 'R', '10.11.2026', 119, 0, '', '8400', '')",
                                  "('ZA', 'Zahlung S 7', 7, 'S', '12.11.2026', 59.5, 0, '', '4600', '')",
                                  "('EM', 'Gutschrift 2001', 2001, 'G', '20.11.2026', 21.4, 0, '', '', '8300')",
                                  "('ZE', 'Rest R 1041', 1041, 'R', '01.12.2026', 10, 0, '', '8400', '')"}) {
            Sql(std::string("INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, "
                            "BetragBrutto, BetragSkonto, Konto0, Konto1, Konto2) VALUES ") +
                zeile);
        }
    }

    // The colour of the first text on page 1 that reads text; invalid when
    // none does.
    static QColor Farbe(const report::ListReport& r, const QString& text) {
        for (const report::PageOp& op : r.Pages().GetPage(0).ops) {
            if (const auto* t = std::get_if<report::TextOp>(&op); t != nullptr && t->text == text) return t->font.color;
        }
        return {};
    }
    static bool Enthaelt(const std::vector<QString>& texte, const char* utf8) {
        return std::find(texte.begin(), texte.end(), QString::fromUtf8(utf8)) != texte.end();
    }
};

}  // namespace testsupport
