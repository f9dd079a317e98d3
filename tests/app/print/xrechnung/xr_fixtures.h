#pragma once
// Documents for the XRechnung form, put into the main form's editor: an
// invoice with tax codes 0 (0 %), 1 (19 %), 2 (7 %) and 3 (19 %), a 10 %
// line discount, a 999 line, "Std.", a zero-quantity row, a negative price,
// notes with "&", "<", "€" and umlauts, and a document surcharge; the same
// with an absolute discount, as a credit note, and one of code 0 only; each
// 2 % cash discount within 10 days, 30 days net. The client gets its own
// address "Mandant" with a contact, and the customer 10001 his e-mail.

#include "app/shell/main_form.h"

namespace xrtest {

enum class Beleg { Prozentzuschlag, Absolutrabatt, Gutschrift, NurCode0 };

void BelegLaden(shell::TFormHaupt& h, Beleg beleg);

// The Adressen row "Mandant" (number 1) and its contact; the customer.
void MandantAnlegen(shell::TFormHaupt& h);

}  // namespace xrtest
