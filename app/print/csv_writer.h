#pragma once
// Semicolon-separated text files for other programs: every value in double
// quotes (a quote inside doubled), ";" between values, CR LF after each
// record, Windows-1252 bytes without a byte order mark. A line break inside
// a value stays as it is, inside its quotes.

#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace print {

using rtl::AnsiString;

// One value: "3/4" Rohr -> "3/4"" Rohr" with the enclosing quotes.
AnsiString CsvWert(std::string_view text);

// The records of one file, built value by value.
class TCsvDatei {
public:
    // Appends a value to the record being built.
    void Wert(std::string_view text);
    // Ends the record being built (CR LF).
    void ZeileEnde();
    // A whole record at once.
    void Zeile(const std::vector<AnsiString>& werte);

    // The finished records.
    const AnsiString& Bytes() const { return bytes_; }
    // Writes the finished records to a temporary file beside pfad and
    // renames it over pfad; on failure the old file stays whole and fehler
    // holds the system's reason.
    bool Schreiben(const AnsiString& pfad, AnsiString& fehler) const;

private:
    AnsiString bytes_;
    bool ersterWert_ = true;
};

}  // namespace print
