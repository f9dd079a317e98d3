// Session and database calls of the handle interface.

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/interface_texts.h"

namespace zad {

int16_t ZadGetVersion() {
    return kZadInterfaceVersion;
}

int16_t ZadGetErrorText(int16_t code, char* text, int16_t maxLength) {
    CopyTextOut(ErrorTableText(code), text, maxLength);
    return 0;
}

}  // namespace zad
