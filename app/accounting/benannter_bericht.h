#pragma once
// A list report whose elements the handlers reach by name, as the journal
// and statement reports fill their labels row by row ("QRNummer",
// "QRSumme", ...).

#include <map>
#include <string>
#include <utility>

#include "platform/report/list_report.h"

namespace accounting {

class TBenannterBericht : public report::ListReport {
public:
    // The element of that name; std::out_of_range for an unknown one.
    report::Element& Label(const std::string& name);

protected:
    // Appends e to the band of that kind, under name unless it is empty.
    report::Element& Neu(report::BandKind band, const std::string& name, report::Element e);
    // The journals' page header above the column captions: title
    // "QRLabel1", "QRLabel2", the heading "QRLabel3" and on the right
    // "gedruckt: " with the date ("QRSysData1"); breite is the page's width.
    void JournalKopf(const QString& titel, int64_t breite);
    // The journals' page footer: a rule and "Seite: n" on the right
    // ("QRSysData2").
    void JournalFuss(int64_t breite);

private:
    std::map<std::string, std::pair<report::BandKind, size_t>> namen_;
};

// A text of the journals: one line high, 9 points unless told.
report::Element JournalText(const QString& text, int64_t links, int64_t oben, int64_t breite, bool fett = false,
                            bool rechts = false, double punkte = 9);

}  // namespace accounting
