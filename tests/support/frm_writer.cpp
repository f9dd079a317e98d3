/*
 * Builds a layout file in memory. FrmBytes joins version, general block and records; FrmRecord
 * fills one zeroed record at fixed offsets through Zahl and Text, which overwrite bytes in place
 * and never change the buffer's length.
 */
#include "tests/support/frm_writer.h"

#include <algorithm>

#include "app/print/frm_format.h"

namespace testsupport {
namespace {

// Lowest byte first: 258 becomes 02 01 00 00. The unsigned copy gives negative values their two's
// complement bytes, so -1 becomes four FF.
void Zahl(std::string& out, size_t offset, int32_t wert) {
    const auto u = static_cast<uint32_t>(wert);
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void Text(std::string& out, size_t offset, size_t feld, const std::string& text) {
    // One byte of the field holds the length: in a field of 64, a text of 70 is cut to 63. feld
    // must be from 1 to 256 for the length to fit its byte.
    const size_t laenge = std::min(text.size(), feld - 1);
    out[offset] = static_cast<char>(laenge);
    out.replace(offset + 1, laenge, text, 0, laenge);
}

}  // namespace

std::string FrmRecord(const print::TFormularObjekt& o, bool mitTabStop) {
    using namespace print::frm;
    std::string r(mitTabStop ? kRecordGroesse004 : kRecordGroesse003, '\0');
    Text(r, kBereichOffset, 64, o.Bereich);
    Zahl(r, kTypOffset, o.Typ);
    Zahl(r, kXOffset, o.X);
    Zahl(r, kYOffset, o.Y);
    Zahl(r, kHeightOffset, o.Height);
    Zahl(r, kWidthOffset, o.Width);
    // The run-time picture reference as the old editor left it in memory.
    Zahl(r, kBildOffset, 0x12345678);
    Text(r, kImagePathOffset, 256, o.ImagePath);
    Zahl(r, kLinienFarbeOffset, o.LinienFarbe);
    Zahl(r, kFuellFarbeOffset, o.FuellFarbe);
    Zahl(r, kAlignOffset, o.Align);
    Text(r, kTextOffset, 256, o.Text);
    Text(r, kFontNameOffset, 64, o.FontName);
    r[kFontStyleOffset] = static_cast<char>(o.FontStyle);
    Zahl(r, kFontSizeOffset, o.FontSize);
    if (mitTabStop) Zahl(r, kTabStopOffset, o.TabStop);
    return r;
}

std::string FrmBytes(const FrmDatei& datei) {
    using namespace print::frm;
    std::string out;
    // A given VersionLaenge may contradict the text, which is still written whole: 9 with "004"
    // gives a 9 and three characters.
    out += static_cast<char>(datei.VersionLaenge < 0 ? static_cast<int>(datei.Version.size()) : datei.VersionLaenge);
    out += datei.Version;
    const size_t slots = datei.Version == "002" ? kAllgemeinSlots002 : print::kAllgemeinSlots;
    std::string block(slots * kSlotGroesse, '\0');
    for (size_t i = 0; i < slots; ++i) {
        const print::TAllgemeinSlot& slot = print::kAllgemeinSlotTabelle[i];
        // A slot without a member pointer stands for Querformat, written as 1 or 0.
        Zahl(block, i * kSlotGroesse, slot.Feld == nullptr ? (datei.Allgemein.Querformat ? 1 : 0)
                                                           : datei.Allgemein.*slot.Feld);
    }
    out += block;
    for (const print::TFormularObjekt& o : datei.Objekte) out += FrmRecord(o, datei.MitTabStop);
    return out;
}

}  // namespace testsupport
