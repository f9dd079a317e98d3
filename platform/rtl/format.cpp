/*
 * Copies the format through in one pass and puts the next argument's text at each matched place,
 * so a "%s" inside an inserted text is not expanded again.
 */
#include "platform/rtl/format.h"

namespace rtl {

AnsiString Format(std::string_view format, std::initializer_list<FormatArg> args) {
    AnsiString out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char ch = format[i];
        if (ch != '%' || i + 1 >= format.size()) {
            out += ch;
            continue;
        }
        const char kind = format[i + 1];
        if (kind == '%') {
            out += '%';
            ++i;
        } else if ((kind == 's' || kind == 'd') && next != args.end()) {
            out += next->Text();
            ++next;
            ++i;
        } else {
            // Only the "%" goes out here; the next round copies the character after it.
            out += ch;
        }
    }
    return out;
}

}  // namespace rtl
