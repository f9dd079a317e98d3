/*
 * Writes a value as the literal an engine condition expects, chosen by the column's type and not
 * by the value's. Numbers, booleans, dates and times are built as ANSI text and widened at the
 * end; quoted texts return early as wide strings and so never pass through the ANSI form. Time and
 * DateTime columns share TimeLiteralText.
 */
#include "engine/access/format_value_literal.h"

#include "engine/storage/number_text.h"
#include "platform/rtl/date_time.h"

namespace dac {
namespace {

// Doubling each quote keeps it from ending the literal early: O'Neil becomes 'O''Neil', and an
// empty text becomes ''.
WideString Quoted(const WideString& text) {
    WideString out = u"'";
    for (const char16_t ch : text) {
        if (ch == u'\'') out += u'\'';
        out += ch;
    }
    out += u'\'';
    return out;
}

// Pads with zeros on the left, so 7 at width 3 gives 007; a longer number is not cut.
void AppendDigits(AnsiString& out, int value, int width) {
    const std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

WideString FormatValueLiteral(const db::TVariant& value, TZadFieldDef& def) {
    AnsiString text;
    switch (def.DataTypeZad()) {
        case dtFloat:
            text = zad::FloatToTextDecimals(15, value.AsFloat());
            break;
        case dtInteger:
        case dtSmallInt:
        case dtByte:
        case dtAutoInc:
        case dtLargeInt:
            text = std::to_string(value.AsInt64());
            break;
        case dtBoolean:
            text = value.AsBoolean() ? "True" : "False";
            break;
        case dtDate:
            text = rtl::DateToStr(value.AsDateTime());
            break;
        case dtTime: {
            static constexpr size_t kLengths[] = {2, 5, 8, 12, 12};
            const int precision = def.Precision();
            text = TimeLiteralText(value.AsDateTime());
            // Cuts 12:34:56.789 to 12:34 for precision 2. Outside 1 to 5 the full text stays,
            // which also keeps the index within kLengths.
            if (precision >= 1 && precision <= 5) text.resize(kLengths[precision - 1]);
            break;
        }
        case dtDateTime: {
            const rtl::TDateTime dt = value.AsDateTime();
            text = rtl::DateToStr(dt) + "_" + TimeLiteralText(dt);
            break;
        }
        case dtLink:
        case dtEnum:
        case dtRelation:
            // A RecordId or ordinal stays a number; any text is quoted.
            if (value.IsNumeric()) {
                text = std::to_string(value.AsInt64());
                break;
            }
            return Quoted(value.AsWideString());
        default:
            return Quoted(value.AsWideString());
    }
    return rtl::AnsiToWide(text);
}

AnsiString TimeLiteralText(rtl::TDateTime value) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    rtl::DecodeTime(value, hour, minute, second, msec);
    AnsiString out;
    AppendDigits(out, hour, 2);
    out += ':';
    AppendDigits(out, minute, 2);
    out += ':';
    AppendDigits(out, second, 2);
    out += '.';
    AppendDigits(out, msec, 3);
    return out;
}

}  // namespace dac
