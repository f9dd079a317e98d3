#include "app/print/shipped_layouts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <QFile>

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

std::string Grund(int fehler) { return std::strerror(fehler); }

// Writes bytes to a new temporary file in ordner and syncs it; its path in
// tmp. False and fehler on failure (no temporary file left).
bool TemporaerSchreiben(const std::string& ordner, const std::string& name, std::string_view bytes, std::string& tmp,
                        std::string& fehler) {
    std::string muster = ordner + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(muster.data(), O_CLOEXEC);
    if (fd < 0) {
        fehler = Grund(errno);
        return false;
    }
    tmp = muster;
    size_t geschrieben = 0;
    while (geschrieben < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + geschrieben, bytes.size() - geschrieben);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fehler = Grund(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        geschrieben += static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        fehler = Grund(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        fehler = Grund(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

enum class TAnlegen { Angelegt, Vorhanden, Fehler };

// The whole file under its name, only while that name is free: a hard link
// fails on an existing name where a rename would replace it. A file system
// without hard links falls back to a rename after a last look.
TAnlegen Anlegen(const std::string& ordner, const std::string& datei, std::string_view bytes, std::string& fehler) {
    const std::string ziel = ordner + "/" + datei;
    std::string tmp;
    if (!TemporaerSchreiben(ordner, datei, bytes, tmp, fehler)) return TAnlegen::Fehler;
    TAnlegen ergebnis = TAnlegen::Angelegt;
    if (::link(tmp.c_str(), ziel.c_str()) != 0) {
        const int e = errno;
        if (e == EEXIST) {
            ergebnis = TAnlegen::Vorhanden;
        } else if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK) {
            if (Vorhanden(ziel)) {
                ergebnis = TAnlegen::Vorhanden;
            } else if (::rename(tmp.c_str(), ziel.c_str()) != 0) {
                fehler = Grund(errno);
                ergebnis = TAnlegen::Fehler;
            }
        } else {
            fehler = Grund(e);
            ergebnis = TAnlegen::Fehler;
        }
    }
    ::unlink(tmp.c_str());
    if (ergebnis == TAnlegen::Angelegt) {
        // The new name reaches the disk with the folder.
        const int dir = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return ergebnis;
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
        std::string fehler;
        const TAnlegen ergebnis = bytes.empty() ? TAnlegen::Fehler
                                                : Anlegen(nativ, rtl::Cp1252ToUtf8(name + AnsiString(kFrmx)), bytes, fehler);
        if (ergebnis == TAnlegen::Angelegt && angelegt) angelegt->push_back(name);
        if (ergebnis != TAnlegen::Fehler) continue;
        if (!fehlerText.empty()) fehlerText += ", ";
        fehlerText += name + " (" + rtl::Utf8ToCp1252(fehler.empty() ? "nicht im Programm" : fehler) + ")";
    }
    if (fehlerText.empty()) return true;
    meldung = {AnsiString(kFehlerCaption),
               "Die Formulare konnten nicht im Ordner " + AnsiString(ordner) + " angelegt werden: " + fehlerText};
    return false;
}

}  // namespace print
