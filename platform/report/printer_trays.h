#pragma once
// The paper trays (input slots) a printer reports, numbered as this program
// numbers bins: the classic code where one exists (top 1, bottom 2, middle 3,
// manual 4, envelope 5, auto 7, tractor 8, large-capacity 11), else 256 plus
// the slot's index.

#include <vector>

#include <QString>

#include "platform/report/print_output.h"

namespace report {

inline constexpr int kMaxTrays = 99;

struct Tray {
    // The name to show (localised by the driver).
    QString name;
    int bin = 0;
    TrayOption option;
};

// The bin number of a slot keyword at its index in the printer's list.
int BinNumber(const QString& keyword, int index);

class TraySource {
public:
    virtual ~TraySource() = default;
    // The printer's trays, at most kMaxTrays; empty when it reports none.
    virtual std::vector<Tray> Trays(const QString& printer) = 0;
};

// What CUPS reports for a queue: its "media-source" values (a PPD queue's
// InputSlot choices arrive mapped to these by CUPS, and a job's
// "media-source" is mapped back to the PPD's InputSlot).
class CupsTraySource : public TraySource {
public:
    std::vector<Tray> Trays(const QString& printer) override;
};

// The source the application uses (CUPS until a test installs another); the
// installed source is not owned.
TraySource& Trays();
void SetTraySource(TraySource* source);

}  // namespace report
