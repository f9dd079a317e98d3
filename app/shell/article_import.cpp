/*
 * Turns a text file of articles into new rows of the article table. The whole file is read into
 * memory and its prices are looked at once to settle how it writes numbers, before the first line
 * is taken apart. Each line then becomes a TArtikelzeile that is either valid or carries a reason,
 * and valid ones are posted inside one transaction. Reasons gather in a list that the closing
 * message shows. The import ends by commit, by the user's stop or by a failure, and the last two
 * roll back.
 */
#include "app/shell/article_import.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/shell/admin_tools.h"
#include "app/shell/import_file.h"
#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/wait_form.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace shell {

using namespace rtl::literals;

namespace {

constexpr unsigned char kMittelpunkt = 0xB7;

// Cuts blanks and control characters such as tab or CR at both ends. The casts matter: with a
// signed char an umlaut byte would be negative, count as below the blank and be cut off.
AnsiString Trimmen(std::string_view text) {
    size_t a = 0;
    size_t e = text.size();
    while (a < e && static_cast<unsigned char>(text[a]) <= ' ') ++a;
    while (e > a && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return AnsiString(text.substr(a, e - a));
}

// Tests one Windows-1252 byte, so the list must be a literal in that encoding. The middle dot is
// not in it, which is why Filtern asks for it first.
bool Erlaubt(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    static const std::string_view andere = " %(),-/_°ÄÖÜßäöü"_ansi;
    return andere.find(static_cast<char>(c)) != std::string_view::npos;
}

// Drops what Erlaubt refuses and keeps the dot itself behind the line break it causes: "·rot·blau"
// becomes "·rot" and, on the next line, "·blau". The break depends on the output, so a dot
// preceded by nothing but dropped characters starts no empty line.
AnsiString Filtern(const AnsiString& text, bool mitPunkt) {
    AnsiString out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (mitPunkt && c == kMittelpunkt) {
            if (!out.empty()) out += "\r\n";
            out += ch;
        } else if (Erlaubt(c)) {
            out += ch;
        }
    }
    return out;
}

// The price field of a line: the rest after the fourth ";" (empty when the
// line has fewer).
std::string_view Preisfeld(std::string_view line) {
    size_t von = 0;
    for (int n = 0; n < 4; ++n) {
        const size_t g = line.find(';', von);
        if (g == std::string_view::npos) return {};
        von = g + 1;
    }
    // Further separators stay in the price: "1;A;B;C;2,50;x" gives "2,50;x". ArtikelzeileLesen
    // cuts the price at the same place, so the form is judged on the text that is read later.
    return line.substr(von);
}

}  // namespace

// value is 0 unless a number was read, also when the result reports a failure. A field of blanks
// counts as read.
TZahlLesen PreisLesen(const AnsiString& text, TZahlform form, double& value) {
    value = 0;
    if (Trimmen(text).empty()) return TZahlLesen::Gelesen;
    rtl::Currency preis;
    const TZahlLesen gelesen = ImportBetragLesen(text, form, preis);
    if (gelesen == TZahlLesen::Gelesen) value = preis.ToDouble();
    return gelesen;
}

// Shows formen the price of each line, including lines the import refuses later; a line with too
// few fields hands over an empty one.
TZahlform ArtikelZahlform(std::string_view inhalt) {
    TZahlformen formen;
    for (size_t anfang = 0; anfang < inhalt.size();) {
        size_t ende = inhalt.find('\n', anfang);
        if (ende == std::string_view::npos) ende = inhalt.size();
        std::string_view zeile = inhalt.substr(anfang, ende - anfang);
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        formen.Sehen(Preisfeld(zeile));
        anfang = ende + 1;
    }
    return formen.Form();
}

// The checks run in a fixed order and the first that fails gives the reason. Gueltig is set at the
// very end, so a return before it means the line is refused; fields filled by then may still hold
// text.
TArtikelzeile ArtikelzeileLesen(AnsiString line, TZahlform form) {
    TArtikelzeile z;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return z;
    size_t grenzen[4];
    size_t von = 0;
    for (size_t& g : grenzen) {
        g = line.find(';', von);
        if (g == AnsiString::npos) {
            z.Grund = "Feld fehlt";
            return z;
        }
        von = g + 1;
    }
    z.Nummer = line.substr(0, grenzen[0]);
    // Field n lies between separators n and n + 1. In "4711;Rohr;lang;info;2,50" they stand at 4,
    // 9, 14 and 19, so feld(0) takes 4 bytes from position 5, "Rohr".
    auto feld = [&](int n) { return Trimmen(std::string_view(line).substr(grenzen[n] + 1, grenzen[n + 1] - grenzen[n] - 1)); };
    z.Bezeichnung = Filtern(feld(0), false);
    const AnsiString lang = Filtern(feld(1), true);
    z.Zusatz1 = feld(2);
    if (z.Nummer.empty()) {
        z.Grund = "Artikelnummer leer";
        return z;
    }
    // Tested after the filter, so a description such as "***", of which nothing is kept, is
    // refused too.
    if (z.Bezeichnung.empty()) {
        z.Grund = "Bezeichnung leer";
        return z;
    }
    const AnsiString preis = line.substr(grenzen[3] + 1);
    switch (PreisLesen(preis, form, z.VK)) {
        case TZahlLesen::Gelesen:
            break;
        case TZahlLesen::KeineZahl:
            z.Grund = "Preis ist keine Zahl";
            return z;
        case TZahlLesen::Mehrdeutig:
            z.Grund = "Preis " + Trimmen(preis) +
                      " ist mehrdeutig: die Datei schreibt Zahlen mit Dezimalkomma und mit Dezimalpunkt";
            return z;
    }
    z.Langtext = lang.empty() ? z.Bezeichnung : z.Bezeichnung + "\r\n" + lang;
    // The prefix comes after the check for an empty number, which it would otherwise hide: "4711"
    // is stored as "300.4711".
    z.Nummer = "300." + z.Nummer;
    z.Gueltig = true;
    return z;
}

void Vennikartikel(TFormHaupt& haupt) {
    // The file the user chooses, proposed as "Artikel.csv" in the program
    // folder; never one the process's working folder happens to hold.
    QString gewaehlt = ui::ToQt(ProgrammOrdner() + "Artikel.csv");
    if (!ui::Dialogs().OpenFileName(&haupt, QStringLiteral("Artikelimport"),
                                    QStringLiteral("Artikeldatei (*.csv);;Alle Dateien (*)"), gewaehlt) ||
        gewaehlt.isEmpty()) {
        return;
    }
    int importiert = 0;
    // The first reasons and a count: a file of nothing but bad lines keeps
    // the memory small.
    TAbgelehnt abgelehnt;
    bool inTransaktion = false;
    // The line the user stopped the import at (0: not stopped).
    size_t abgebrochenBei = 0;
    size_t zeilen = 0;
    TFWarten& warten = haupt.Formular<TFWarten>();
    try {
        std::string inhalt;
        AnsiString fehler;
        const TImportLesen gelesen =
            ImportdateiLesen(std::filesystem::path(gewaehlt.toStdString()), TImport::Artikel, inhalt, fehler);
        // Returns before the wait window is shown and the transaction begun, so there is nothing
        // to undo here.
        if (gelesen == TImportLesen::ZuGross) {
            ui::MessageDlg("Meldung", fehler, ui::mtError, ui::mbOK);
            ui::MessageDlg("Meldung", "0 Artikel importiert.", ui::mtInformation, ui::mbOK);
            return;
        }
        if (gelesen != TImportLesen::Gelesen) throw std::runtime_error("Artikeldatei");
        // A last line without LF counts as well: "a\nb" and "a\nb\n" are both 2 lines, the same
        // count the loop below reaches.
        zeilen = static_cast<size_t>(std::count(inhalt.begin(), inhalt.end(), '\n'));
        if (!inhalt.empty() && inhalt.back() != '\n') ++zeilen;
        // The progress in lines, with "Abbrechen".
        warten.LText().setText(QStringLiteral("Artikelimport"));
        warten.PB1().setRange(0, static_cast<int>(std::min<size_t>(zeilen, INT32_MAX)));
        warten.PB1().setValue(0);
        warten.Abbrechbar(true);
        warten.show();
        ui::TApplication::ProcessMessages();
        dac::TZadTable& t = ArtikelOeffnen(haupt);
        // One transaction: a process killed during the import, or the user
        // stopping it, leaves the table as it was; rows that cannot be
        // posted are cancelled within.
        haupt.Datenbank.StartTransaction();
        // Set after the start has succeeded, so that the handler below never rolls back a
        // transaction that did not begin.
        inTransaktion = true;
        db::TField& nummer = *t.FieldByName("Nummer");
        db::TField& bezeichnung = *t.FieldByName("Bezeichnung");
        db::TField& langtext = *t.FieldByName("Langtext");
        db::TField& zusatz = *t.FieldByName("Zusatz1");
        db::TField& vk = *t.FieldByName("VK");
        db::TField& me = *t.FieldByName("ME");
        db::TField& ust = *t.FieldByName("UST");
        db::TField& vkIst = *t.FieldByName("VKist");
        db::TField& agr = *t.FieldByName("AGR");
        const AnsiString stueck("Stück"_ansi);
        const TZahlform form = ArtikelZahlform(inhalt);
        // Each key of the file with the line that had it first.
        std::unordered_map<AnsiString, size_t> ersteZeile;
        size_t anfang = 0;
        for (size_t n = 1; anfang < inhalt.size(); ++n) {
            size_t ende = inhalt.find('\n', anfang);
            if (ende == std::string::npos) ende = inhalt.size();
            const std::string_view zeile(inhalt.data() + anfang, ende - anfang);
            // Must move on before the first "continue", or a skipped line would be read again
            // without end. n rises in the loop head, so skipped lines keep their place in the
            // numbering.
            anfang = ende + 1;
            if (n % kFortschrittZeilen == 0) {
                warten.PB1().setValue(static_cast<int>(std::min<size_t>(n, INT32_MAX)));
                warten.LText().setText(QStringLiteral("Artikelimport: Zeile %1 von %2").arg(n).arg(zeilen));
                // The user's clicks too: "Abbrechen" is one.
                ui::TApplication::ProcessMessages();
                if (warten.Abgebrochen()) {
                    // Line n itself has not been read yet. Numbering from 1 leaves 0 free for "not
                    // stopped".
                    abgebrochenBei = n;
                    break;
                }
            }
            // The bytes before the first ";", or the whole line without one. They are compared as
            // they stand; trimming serves just the test for emptiness.
            const AnsiString schluessel(zeile.substr(0, zeile.find(';')));
            // A line whose number an earlier line had is left out, and said
            // so, wherever the earlier one stands (an empty line or number
            // has its own reason).
            if (!Trimmen(schluessel).empty()) {
                const auto [frueher, neu] = ersteZeile.try_emplace(schluessel, n);
                if (!neu) {
                    abgelehnt.Zeile(n, AnsiString("Artikelnummer wie in Zeile ") + std::to_string(frueher->second));
                    continue;
                }
            }
            const TArtikelzeile a = ArtikelzeileLesen(AnsiString(zeile), form);
            if (!a.Gueltig) {
                if (!a.Grund.empty()) abgelehnt.Zeile(n, a.Grund);
                continue;
            }
            try {
                t.Append();
                nummer.SetAsString(a.Nummer);
                bezeichnung.SetAsString(a.Bezeichnung);
                langtext.SetAsString(a.Langtext);
                zusatz.SetAsString(a.Zusatz1);
                vk.SetAsFloat(a.VK);
                me.SetAsString(stueck);
                ust.SetAsInteger(1);
                vkIst.SetAsString("netto");
                agr.SetAsString("300");
                t.Post();
                ++importiert;
            } catch (const std::exception& e) {
                // Discards the half-filled row so that the next Append starts afresh. An exception
                // thrown here leaves the loop and ends the whole import in the outer handler.
                t.Cancel();
                abgelehnt.Zeile(n, AnsiString("nicht gespeichert: ") + e.what());
            }
        }
        if (abgebrochenBei > 0) {
            // Cleared before the rollback, so a rollback that throws is not tried a second time by
            // the handler. The commit below does it the other way round: if it throws, the flag is
            // still set and the handler rolls back.
            inTransaktion = false;
            importiert = 0;
            haupt.Datenbank.Rollback();
        } else {
            haupt.Datenbank.Commit();
            inTransaktion = false;
        }
    } catch (const std::exception&) {
        // A failure of the import itself (not of one row) keeps nothing.
        haupt.ttb.Cancel();
        if (inTransaktion) {
            importiert = 0;
            // The reasons go with the rows, so the closing message after a failure reads 0
            // articles without a list.
            abgelehnt = TAbgelehnt{};
            try {
                haupt.Datenbank.Rollback();
            } catch (const std::exception&) {
                // The import's own failure is the one to show.
            }
        }
        // Done here as well as below so that the wait window is gone before the error message
        // opens.
        warten.Abbrechbar(false);
        warten.hide();
        ui::MessageDlg("Meldung", "Fehler beim Import der Artikel", ui::mtError, ui::mbOK);
    }
    warten.Abbrechbar(false);
    warten.hide();
    // Reached after success, stop and failure alike, so the shared tool table is not left open on
    // the articles.
    haupt.ttb.Close();
    if (abgebrochenBei > 0) {
        ui::MessageDlg("Meldung",
                       "Import bei Zeile " + std::to_string(abgebrochenBei) + " von " + std::to_string(zeilen) +
                           AnsiString(" abgebrochen: keine Artikel importiert, der Artikelstamm ist unverändert."_ansi) +
                           abgelehnt.Text(),
                       ui::mtInformation, ui::mbOK);
        return;
    }
    // Also follows the error message of a failed import, then with a count of 0.
    ui::MessageDlg("Meldung", std::to_string(importiert) + " Artikel importiert." + abgelehnt.Text(),
                   ui::mtInformation, ui::mbOK);
}

}  // namespace shell
