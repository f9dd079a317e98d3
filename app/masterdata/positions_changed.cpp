/*
 * Keeps the flag as a dynamic Qt property on the main form; until it is first set, it reads as
 * false.
 */
#include "app/masterdata/positions_changed.h"

#include <QVariant>

#include "app/shell/main_form.h"

namespace masterdata {

namespace {
constexpr const char* kEigenschaft = "PositionenGeaendert";
}

bool PositionenGeaendert(const shell::TFormHaupt& haupt) {
    return haupt.property(kEigenschaft).toBool();
}

void PositionenGeaendertSetzen(shell::TFormHaupt& haupt, bool geaendert) {
    haupt.setProperty(kEigenschaft, geaendert);
}

}  // namespace masterdata
