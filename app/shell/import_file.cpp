/*
 * Guards the start of a file import: it reads the chosen file only up to the limit of its import
 * kind and words the refusals. ImportdateiLesen asks Importgrenze for the limit, hands it to the
 * bounded reader and turns the error number into a result and a message, with ZuGrossMeldung for
 * files over the limit. TAbgelehnt is independent of that and collects refused lines for an
 * import's closing text. The limits stand twice, as bytes in Importgrenze and as text in
 * ZuGrossMeldung, and have to be changed together.
 */
#include "app/shell/import_file.h"

#include <cerrno>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/bounded_read.h"

namespace shell {

using namespace rtl::literals;

namespace {

constexpr uint64_t kMB = 1024 * 1024;

AnsiString Name(const std::filesystem::path& datei) { return rtl::Utf8ToCp1252(datei.string()); }

}  // namespace

uint64_t Importgrenze(TImport art) {
    switch (art) {
        case TImport::Adressen: return 10 * kMB;
        case TImport::Artikel: return 20 * kMB;
        case TImport::Preise: return 50 * kMB;
    }
    return 0;
}

AnsiString ZuGrossMeldung(TImport art, const AnsiString& datei) {
    AnsiString grenze;
    AnsiString grund;
    switch (art) {
        case TImport::Adressen:
            grenze = "10 MB";
            grund = AnsiString("Die Adressen werden vor dem Import ganz im Fenster angezeigt und in einem "
                               "Schritt gespeichert; 10 MB reichen für etwa 50.000 Adressen."_ansi);
            break;
        case TImport::Artikel:
            grenze = "20 MB";
            grund = AnsiString("Die Artikel werden in einem Schritt gespeichert, der bis zum Ende im Speicher "
                               "gehalten wird; 20 MB reichen für etwa 100.000 Artikel."_ansi);
            break;
        case TImport::Preise:
            grenze = "50 MB";
            grund = AnsiString("Die Preisliste wird ganz in den Speicher gelesen und jede Zeile protokolliert; "
                               "50 MB reichen für etwa 500.000 Preise."_ansi);
            break;
    }
    return "Die Datei " + datei + AnsiString(" ist größer als "_ansi) + grenze + " und wird nicht eingelesen.\r\n" +
           grund + "\r\nBitte die Datei aufteilen.";
}

void TAbgelehnt::Zeile(size_t nummer, const AnsiString& grund) {
    // Counted before the cap is tested, so anzahl_ covers the listed lines too: after 53 refused
    // lines gezeigt_ holds 50 and Text ends with "... und 3 weitere Zeilen nicht importiert."
    ++anzahl_;
    if (gezeigt_.size() < kGezeigteGruende) gezeigt_.push_back("Zeile " + std::to_string(nummer) + ": " + grund);
}

AnsiString TAbgelehnt::Text() const {
    AnsiString text;
    for (const AnsiString& zeile : gezeigt_) text += "\r\n" + zeile;
    if (anzahl_ > gezeigt_.size()) {
        text += "\r\n... und " + std::to_string(anzahl_ - gezeigt_.size()) + " weitere Zeilen nicht importiert.";
    }
    return text;
}

TImportLesen ImportdateiLesen(const std::filesystem::path& datei, TImport art, std::string& bytes,
                              AnsiString& fehler) {
    const int ergebnis = rtl::ReadBoundedFile(datei.string(), Importgrenze(art), bytes);
    if (ergebnis == 0) return TImportLesen::Gelesen;
    // The reader returns an errno value; EFBIG alone stands for the limit, so other failures share
    // the general message below, which gives no reason.
    if (ergebnis == EFBIG) {
        fehler = ZuGrossMeldung(art, Name(datei));
        return TImportLesen::ZuGross;
    }
    fehler = "Die Datei kann nicht gelesen werden: " + Name(datei);
    return TImportLesen::Fehler;
}

}  // namespace shell
