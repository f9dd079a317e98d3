/*
 * Collects quoted values in one byte string, where ersterWert_ tells whether the record being
 * built still waits for its first value.
 */
#include "app/print/csv_writer.h"

#include "app/print/layout_file.h"

namespace print {

namespace {

void Anfuegen(AnsiString& ziel, std::string_view text) {
    ziel += '"';
    for (char c : text) {
        if (c == '"') ziel += '"';
        ziel += c;
    }
    ziel += '"';
}

}  // namespace

AnsiString CsvWert(std::string_view text) {
    AnsiString wert;
    wert.reserve(text.size() + 2);
    Anfuegen(wert, text);
    return wert;
}

void TCsvDatei::Wert(std::string_view text) {
    // The separator goes before a value, so no record ends in ";".
    if (!ersterWert_) bytes_ += ';';
    ersterWert_ = false;
    Anfuegen(bytes_, text);
}

void TCsvDatei::ZeileEnde() {
    bytes_ += "\r\n";
    ersterWert_ = true;
}

void TCsvDatei::Zeile(const std::vector<AnsiString>& werte) {
    // An empty list still gives a line, holding just CR LF.
    for (const auto& w : werte) Wert(w);
    ZeileEnde();
}

// Writes the bytes as they stand, including a record not yet ended.
bool TCsvDatei::Schreiben(const AnsiString& pfad, AnsiString& fehler) const {
    return DateiSicherSchreiben(pfad, bytes_, fehler);
}

}  // namespace print
