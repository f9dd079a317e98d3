#include "app/accounting/benannter_bericht.h"

#include "platform/report/list_bands.h"

namespace accounting {

report::Element& TBenannterBericht::Neu(report::BandKind band, const std::string& name, report::Element e) {
    report::Band& b = *FindBand(band);
    b.elements.push_back(std::move(e));
    if (!name.empty()) namen_[name] = {band, b.elements.size() - 1};
    return b.elements.back();
}

report::Element& TBenannterBericht::Label(const std::string& name) {
    const auto& [band, index] = namen_.at(name);
    return FindBand(band)->elements[index];
}

report::Element JournalText(const QString& text, int64_t links, int64_t oben, int64_t breite, bool fett, bool rechts,
                            double punkte) {
    report::Element e = report::TextCell(text, links, breite, oben, fett, rechts);
    e.font.pointSize = punkte;
    return e;
}

}  // namespace accounting
