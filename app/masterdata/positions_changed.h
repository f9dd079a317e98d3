#pragma once
// The main form's flag that a dialog changed the editor's positions: the
// document price change and the histories clear it when they open and set
// it after each change; the price change's opener redraws the page view
// when it is set.

namespace shell {
class TFormHaupt;
}

namespace masterdata {

bool PositionenGeaendert(const shell::TFormHaupt& haupt);
void PositionenGeaendertSetzen(shell::TFormHaupt& haupt, bool geaendert);

}  // namespace masterdata
