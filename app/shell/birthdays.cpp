/*
 * Walks the days of the window one by one and folds them into one range of month-and-day numbers
 * per calendar year; each range becomes a BETWEEN term, and the terms are joined with OR.
 */
#include "app/shell/birthdays.h"

#include <cmath>
#include <string>
#include <vector>

namespace shell {
namespace {

// A run of consecutive days of one year, as month * 100 + day.
struct Run {
    int year;
    int from;
    int to;
};

constexpr int kFebruary28 = 228;
constexpr int kFebruary29 = 229;

}  // namespace

rtl::AnsiString GeburtstagsSql(rtl::TDateTime heute, int vorlauf) {
    const double today = std::floor(heute);
    // More than half a year each way is every day of the year.
    const int n = vorlauf < 1 ? 0 : (vorlauf > 183 ? 183 : vorlauf);
    std::vector<Run> runs;
    for (int offset = -n; offset <= n; ++offset) {
        int year = 0;
        int month = 0;
        int day = 0;
        rtl::DecodeDate(today + offset, year, month, day);
        const int code = month * 100 + day;
        // The numbers drop from 1231 to 101 at the turn of the year, so a run must not cross it:
        // 30 December with vorlauf 3 gives 1227 to 1231 and 101 to 102.
        if (!runs.empty() && runs.back().year == year) {
            runs.back().to = code;
        } else {
            runs.push_back({year, code, code});
        }
    }
    std::string condition;
    for (Run& run : runs) {
        // A run that goes on into March spans 229 anyway; one that ends on the 28th has to be
        // widened.
        if (!rtl::IsLeapYear(run.year) && run.to == kFebruary28) run.to = kFebruary29;
        if (!condition.empty()) condition += " OR ";
        condition += "(EXTRACT(MONTH FROM GebDatum)*100+EXTRACT(DAY FROM GebDatum) BETWEEN " +
                     std::to_string(run.from) + " AND " + std::to_string(run.to) + ")";
    }
    return "SELECT * FROM Ansprechpartner a, Kunden k WHERE (" + condition +
           ")AND(Art='D')AND(a.Nummer=k.Nummer) ORDER BY GebDatum";
}

}  // namespace shell
