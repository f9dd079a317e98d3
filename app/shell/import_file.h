#pragma once
// The files the imports read (addresses, article prices, articles): only
// the file the user chose, only a plain file, and none larger than its
// import's limit, which the refusal names with its reason:
//
// - addresses 10 MB (about 50,000 addresses): the whole file is shown in
//   the dialog's editable text before it is imported, and the import is one
//   transaction;
// - articles 20 MB (about 100,000 articles): one transaction, whose changed
//   pages all stay in memory until it commits;
// - article prices 50 MB (about 500,000 prices, a wholesaler's whole
//   list): the lines are held in memory and each is logged in the dialog;
//   the prices are written one by one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

enum class TImport { Adressen, Artikel, Preise };

// The largest file the import reads, in bytes.
uint64_t Importgrenze(TImport art);

// "Die Datei <name> ist größer als 10 MB ..." with the reason.
AnsiString ZuGrossMeldung(TImport art, const AnsiString& datei);

// How many refused lines an import's summary lists with their reasons
// before it only counts the rest.
inline constexpr size_t kGezeigteGruende = 50;

// How many lines an import reads between two looks at its progress window
// (its bar moved on, the user's "Abbrechen" taken).
inline constexpr size_t kFortschrittZeilen = 1000;

// The lines an import did not take: the first kGezeigteGruende with their
// reasons, the others only counted, so a file of nothing but bad lines
// keeps the memory small.
class TAbgelehnt {
public:
    // Line nummer (counted from 1) was not taken, for grund.
    void Zeile(size_t nummer, const AnsiString& grund);
    size_t Anzahl() const { return anzahl_; }
    // "\r\nZeile n: <reason>" for each listed line, then "\r\n... und N
    // weitere Zeilen nicht importiert." for the others; empty when none.
    AnsiString Text() const;

private:
    std::vector<AnsiString> gezeigt_;
    size_t anzahl_ = 0;
};

enum class TImportLesen { Gelesen, Fehler, ZuGross };

// The bytes of the file; otherwise a German message naming the file in
// fehler (missing, a folder, unreadable, or too large: ZuGrossMeldung).
TImportLesen ImportdateiLesen(const std::filesystem::path& datei, TImport art, std::string& bytes,
                              AnsiString& fehler);

}  // namespace shell
