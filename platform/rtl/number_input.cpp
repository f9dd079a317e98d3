/*
 * Turns a typed German number into a sign, whole digits and fraction digits, and from there into
 * money or a refusal message. ReadTypedNumber does the parsing; Plain writes its result back
 * without grouping, and that text is what Currency::TryParse gets. ReadTypedAmount and
 * TypedNumberError both go this way, so a field's check and its reading agree on what counts as a
 * number.
 */
#include "platform/rtl/number_input.h"

#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

bool Digits(std::string_view text) {
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// Whole digits grouped by "." into a first group of one to three digits,
// not starting with 0, and further groups of exactly three.
bool Grouped(std::string_view whole, std::string& digits) {
    digits.clear();
    size_t group = 0;
    while (true) {
        const size_t dot = whole.find(GermanFormatSettings().ThousandSeparator);
        const std::string_view part = whole.substr(0, dot);
        if (!Digits(part)) return false;
        const bool erste = !part.empty() && part.size() <= 3 && part.front() != '0';
        // The first group refuses "0.750" and "1234.567"; later ones need exactly three digits, so
        // "1.23" and "1..000" fail too. A false return can leave digits partly filled.
        if (group == 0 ? !erste : part.size() != 3) return false;
        digits += part;
        if (dot == std::string_view::npos) return group > 0;
        whole.remove_prefix(dot + 1);
        ++group;
    }
}

}  // namespace

AnsiString TypedNumber::Plain() const {
    // A zero loses its sign: "-0,00" is stored with both strings empty and comes out as "0".
    AnsiString out = Negative && !(Whole.empty() && Fraction.empty()) ? "-" : "";
    out += Whole.empty() ? "0" : Whole;
    if (!Fraction.empty()) {
        out += GermanFormatSettings().DecimalSeparator;
        out += Fraction;
    }
    return out;
}

bool ReadTypedNumber(std::string_view text, TypedNumber& number) {
    const TFormatSettings& settings = GermanFormatSettings();
    text = Trimmed(text);
    if (text.size() > settings.CurrencyString.size() && text.ends_with(settings.CurrencyString)) {
        text = Trimmed(text.substr(0, text.size() - settings.CurrencyString.size()));
    }
    TypedNumber n;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        n.Negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const size_t comma = text.find(settings.DecimalSeparator);
    std::string_view whole = text.substr(0, comma);
    std::string_view fraction =
        comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // A second comma, or a "." after the comma, fails here because the fraction must be digits
    // alone.
    if (!Digits(fraction)) return false;
    const size_t dot = whole.find(settings.ThousandSeparator);
    if (dot == std::string_view::npos) {
        if (!Digits(whole)) return false;
        n.Whole = whole;
    } else if (!Grouped(whole, n.Whole)) {
        // A "." that groups nothing is the decimal key's, where it is the
        // text's only separator.
        if (comma != std::string_view::npos ||
            whole.find(settings.ThousandSeparator, dot + 1) != std::string_view::npos) {
            return false;
        }
        // "0.750" arrives here and splits into "0" and "750"; assigning Whole below replaces
        // whatever Grouped left in it.
        fraction = whole.substr(dot + 1);
        whole = whole.substr(0, dot);
        if (!Digits(whole) || !Digits(fraction)) return false;
        n.Whole = whole;
    }
    // ",5" and "5," pass with one side empty; a lone sign or comma has no digit on either side.
    if (n.Whole.empty() && fraction.empty()) return false;
    n.Fraction = fraction;
    // "007" gives first = 2 and keeps "7"; "000" finds no other digit and is erased to empty.
    const size_t first = n.Whole.find_first_not_of('0');
    n.Whole.erase(0, first == std::string::npos ? n.Whole.size() : first);
    while (!n.Fraction.empty() && n.Fraction.back() == '0') n.Fraction.pop_back();
    // The caller's number is written only on success; a refused text leaves it untouched.
    number = std::move(n);
    return true;
}

bool ReadTypedAmount(std::string_view text, Currency& value) {
    TypedNumber number;
    return ReadTypedNumber(text, number) && Currency::TryParse(number.Plain(), value);
}

AnsiString NoNumberError(std::string_view field, std::string_view text) {
    return AnsiString(field) + ": '" + AnsiString(Trimmed(text)) + "' ist keine Zahl.";
}

AnsiString TypedNumberError(std::string_view field, std::string_view text, int decimals) {
    text = Trimmed(text);
    if (text.empty()) return {};
    TypedNumber number;
    Currency value;
    // A number beyond the range of Currency gets the same message as a text that is none.
    if (!ReadTypedNumber(text, number) || !Currency::TryParse(number.Plain(), value)) {
        return NoNumberError(field, text);
    }
    const AnsiString vorne = AnsiString(field) + ": '" + AnsiString(text) + "' ";
    decimals = decimals < 0 ? 0 : (decimals > 4 ? 4 : decimals);
    // Trailing zeros are already gone, so "1,500" counts as one place and passes with decimals =
    // 1.
    if (number.Fraction.size() <= static_cast<size_t>(decimals)) return {};
    if (decimals == 0) return vorne + "muss eine ganze Zahl sein.";
    return vorne + "hat mehr als " + std::to_string(decimals) +
           (decimals == 1 ? " Nachkommastelle." : " Nachkommastellen.");
}

}  // namespace rtl
