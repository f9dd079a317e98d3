#pragma once
// The transfer file of the invoice journals: delimited text for the
// accountant, one line per document, Windows-1252, every line ending in
// CR LF.
//
// Each field is the qualifier Q, the value and Q again, the fields joined
// by the separator S (none before the first or after the last). A Q inside
// a value is written twice, so a reader splitting on S outside Q finds as
// many fields as the header names; with no qualifier ("keiner") values are
// written as they are. The caller passes the column names and the values.
//
// The file is written into a temporary file in the target folder, flushed
// to disk and renamed over the target: a failure leaves the old file as it
// was and no temporary behind.

#include <string>
#include <vector>

#include <QString>

#include "platform/rtl/cp1252.h"

class QWidget;

namespace accounting {

using rtl::AnsiString;

struct TUebergabeTrenner {
    AnsiString Qualifier;  // Q
    AnsiString Separator;  // S
};

// The combos' texts: "keiner" is no qualifier, "Tab" the tab character;
// any other text is used as it is (also an empty one).
TUebergabeTrenner UebergabeTrenner(const AnsiString& feldtrenner, const AnsiString& texttrenner);

// One line without its CR LF.
AnsiString UebergabeZeile(const std::vector<AnsiString>& werte, const TUebergabeTrenner& t);

// The lines of a file: the header line when asked, then the rows.
class TUebergabeText {
public:
    explicit TUebergabeText(TUebergabeTrenner trenner) : trenner_(std::move(trenner)) {}
    void Zeile(const std::vector<AnsiString>& werte) { text_ += UebergabeZeile(werte, trenner_) + "\r\n"; }
    const AnsiString& Text() const { return text_; }

private:
    TUebergabeTrenner trenner_;
    AnsiString text_;
};

// Writes the bytes to the file (a UTF-8 path) as described above; raises
// std::runtime_error with the system's reason on failure.
void UebergabedateiSchreiben(const std::string& pfad, const AnsiString& inhalt);

// The save dialog (through the dialog runner): false when cancelled; else
// the chosen file (UTF-8) in datei. ordner is the initial folder, name the
// proposed file name.
bool UebergabedateiWaehlen(QWidget* parent, const QString& titel, const QString& filter, const QString& ordner,
                           const QString& name, std::string& datei);

// UebergabedateiSchreiben; a failure is told ("Übergabedatei konnte nicht
// geschrieben werden!", caption "Fehler ...", with the reason) and gives
// false.
bool UebergabedateiSpeichern(const std::string& pfad, const AnsiString& inhalt);

}  // namespace accounting
