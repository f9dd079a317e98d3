#pragma once
// A main form connected to a fresh client "Muster" (today 30.11.2026, an
// administrator, scripted messages) with the suppliers 70001 "Meier GmbH"
// (2 % cash discount in 10 days, net in 30) and 70002 "O'Brien KG", the
// rates 5 (code 0), 19, 7 and 10 (code 3), and the incoming counter at
// 5000.

#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/accounting/muster_client.h"
#include "tests/app/shell/main_form_client.h"

namespace testsupport {

using namespace rtl::literals;

inline void EingangAnlegen(shell::TFormHaupt& h) {
    Ausfuehren(h, "INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, Skonto, SkontoTage, NettoTage) VALUES "
                  "(70001, 'Meier GmbH', 'Meier', 2, 10, 30)");
    Ausfuehren(h, "INSERT INTO Lieferanten (Nummer, Kurzbez, Name1) VALUES (70002, 'O''Brien KG', 'O''Brien')");
    Ausfuehren(h, "UPDATE Steuersaetze SET Satz0 = 5, Satz1 = 19, Satz2 = 7, Satz3 = 10");
    Ausfuehren(h, "UPDATE Globals SET LetztEingangNr = 5000");
    const char* const namen[] = {"Steuerfrei", "voller Satz", "ermäßigter Satz", "SC3", "SC4",
                                 "SC5",        "SC6",         "SC7",             "SC8", "SC9"};
    for (int k = 0; k < 10; ++k) h.GlobEinst.Bezeichnung[k] = rtl::Utf8ToCp1252(namen[k]);
}

class EingangClientTest : public MusterClientTest {
protected:
    void Anlegen(shell::TFormHaupt& h) override { EingangAnlegen(h); }

    rtl::AnsiString Zaehler() { return Werte("SELECT LetztEingangNr FROM Globals"); }
};

}  // namespace testsupport
