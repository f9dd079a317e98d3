/*
 * Turns variants into text, 32-bit integers, doubles, fixed-point money and date-times, or throws
 * a ValueError. Each conversion of a variant starts in Text, which refuses arrays and overlong
 * strings. The numeric ones then let DezimalLesen split the text into sign, integer digits and
 * decimals, and check the range themselves.
 */
#include "app/masterdata/hwp_values.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/rtl/ansi_literal.h"

namespace hwp {

using namespace rtl::literals;
using rtl::AnsiString;

namespace {

[[noreturn]] void Fehler(const std::string& field, const AnsiString& text, const std::string& what) {
    // Quotes at most 40 characters, so a text near kMaxText does not swell the message.
    AnsiString shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    throw ValueError("Feld " + field + ": \"" + shown + "\" " + what);
}

bool Ziffer(char c) { return c >= '0' && c <= '9'; }

// Sign, integer digits and decimals of "[blanks][-]digits[,digits]";
// false when the text is not of that form.
struct Dezimal {
    bool negativ = false;
    // Both views point into the parsed text, which has to outlive them.
    std::string_view ganz;
    std::string_view bruch;
};

// Expects a fresh d, since negativ and bruch are set here but not cleared. "12," and ",5" pass
// with mitKomma; "-" and "," fail for want of a digit, "1.234,5" at its point.
bool DezimalLesen(std::string_view s, bool mitKomma, Dezimal& d) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '-') {
        d.negativ = true;
        ++i;
    }
    size_t start = i;
    while (i < s.size() && Ziffer(s[i])) ++i;
    d.ganz = s.substr(start, i - start);
    if (mitKomma && i < s.size() && s[i] == ',') {
        size_t b = ++i;
        while (i < s.size() && Ziffer(s[i])) ++i;
        d.bruch = s.substr(b, i - b);
    }
    return i == s.size() && (!d.ganz.empty() || !d.bruch.empty());
}

}  // namespace

AnsiString Text(const std::string& field, const db::TVariant& v) {
    if (v.IsArray()) throw ValueError("Feld " + field + ": Liste statt Wert");
    AnsiString s;
    try {
        s = v.AsString();
    } catch (const std::exception& e) {
        throw ValueError("Feld " + field + ": " + e.what());
    }
    if (s.size() > kMaxText) throw ValueError("Feld " + field + ": Text zu lang");
    return s;
}

int32_t Ganzzahl(const std::string& field, const db::TVariant& v) {
    const AnsiString s = Text(field, v);
    Dezimal d;
    if (!DezimalLesen(s, false, d) || d.ganz.empty()) Fehler(field, s, "ist keine ganze Zahl");
    int64_t n = 0;
    for (char c : d.ganz) {
        n = n * 10 + (c - '0');
        // Checked after each digit, so n stays far from overflowing. One more than INT32_MAX gets
        // through here because -2147483648 is valid; the check after the sign refuses it as a
        // positive number.
        if (n > int64_t{INT32_MAX} + 1) Fehler(field, s, std::string("ist zu groß"_ansi));
    }
    if (d.negativ) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) Fehler(field, s, std::string("ist zu groß"_ansi));
    return static_cast<int32_t>(n);
}

double Gleitzahl(const std::string& field, const db::TVariant& v) {
    const AnsiString s = Text(field, v);
    Dezimal d;
    // Up to 300 integer digits stay below the largest double, about 1.8e308.
    if (!DezimalLesen(s, true, d) || d.ganz.size() > 300) Fehler(field, s, "ist keine Zahl");
    std::string c(d.negativ ? "-" : "");
    c.append(d.ganz.empty() ? "0" : std::string(d.ganz));
    if (!d.bruch.empty()) c.append(".").append(d.bruch);
    // from_chars reads the point whatever the process's locale says.
    double wert = 0;
    const auto [ende, fehler] = std::from_chars(c.data(), c.data() + c.size(), wert);
    if (fehler != std::errc() || ende != c.data() + c.size()) Fehler(field, s, "ist keine Zahl");
    return wert;
}

rtl::Currency GeldAusText(const std::string& field, const AnsiString& s) {
    Dezimal d;
    if (!DezimalLesen(s, true, d)) Fehler(field, s, "ist kein Betrag");
    // Whole units plus four decimals; the fifth decides the rounding.
    int64_t raw = 0;
    constexpr int64_t kGrenze = INT64_MAX / 100;
    for (char c : d.ganz) {
        raw = raw * 10 + (c - '0');
        // The limit of about 9.2 trillion units leaves room for the multiplication by kScale and
        // the decimals below.
        if (raw > kGrenze / rtl::Currency::kScale) Fehler(field, s, std::string("ist zu groß"_ansi));
    }
    raw *= rtl::Currency::kScale;
    int64_t stelle = rtl::Currency::kScale / 10;
    // "12,34567" starts at 120000, gains 3000, 400, 50 and 6, and the fifth digit 7 lifts 123456
    // to 123457, that is 12,3457. The sign comes last, so negative amounts round away from zero
    // too.
    for (size_t i = 0; i < d.bruch.size() && i < 4; ++i, stelle /= 10) raw += (d.bruch[i] - '0') * stelle;
    if (d.bruch.size() > 4 && d.bruch[4] >= '5') ++raw;
    return rtl::Currency::FromRaw(d.negativ ? -raw : raw);
}

rtl::Currency Geld(const std::string& field, const db::TVariant& v) { return GeldAusText(field, Text(field, v)); }

rtl::TDateTime DatumZeit(const std::string& field, const db::TVariant& v) {
    const AnsiString s = Text(field, v);
    // d.M.yyyy, then optionally " h:mm" and ":ss".
    int teile[6] = {0, 0, 0, 0, 0, 0};
    const char trenner[6] = {'.', '.', ' ', ':', ':', '\0'};
    size_t i = 0;
    int n = 0;
    for (; n < 6; ++n) {
        size_t start = i;
        while (i < s.size() && Ziffer(s[i]) && i - start < 4) teile[n] = teile[n] * 10 + (s[i++] - '0');
        const size_t laenge = i - start;
        const bool ok = n == 2 ? laenge == 4 : (laenge >= 1 && laenge <= 2);
        if (!ok) Fehler(field, s, "ist kein Datum");
        // n keeps the index of the last part read: "3.7.2024" ends with 2, "3.7.2024 8:05" with 4.
        if (i == s.size()) break;
        if (s[i] != trenner[n] || n == 5) Fehler(field, s, "ist kein Datum");
        ++i;
    }
    // Refuses a date without a year and an hour without minutes.
    if (n < 2 || n == 3) Fehler(field, s, "ist kein Datum");
    rtl::TDateTime datum = 0;
    rtl::TDateTime zeit = 0;
    if (!rtl::TryEncodeDate(teile[2], teile[1], teile[0], datum) ||
        !rtl::TryEncodeTime(teile[3], teile[4], teile[5], 0, zeit)) {
        Fehler(field, s, "ist kein Datum");
    }
    return datum + zeit;
}

}  // namespace hwp
