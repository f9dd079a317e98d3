/*
 * Fills an RTF template in memory and saves it as a new letter. The steps build on each other:
 * Start checks that an opener exists, DocumentFromTemplate loads the text, GoToBookmark sets the
 * range that TypeText replaces, and Finish writes the file and opens it. Loading and finishing
 * clear the error text first, so a false answer with an empty text means there is no further
 * reason to tell.
 */
#include "app/masterdata/word_letter.h"

#include <cerrno>
#include <string>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/bounded_read.h"
#include "platform/rtl/file_replace.h"

namespace masterdata {

using namespace rtl::literals;

RtfWordLetter::RtfWordLetter(std::filesystem::path folder, AnsiString nummer,
                             std::function<bool(const std::filesystem::path&)> oeffnen)
    : folder_(std::move(folder)), nummer_(std::move(nummer)), oeffnen_(std::move(oeffnen)) {}

// Finish calls oeffnen_ without testing it, so a false answer here must end the letter.
bool RtfWordLetter::Start() { return static_cast<bool>(oeffnen_); }

bool RtfWordLetter::DocumentFromTemplate(const std::filesystem::path& vorlage) {
    fehler_.clear();
    std::string inhalt;
    const int ergebnis = rtl::ReadBoundedFile(vorlage.string(), kBriefvorlageMax, inhalt);
    if (ergebnis != 0) {
        const AnsiString name = "Die Briefvorlage \"" + rtl::Utf8ToCp1252(vorlage.string()) + "\" ";
        switch (ergebnis) {
            case EFBIG:
                fehler_ = name + AnsiString("ist größer als "_ansi) +
                          std::to_string(kBriefvorlageMax / (1024 * 1024)) + " MB und wird nicht gelesen.";
                break;
            case EISDIR: fehler_ = name + "ist ein Ordner."; break;
            case EINVAL:
                fehler_ = name + AnsiString("ist keine gewöhnliche Datei (sondern ein Gerät, eine Pipe oder ein Link "
                                            "darauf) und wird nicht gelesen."_ansi);
                break;
            default: fehler_ = name + "kann nicht gelesen werden: " + rtl::WriteErrorText(ergebnis, {}); break;
        }
        return false;
    }
    // Anything not starting as RTF is refused without an error text; the text and name already
    // held stay unchanged.
    if (inhalt.rfind("{\\rtf", 0) != 0) return false;
    rtf_ = std::move(inhalt);
    name_ = vorlage.stem().string();
    return true;
}

bool RtfWordLetter::GoToBookmark(const AnsiString& name) {
    // Cleared first, so after a failed search TypeText does nothing instead of writing into the
    // previous bookmark.
    von_ = bis_ = std::string::npos;
    const std::string anfang = "{\\*\\bkmkstart " + name + "}";
    const std::string ende = "{\\*\\bkmkend " + name + "}";
    const size_t a = rtf_.find(anfang);
    if (a == std::string::npos) return false;
    // The end group is looked for only behind the start group, which keeps von_ at or before bis_.
    const size_t e = rtf_.find(ende, a + anfang.size());
    if (e == std::string::npos) return false;
    von_ = a + anfang.size();
    bis_ = e;
    return true;
}

std::string RtfWordLetter::Escape(const AnsiString& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            // CR LF counts as one break, so the LF is skipped; a lone CR or LF gives a break as
            // well.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\line ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (c >= 0x80 || c < 0x20) {
            // Control characters such as tab take this form too. Byte 0xE4 splits into 14 and 4
            // and becomes \'e4.
            out += "\\'";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void RtfWordLetter::TypeText(const AnsiString& text) {
    if (von_ == std::string::npos) return;
    const std::string wert = Escape(text);
    rtf_.replace(von_, bis_ - von_, wert);
    // The range now spans the new value, so typing again replaces it rather than adding to it.
    // With von_ 20, a value of 5 bytes puts bis_ at 25.
    bis_ = von_ + wert.size();
}

bool RtfWordLetter::Finish() {
    fehler_.clear();
    if (rtf_.empty()) return false;
    const std::string stamm = name_ + " " + nummer_;
    // The first try has no suffix and the last is " (999)"; if all names are taken, the answer is
    // false without an error text.
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path ziel =
            folder_ / (stamm + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".rtf");
        // Made only when nothing holds the name: never over an existing
        // letter, never through a link.
        std::string link;
        const int ergebnis = rtl::WriteNewFile(ziel.string(), rtf_, &link);
        if (ergebnis == EEXIST) continue;
        if (ergebnis != 0) {
            fehler_ = "Der Brief \"" + rtl::Utf8ToCp1252(ziel.string()) + "\" kann nicht geschrieben werden: " +
                      rtl::WriteErrorText(ergebnis, ziel.string(), link);
            return false;
        }
        // Noted before opening, so Written names the saved letter even when no program could open
        // it.
        written_ = ziel;
        return oeffnen_(ziel);
    }
    return false;
}

}  // namespace masterdata
