/*
 * Defines the shared settings that callers and text dialogs exchange.
 */
#include "app/shell/rich_edit_defaults.h"

namespace shell {

TRichEditVorgabe RichEditVorgabe;
AnsiString GewaehlterTextbaustein;

}  // namespace shell
