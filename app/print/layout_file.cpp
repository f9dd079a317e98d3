/*
 * Gives the layout readers and writers their text conversions and their access to the disk.
 * Attribute values leave through XmlAttributwert and come back through AnsiAusXml, so a change to
 * one usually needs its counterpart in the other; FontStyleText and FontStyleAusText form a second
 * such pair. Reading and writing both turn the application's path into a native one first.
 * Failures come back as a status or as false with a text, and no state is kept between calls.
 */
#include "app/print/layout_file.h"

#include <sys/stat.h>

#include <fstream>

#include <QString>

#include "app/print/layout_reader.h"
#include "engine/storage/os_path.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/qt_text.h"

namespace print {

// External linkage comes from the extern declaration in the header; a namespace-level const would
// otherwise be local to this file.
const std::string_view kFehlerCaption = "Fehler ...";

namespace {

// The index is the bit number in the style byte, so the order must not change.
constexpr std::string_view kStilNamen[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

}  // namespace

size_t FrmxPosition(std::string_view name) {
    // Adding to i instead of subtracting from name.size() keeps the unsigned arithmetic from
    // wrapping when the name is shorter than the extension. The match may stand anywhere:
    // "A.FRMX.bak" gives 1.
    for (size_t i = 0; i + kFrmx.size() <= name.size(); ++i) {
        size_t k = 0;
        while (k < kFrmx.size()) {
            const char ch = name[i + k];
            const char klein = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            if (klein != kFrmx[k]) break;
            ++k;
        }
        if (k == kFrmx.size()) return i;
    }
    return std::string_view::npos;
}

// Style 5 (bits 0 and 2) gives "fsBold,fsUnderline"; 0 gives an empty text, and bits above 3 are
// dropped.
AnsiString FontStyleText(uint8_t style) {
    AnsiString out;
    for (int bit = 0; bit < 4; ++bit) {
        if ((style & (1u << bit)) == 0) continue;
        if (!out.empty()) out += ',';
        out += kStilNamen[bit];
    }
    return out;
}

uint8_t FontStyleAusText(std::string_view text) {
    uint8_t style = 0;
    for (int bit = 0; bit < 4; ++bit) {
        // A plain substring search, so separators, order and unknown names don't matter.
        if (text.find(kStilNamen[bit]) != std::string_view::npos) style |= static_cast<uint8_t>(1u << bit);
    }
    return style;
}

AnsiString XmlAttributwert(std::string_view text) {
    AnsiString out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range tests
        // below.
        const auto byte = static_cast<uint8_t>(ch);
        switch (byte) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\r': out += "&#13;"; continue;
            case '\n': out += "&#10;"; continue;
            case '\t': out += "&#9;"; continue;
            default: break;
        }
        if (byte < 0x20) {
            out += '?';
        } else if (byte >= 0x80 && byte <= 0x9F) {
            out += "&#" + std::to_string(static_cast<unsigned>(rtl::Cp1252ToUnicode(byte))) + ";";
        } else {
            out += ch;
        }
    }
    return out;
}

AnsiString AnsiAusXml(QStringView text) {
    AnsiString out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        // A pair is joined into one character, so that it yields one '?' and not two.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (ch >= 0x80 && ch <= 0x9F) {
            out += static_cast<char>(ch);
            continue;
        }
        const int byte = rtl::UnicodeToCp1252(ch);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

// The result points into pfad and lives no longer than its text; a path ending in a separator
// gives an empty name.
std::string_view OhneOrdner(std::string_view pfad) {
    const size_t trenner = pfad.find_last_of("/\\");
    return trenner == std::string_view::npos ? pfad : pfad.substr(trenner + 1);
}

std::string NativerPfad(std::string_view pfad) { return zad::NativePath(pfad); }

// bytes stays untouched on Fehlt and ZuGross, but may hold a partial read on Unlesbar.
TDateiStatus DateiLesen(const AnsiString& pfad, AnsiString& bytes, int64_t maxGroesse) {
    const std::string native = NativerPfad(pfad);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return TDateiStatus::Fehlt;
    if (info.st_size > maxGroesse) return TDateiStatus::ZuGross;
    std::ifstream in(native, std::ios::binary);
    if (!in) return TDateiStatus::Unlesbar;
    // The file may grow under us: one byte past its size tells, and what is
    // read never passes the limit by more than that byte.
    bytes.assign(static_cast<size_t>(info.st_size) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Asking for one byte too many normally ends in eof and fail, so only bad() signals an error.
    // A 100-byte file is read into 101 bytes and gcount() cuts it back to 100.
    if (in.bad()) return TDateiStatus::Unlesbar;
    bytes.resize(static_cast<size_t>(in.gcount()));
    // With a limit of 100, a file grown from 100 gives 101 bytes and ZuGross; one grown from 60
    // gives 61 and Unlesbar.
    if (static_cast<int64_t>(bytes.size()) > info.st_size) {
        // Grown while read: whatever it holds now is no whole layout.
        return static_cast<int64_t>(bytes.size()) > maxGroesse ? TDateiStatus::ZuGross : TDateiStatus::Unlesbar;
    }
    return TDateiStatus::Gelesen;
}

TDateiStatus DateiLesen(const AnsiString& pfad, AnsiString& bytes) {
    return DateiLesen(pfad, bytes, kMaxDateiGroesse);
}

// fehler is set only on failure; success leaves its old content.
bool DateiSicherSchreiben(const AnsiString& pfad, std::string_view bytes, AnsiString& fehler) {
    const std::string native = NativerPfad(pfad);
    std::string link;
    const int ergebnis = rtl::ReplaceFile(native, bytes, &link);
    if (ergebnis == 0) return true;
    fehler = rtl::WriteErrorText(ergebnis, native, link);
    return false;
}

bool LayoutDateiSchreiben(const AnsiString& pfad, std::string_view bytes, TLayoutMeldung& meldung) {
    AnsiString fehler;
    if (DateiSicherSchreiben(pfad, bytes, fehler)) return true;
    meldung = {AnsiString(kFehlerCaption), "Das Formular " + pfad + " konnte nicht gespeichert werden: " + fehler};
    return false;
}

}  // namespace print
