/*
 * Evaluates a typed formula by recursive descent straight to a double, without building a tree.
 * FormelBerechnen creates a Parser, whose constructor reads the first character, and calls
 * Ausdruck once; Ausdruck calls Term, Term calls Faktor, and Faktor returns to Ausdruck inside
 * parentheses. They share ch_, which on entry and exit of each holds the next character not yet
 * used. Failures are thrown as Fehler and turned into the result's error text in one place.
 */
#include "app/shell/formula_evaluator.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_format.h"

namespace shell {
namespace {

using namespace rtl::literals;

// Parentheses and signs nested deeper than this are refused (the parser
// recurses once per level).
constexpr int kMaxTiefe = 200;
// The largest amount money holds: both callers read the result back as one.
constexpr double kMaxBetrag = 922337203685477.0;

struct Fehler {
    std::string_view text;
};
constexpr std::string_view kZuGross = "Ergebnis zu groß"_ansi;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) { Lesen(); }

    double Ausdruck() {
        double wert = Term();
        // 8-3-2 is (8-3)-2 = 3, because each step folds into wert before the next operator is
        // looked at.
        while (ch_ == '+' || ch_ == '-') {
            const char op = ch_;
            Lesen();
            const double rechts = Term();
            wert = Pruefen(op == '+' ? wert + rechts : wert - rechts);
        }
        return wert;
    }

private:
    double Term() {
        double wert = Faktor();
        while (ch_ == '*' || ch_ == '/') {
            const char op = ch_;
            Lesen();
            const double rechts = Faktor();
            if (op == '/' && rechts == 0) throw Fehler{"Division durch Null"};
            wert = Pruefen(op == '*' ? wert * rechts : wert / rechts);
        }
        return wert;
    }

    double Faktor() {
        if (ch_ >= '0' && ch_ <= '9') return Zahl();
        if (ch_ != '(' && ch_ != '+' && ch_ != '-') throw Fehler{"Zahl erwartet"};
        if (++tiefe_ > kMaxTiefe) throw Fehler{"Formel zu tief geschachtelt"};
        const char c = ch_;
        Lesen();
        double wert;
        if (c == '(') {
            wert = Ausdruck();
            Lesen();  // whatever follows closes the parenthesis
        } else {
            wert = c == '-' ? -Faktor() : Faktor();
        }
        --tiefe_;
        return wert;
    }

    double Zahl() {
        std::string ziffern;
        while ((ch_ >= '0' && ch_ <= '9') || ch_ == '.') {
            ziffern += ch_;
            Lesen();
        }
        // The longest valid start: digits, at most one point and its digits.
        const size_t zweiterPunkt = ziffern.find('.', ziffern.find('.') + 1);
        // 1.2.3 is cut to 1.2. Without a point, find gives npos, npos + 1 wraps to 0 and the
        // second search fails too.
        if (ziffern.find('.') != std::string::npos && zweiterPunkt != std::string::npos) {
            ziffern.resize(zweiterPunkt);
        }
        double wert = 0;
        const auto [ende, ec] = std::from_chars(ziffern.data(), ziffern.data() + ziffern.size(), wert);
        (void)ende;
        if (ec == std::errc::result_out_of_range) throw Fehler{kZuGross};
        return Pruefen(wert);
    }

    static double Pruefen(double wert) {
        // Catches infinity and NaN at the step that made them, before they spread.
        if (!std::isfinite(wert)) throw Fehler{kZuGross};
        return wert;
    }

    // The next character that is not a blank; a tab at the end.
    void Lesen() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        // The tab matches no digit, sign or operator, so it ends every loop above.
        ch_ = pos_ < text_.size() ? text_[pos_++] : '\t';
    }

    std::string_view text_;
    size_t pos_ = 0;
    char ch_ = '\t';
    int tiefe_ = 0;
};

}  // namespace

TFormelErgebnis FormelBerechnen(const rtl::AnsiString& formel, int nachkommastellen) {
    const int stellen = nachkommastellen < 0 ? 0 : (nachkommastellen > 18 ? 18 : nachkommastellen);
    TFormelErgebnis e;
    double wert = 0;
    try {
        Parser parser(formel);
        wert = parser.Ausdruck();
        // Tested on the final value only; an intermediate result may be larger as long as it is
        // finite.
        if (std::fabs(wert) > kMaxBetrag) throw Fehler{kZuGross};
        e.ok = true;
    } catch (const Fehler& f) {
        e.fehler = rtl::AnsiString(f.text);
        wert = 0;
    }
    // A zero may be negative, as in -0 or 0*-5; passing plain 0.0 keeps a minus sign out of the
    // text.
    e.text = rtl::FloatToStrFixed(wert == 0 ? 0.0 : wert, stellen);
    for (char& c : e.text) {
        if (c == ',') c = '.';
    }
    return e;
}

}  // namespace shell
