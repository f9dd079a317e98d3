#include "app/shell/import_numbers.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace shell {

namespace {

constexpr char kEuro = '\x80';
constexpr size_t kGruppe = 3;

bool Leer(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool Ziffer(char c) { return c >= '0' && c <= '9'; }

std::string_view Getrimmt(std::string_view t) {
    while (!t.empty() && Leer(t.front())) t.remove_prefix(1);
    while (!t.empty() && Leer(t.back())) t.remove_suffix(1);
    return t;
}

// The number without the blanks around it, the euro sign after it and the
// sign before it; false when anything but digits, "." and "," is left.
bool Kern(std::string_view text, std::string_view& kern, bool& negativ) {
    kern = Getrimmt(text);
    if (!kern.empty() && kern.back() == kEuro) kern = Getrimmt(kern.substr(0, kern.size() - 1));
    negativ = false;
    if (!kern.empty() && (kern.front() == '-' || kern.front() == '+')) {
        negativ = kern.front() == '-';
        kern.remove_prefix(1);
    }
    if (kern.empty()) return false;
    for (const char c : kern) {
        if (!Ziffer(c) && c != '.' && c != ',') return false;
    }
    return true;
}

// What the text alone tells of its separators: the decimal one and the one
// between groups (0: none), or that a single separator before three digits
// could be either.
struct TDeutung {
    char Dezimal = 0;
    char Gruppe = 0;
    // The separator that could be either; 0 when the text tells.
    char Mehrdeutig = 0;
};

TDeutung Deuten(std::string_view kern) {
    TDeutung d;
    const size_t punkte = static_cast<size_t>(std::count(kern.begin(), kern.end(), '.'));
    const size_t kommas = static_cast<size_t>(std::count(kern.begin(), kern.end(), ','));
    if (punkte > 0 && kommas > 0) {
        d.Dezimal = kern[kern.find_last_of(".,")];
        d.Gruppe = d.Dezimal == ',' ? '.' : ',';
        return d;
    }
    if (punkte + kommas == 0) return d;
    const char c = punkte > 0 ? '.' : ',';
    if (punkte + kommas > 1) {
        d.Gruppe = c;
        return d;
    }
    const size_t p = kern.find(c);
    const std::string_view vor = kern.substr(0, p);
    const std::string_view nach = kern.substr(p + 1);
    if (nach.size() == kGruppe && !vor.empty() && vor.size() <= kGruppe && vor.front() != '0') {
        d.Mehrdeutig = c;
    } else {
        d.Dezimal = c;
    }
    return d;
}

// The digits before and after the decimal separator; false when that is
// not single, when a group separator stands after it, or when the groups
// before it are not one to three digits and then threes.
bool Ziffern(std::string_view kern, char dezimal, char gruppe, std::string& ganz, std::string& bruch) {
    ganz.clear();
    bruch.clear();
    const size_t d = dezimal != 0 ? kern.find(dezimal) : std::string_view::npos;
    if (d != std::string_view::npos && kern.find(dezimal, d + 1) != std::string_view::npos) return false;
    const std::string_view vor = kern.substr(0, d);
    if (d != std::string_view::npos) {
        for (const char c : kern.substr(d + 1)) {
            if (!Ziffer(c)) return false;
            bruch += c;
        }
    }
    size_t lauf = 0;
    bool gruppiert = false;
    for (const char c : vor) {
        if (Ziffer(c)) {
            ganz += c;
            ++lauf;
            continue;
        }
        if (c != gruppe || lauf == 0 || lauf > kGruppe || (gruppiert && lauf != kGruppe)) return false;
        gruppiert = true;
        lauf = 0;
    }
    if (gruppiert && lauf != kGruppe) return false;
    return !ganz.empty() || !bruch.empty();
}

}  // namespace

void TZahlformen::Sehen(std::string_view text) {
    std::string_view kern;
    bool negativ = false;
    if (!Kern(text, kern, negativ)) return;
    const TDeutung d = Deuten(kern);
    std::string ganz, bruch;
    if (d.Mehrdeutig != 0 || !Ziffern(kern, d.Dezimal, d.Gruppe, ganz, bruch)) return;
    if (d.Dezimal == ',' || d.Gruppe == '.') deutsch_ = true;
    if (d.Dezimal == '.' || d.Gruppe == ',') englisch_ = true;
}

TZahlform TZahlformen::Form() const {
    if (deutsch_ && englisch_) return TZahlform::Gemischt;
    if (deutsch_) return TZahlform::Deutsch;
    if (englisch_) return TZahlform::Englisch;
    return TZahlform::Offen;
}

TZahlLesen ImportBetragLesen(std::string_view text, TZahlform form, rtl::Currency& value) {
    value = rtl::Currency();
    std::string_view kern;
    bool negativ = false;
    if (!Kern(text, kern, negativ)) return TZahlLesen::KeineZahl;
    TDeutung d = Deuten(kern);
    if (d.Mehrdeutig != 0) {
        if (form == TZahlform::Gemischt) return TZahlLesen::Mehrdeutig;
        // "." is the decimal separator only in a file that writes the
        // other form; "," always but there.
        const bool punktDezimal = form == TZahlform::Englisch;
        const bool dezimal = (d.Mehrdeutig == '.') == punktDezimal;
        (dezimal ? d.Dezimal : d.Gruppe) = d.Mehrdeutig;
    }
    std::string ganz, bruch;
    if (!Ziffern(kern, d.Dezimal, d.Gruppe, ganz, bruch)) return TZahlLesen::KeineZahl;
    // The German form Currency reads: no groups, a decimal comma.
    std::string deutsch = negativ ? "-" : "";
    deutsch += ganz.empty() ? "0" : ganz;
    if (!bruch.empty()) deutsch += "," + bruch;
    return rtl::Currency::TryParse(deutsch, value) ? TZahlLesen::Gelesen : TZahlLesen::KeineZahl;
}

bool ImportGanzzahlLesen(std::string_view text, int32_t& value) {
    value = 0;
    std::string_view kern;
    bool negativ = false;
    if (!Kern(text, kern, negativ)) return false;
    const bool punkt = kern.find('.') != std::string_view::npos;
    const bool komma = kern.find(',') != std::string_view::npos;
    if (punkt && komma) return false;
    std::string ganz, bruch;
    if (!Ziffern(kern, 0, punkt ? '.' : ',', ganz, bruch) || ganz.empty()) return false;
    int64_t n = 0;
    for (const char c : ganz) {
        n = n * 10 + (c - '0');
        if (n > int64_t{INT32_MAX} + 1) return false;
    }
    if (negativ) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) return false;
    value = static_cast<int32_t>(n);
    return true;
}

}  // namespace shell
