#include "app/print/shipped_layouts.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <QFile>

#include "platform/rtl/file_replace.h"
#include "platform/ui/qt_text.h"

// A Qt resource in a static library is registered only when asked for by
// name (the linker would drop its object otherwise); outside any namespace.
static void FormulareRessourceLaden() { Q_INIT_RESOURCE(formulare); }

namespace print {
namespace {

const std::vector<AnsiString> kNamen = {"Standard", "Lieferschein", "Mahnung", "Bargeld", "Naka", "Auswertung"};

bool Vorhanden(const std::string& pfad) {
    struct stat info {};
    return ::lstat(pfad.c_str(), &info) == 0;
}

}  // namespace

const std::vector<AnsiString>& MitgelieferteFormulare() { return kNamen; }

AnsiString MitgeliefertesFormular(std::string_view name) {
    FormulareRessourceLaden();
    for (const AnsiString& n : kNamen) {
        if (n != name) continue;
        QFile datei(QStringLiteral(":/formulare/") + ui::ToQt(n) + QStringLiteral(".frmx"));
        if (!datei.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = datei.readAll();
        return AnsiString(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return {};
}

bool FormulareErgaenzen(std::string_view ordner, TLayoutMeldung& meldung, std::vector<AnsiString>* angelegt) {
    const std::string nativ = NativerPfad(ordner);
    AnsiString fehlerText;
    for (const AnsiString& name : kNamen) {
        // Found in any letter case, as the readers find a layout.
        if (Vorhanden(NativerPfad(AnsiString(ordner) + "/" + name + AnsiString(kFrmx)))) continue;
        const AnsiString bytes = MitgeliefertesFormular(name);
        // The whole file under its name, only while that name is free
        // (another workstation may be making it now): never over a file,
        // never through a link.
        const std::string ziel = nativ + "/" + rtl::Cp1252ToUtf8(name + AnsiString(kFrmx));
        std::string link;
        const int ergebnis = bytes.empty() ? -1 : rtl::WriteNewFile(ziel, bytes, &link);
        if (ergebnis == 0 && angelegt) angelegt->push_back(name);
        if (ergebnis == 0 || ergebnis == EEXIST) continue;
        if (!fehlerText.empty()) fehlerText += ", ";
        fehlerText += name + " (" + (ergebnis < 0 ? AnsiString("nicht im Programm")
                                                  : rtl::WriteErrorText(ergebnis, ziel, link)) + ")";
    }
    if (fehlerText.empty()) return true;
    meldung = {AnsiString(kFehlerCaption),
               "Die Formulare konnten nicht im Ordner " + AnsiString(ordner) + " angelegt werden: " + fehlerText};
    return false;
}

}  // namespace print
