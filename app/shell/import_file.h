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

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

enum class TImport { Adressen, Artikel, Preise };

// The largest file the import reads, in bytes.
uint64_t Importgrenze(TImport art);

// "Die Datei <name> ist größer als 10 MB ..." with the reason.
AnsiString ZuGrossMeldung(TImport art, const AnsiString& datei);

enum class TImportLesen { Gelesen, Fehler, ZuGross };

// The bytes of the file; otherwise a German message naming the file in
// fehler (missing, a folder, unreadable, or too large: ZuGrossMeldung).
TImportLesen ImportdateiLesen(const std::filesystem::path& datei, TImport art, std::string& bytes,
                              AnsiString& fehler);

}  // namespace shell
