/*
 * Builds the delimited lines of a transfer file and puts the finished text on disk. The combo
 * texts become a TUebergabeTrenner, UebergabeZeile joins one row with it, and
 * UebergabedateiWaehlen supplies the path for the writing step. UebergabedateiSchreiben raises on
 * failure, while UebergabedateiSpeichern wraps it and turns the exception into a message and
 * false.
 */
#include "app/accounting/uebergabe_datei.h"

#include <stdexcept>

#include <QDir>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using namespace rtl::literals;

namespace {

AnsiString Verdoppelt(const AnsiString& wert, const AnsiString& q) {
    // An empty q would be found at every position without von moving on, so the loop below would
    // never end.
    if (q.empty()) return wert;
    AnsiString out;
    size_t von = 0;
    // Copies the stretch before each hit, then q twice, and goes on behind the hit. With q as the
    // double quote, 5"x is found at 1 and becomes 5""x.
    for (size_t p = wert.find(q); p != AnsiString::npos; p = wert.find(q, von)) {
        out.append(wert, von, p - von).append(q).append(q);
        von = p + q.size();
    }
    return out.append(wert, von, AnsiString::npos);
}

}  // namespace

TUebergabeTrenner UebergabeTrenner(const AnsiString& feldtrenner, const AnsiString& texttrenner) {
    TUebergabeTrenner t;
    t.Qualifier = texttrenner == "keiner" ? AnsiString() : texttrenner;
    t.Separator = feldtrenner == "Tab" ? AnsiString("\t") : feldtrenner;
    return t;
}

AnsiString UebergabeZeile(const std::vector<AnsiString>& werte, const TUebergabeTrenner& t) {
    AnsiString zeile;
    for (size_t i = 0; i < werte.size(); ++i) {
        if (i > 0) zeile += t.Separator;
        // With the double quote and a semicolon, the values A and 5"x give "A";"5""x". An empty
        // value still gets its two qualifiers.
        zeile += t.Qualifier + Verdoppelt(werte[i], t.Qualifier) + t.Qualifier;
    }
    return zeile;
}

void UebergabedateiSchreiben(const std::string& pfad, const AnsiString& inhalt) {
    std::string link;
    const int fehler = rtl::ReplaceFile(pfad, inhalt, &link);
    // The path is UTF-8 but the error text Windows-1252, so the text is converted before joining.
    // UebergabedateiSpeichern converts the whole message back for the dialog.
    if (fehler != 0) throw std::runtime_error(pfad + ": " + rtl::Cp1252ToUtf8(rtl::WriteErrorText(fehler, pfad, link)));
}

bool UebergabedateiWaehlen(QWidget* parent, const QString& titel, const QString& filter, const QString& ordner,
                           const QString& name, std::string& datei) {
    // gewaehlt carries the proposal into the dialog and the choice out of it; datei is untouched
    // on cancel.
    QString gewaehlt = QDir(ordner).filePath(name);
    if (!ui::Dialogs().SaveFileName(parent, titel, filter, gewaehlt) || gewaehlt.isEmpty()) return false;
    datei = gewaehlt.toStdString();
    return true;
}

bool UebergabedateiSpeichern(const std::string& pfad, const AnsiString& inhalt) {
    try {
        UebergabedateiSchreiben(pfad, inhalt);
        return true;
    } catch (const std::exception& e) {
        ui::MessageDlg("Fehler ...",
                       AnsiString("Übergabedatei konnte nicht geschrieben werden!"_ansi) + "\r\n" + rtl::Utf8ToCp1252(e.what()),
                       ui::mtError, ui::mbOK);
        return false;
    }
}

}  // namespace accounting
