/*
 * Asks CUPS for the paper sources of a queue and turns each into a tray with a display name, a bin
 * number and the job option that selects it. Callers reach the source through Trays(), which
 * prefers an installed one over CUPS.
 */
#include "platform/report/printer_trays.h"

#include <algorithm>

#include <cups/cups.h>

namespace report {

int BinNumber(const QString& keyword, int index) {
    struct Code {
        const char* keyword;
        int bin;
    };
    static const Code kCodes[] = {{"top", 1},       {"upper", 1},  {"bottom", 2},  {"lower", 2},
                                  {"middle", 3},    {"manual", 4}, {"envelope", 5}, {"auto", 7},
                                  {"tractor", 8},   {"large-capacity", 11}};
    for (const Code& c : kCodes)
        if (keyword.compare(QLatin1String(c.keyword), Qt::CaseInsensitive) == 0) return c.bin;
    // Starting at 256 keeps these clear of the fixed codes, the highest being 11. "Top" gives 1 in
    // any case of letters; an unlisted keyword at index 1 gives 257.
    return 256 + index;
}

std::vector<Tray> CupsTraySource::Trays(const QString& printer) {
    std::vector<Tray> trays;
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    // An unknown queue yields an empty list, the same as one without trays.
    if (!dest) return trays;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* sources = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media-source")) {
            const int count = std::min(ippGetCount(sources), kMaxTrays);
            for (int i = 0; i < count; ++i) {
                const char* keyword = ippGetString(sources, i, nullptr);
                if (!keyword) continue;
                const char* shown = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest, info, "media-source", keyword);
                Tray tray;
                tray.option = TrayOption{QStringLiteral("media-source"), QString::fromUtf8(keyword)};
                // Copied at once, since the localised text belongs to info and is gone after
                // cupsFreeDestInfo.
                tray.name = QString::fromUtf8(shown ? shown : keyword);
                // Numbered by the trays kept so far, so a skipped null value leaves no gap.
                tray.bin = BinNumber(tray.option.keyword, static_cast<int>(trays.size()));
                trays.push_back(std::move(tray));
            }
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return trays;
}

namespace {
TraySource* installed = nullptr;
}  // namespace

TraySource& Trays() {
    static CupsTraySource cups;
    return installed ? *installed : cups;
}

// Null brings CUPS back. The source must stay alive while installed.
void SetTraySource(TraySource* source) { installed = source; }

}  // namespace report
