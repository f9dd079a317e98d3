#pragma once
// The writer's values of a complete invoice: one line of 100,00 at 19 %,
// seller and buyer with everything the German rules ask for.

#include "app/print/xrechnung/xrechnung_writer.h"

namespace xrtest {

inline xrechnung::TXRechnungDaten Vollstaendig() {
    using rtl::Currency;
    const auto G = [](const char* text) { return Currency::Parse(text); };
    xrechnung::TXRechnungDaten d;
    d.Name = "Stadt Ulm";
    d.Strasse = "Marktplatz 1";
    d.PLZ = "89073";
    d.Ort = "Ulm";
    d.LeitwegID = "08421-1234-56";
    d.RechnungAnEMail = "rechnung@ulm.example";
    d.VerkName = "Fliesen Huber";
    d.VerkStrasse = "Bahnhofstr. 2";
    d.VerkPLZ = "89231";
    d.VerkOrt = "Neu-Ulm";
    d.VerkUStNr = "DE123456789";
    d.VerkASPName = "Hans Huber";
    d.VerkASPTel = "0731 12345";
    d.VerkASPMail = "huber@fliesen.example";
    d.VerkKtoIBAN = "DE02120300000000202051";
    d.RGNr = "1042";
    d.RGDat = "13.12.2026";
    d.RGFaellig = "12.01.2027";
    d.Zeilen = {{"1", "Fliesen", "2", "m\xb2", "50,00", "0", "100,00", "1", "", "MA"}};
    d.Steuer[1] = G("19");
    d.Netto[1] = G("100");
    d.Ust[1] = G("19");
    d.GesNettoOR = d.GesNetto = G("100");
    d.GesBrutto = G("119");
    d.Zeitstempel = "13.12.2026 10:00:00";
    return d;
}

}  // namespace xrtest
