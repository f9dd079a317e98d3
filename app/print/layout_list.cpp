/*
 * Lists the layout files of one folder by name. FormularListe and Mahnformulare both run Liste,
 * which scans the folder once, filters on the extension and on the MAHNUNG prefix, and sorts what
 * remains. The flag passed to Liste is the only difference between the two, so a file never
 * appears in both lists.
 */
#include "app/print/layout_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QString>

#include "app/print/layout_file.h"
#include "platform/ui/qt_text.h"

namespace print {
namespace {

bool IstMahnung(std::string_view name) {
    constexpr std::string_view kMahnung = "MAHNUNG";
    if (name.size() < kMahnung.size()) return false;
    for (size_t i = 0; i < kMahnung.size(); ++i) {
        const char ch = name[i];
        const char gross = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
        if (gross != kMahnung[i]) return false;
    }
    return true;
}

// The layout names of the folder: the dunning layouts (mahnungen) or all
// others.
std::vector<rtl::AnsiString> Liste(std::string_view ordner, bool mahnungen) {
    std::vector<rtl::AnsiString> namen;
    std::error_code fehler;
    std::filesystem::directory_iterator it(NativerPfad(ordner), fehler);
    // A folder that cannot be opened skips the loop; an error during the scan ends it and keeps
    // the names found so far.
    for (; !fehler && it != std::filesystem::directory_iterator(); it.increment(fehler)) {
        std::error_code artFehler;
        if (!it->is_regular_file(artFehler)) continue;
        const std::string utf8 = it->path().filename().string();
        const rtl::AnsiString datei = rtl::Utf8ToCp1252(utf8);
        // Only names that survive the round trip through Windows-1252 are kept, since the caller
        // has just the converted name to find the file by.
        if (rtl::Cp1252ToUtf8(datei) != utf8) continue;
        const size_t frmx = FrmxPosition(datei);
        // The second test wants the extension at the very end: "a.frmx.bak" ends in "x.bak" and is
        // skipped. A hit in the first test guarantees that the name is long enough for the substr.
        if (frmx == std::string_view::npos || FrmxPosition(datei.substr(datei.size() - kFrmx.size())) != 0) {
            continue;
        }
        // Position 0 is a file called just ".frmx", which would give an empty layout name.
        if (frmx == 0 || IstMahnung(datei) != mahnungen) continue;
        namen.push_back(datei.substr(0, frmx));
    }
    std::sort(namen.begin(), namen.end(), [](const rtl::AnsiString& a, const rtl::AnsiString& b) {
        const int vergleich = ui::ToQt(a).compare(ui::ToQt(b), Qt::CaseInsensitive);
        // Names equal but for case fall back to a byte comparison, so their order does not depend
        // on the directory scan.
        return vergleich != 0 ? vergleich < 0 : a < b;
    });
    return namen;
}

}  // namespace

std::vector<rtl::AnsiString> FormularListe(std::string_view ordner) { return Liste(ordner, false); }

std::vector<rtl::AnsiString> Mahnformulare(std::string_view ordner) { return Liste(ordner, true); }

}  // namespace print
