/*
 * Fills report bands with elements that can be found again by name. Neu appends an element and
 * notes its band and index, and Label looks it up there. The page header and footer helpers go
 * through Neu, so the bands they name must exist before they are called.
 */
#include "app/accounting/benannter_bericht.h"

#include "platform/report/list_bands.h"

namespace accounting {

report::Element& TBenannterBericht::Neu(report::BandKind band, const std::string& name, report::Element e) {
    report::Band& b = *FindBand(band);
    b.elements.push_back(std::move(e));
    // The index is kept instead of a pointer because the vector may move its elements when it
    // grows; for the same reason the returned reference holds only until the next append to that
    // band. A name used twice finds the later element.
    if (!name.empty()) namen_[name] = {band, b.elements.size() - 1};
    return b.elements.back();
}

report::Element& TBenannterBericht::Label(const std::string& name) {
    const auto& [band, index] = namen_.at(name);
    return FindBand(band)->elements[index];
}

void TBenannterBericht::JournalKopf(const QString& titel, int64_t breite) {
    using report::BandKind;
    Neu(BandKind::PageHeader, "QRLabel1", JournalText(titel, 0, 0, 1300, true, false, 16)).height = 90;
    Neu(BandKind::PageHeader, "QRLabel2", JournalText({}, 0, 100, 1500, true, false, 10)).height = 50;
    Neu(BandKind::PageHeader, "QRLabel3", JournalText({}, 0, 150, 1500, false, false, 10)).height = 50;
    // The date takes the rightmost 600 units: with breite = 1900 it starts at 1300, just where the
    // title ends.
    report::Element gedruckt = JournalText(QStringLiteral("gedruckt: "), breite - 600, 0, 600, false, true);
    gedruckt.kind = report::ElementKind::Date;
    Neu(BandKind::PageHeader, "QRSysData1", gedruckt);
}

void TBenannterBericht::JournalFuss(int64_t breite) {
    Neu(report::BandKind::PageFooter, {}, report::RuleAt(5, breite));
    report::Element seite = report::PageNumberAt(15, breite);
    seite.font.pointSize = 9;
    Neu(report::BandKind::PageFooter, "QRSysData2", seite);
}

report::Element JournalText(const QString& text, int64_t links, int64_t oben, int64_t breite, bool fett, bool rechts,
                            double punkte) {
    report::Element e = report::TextCell(text, links, breite, oben, fett, rechts);
    e.font.pointSize = punkte;
    return e;
}

}  // namespace accounting
