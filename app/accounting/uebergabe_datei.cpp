#include "app/accounting/uebergabe_datei.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <QDir>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using namespace rtl::literals;

namespace {

[[noreturn]] void Fehlschlag(const std::string& was, int fehler) {
    throw std::runtime_error(was + ": " + std::strerror(fehler));
}

AnsiString Verdoppelt(const AnsiString& wert, const AnsiString& q) {
    if (q.empty()) return wert;
    AnsiString out;
    size_t von = 0;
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
        zeile += t.Qualifier + Verdoppelt(werte[i], t.Qualifier) + t.Qualifier;
    }
    return zeile;
}

void UebergabedateiSchreiben(const std::string& pfad, const AnsiString& inhalt) {
    namespace fs = std::filesystem;
    const fs::path ziel(pfad);
    const fs::path ordner = ziel.has_parent_path() ? ziel.parent_path() : fs::path(".");
    std::string temp;
    int fd = -1;
    std::minstd_rand zufall(std::random_device{}());
    for (int versuch = 0; fd < 0 && versuch < 100; ++versuch) {
        temp = (ordner / ("." + ziel.filename().string() + "." + std::to_string(zufall()) + ".tmp")).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) Fehlschlag(ordner.string(), errno);
    }
    if (fd < 0) Fehlschlag(ordner.string(), EEXIST);
    const auto aufgeben = [&](int fehler) {
        ::close(fd);
        ::unlink(temp.c_str());
        Fehlschlag(pfad, fehler);
    };
    for (size_t geschrieben = 0; geschrieben < inhalt.size();) {
        const ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
        if (n < 0) {
            if (errno == EINTR) continue;
            aufgeben(errno);
        }
        geschrieben += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) aufgeben(errno);
    if (::close(fd) != 0) {
        const int fehler = errno;
        ::unlink(temp.c_str());
        Fehlschlag(pfad, fehler);
    }
    if (::rename(temp.c_str(), pfad.c_str()) != 0) {
        const int fehler = errno;
        ::unlink(temp.c_str());
        Fehlschlag(pfad, fehler);
    }
    // The rename itself survives a crash only once the folder is on disk.
    const int dir = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool UebergabedateiWaehlen(QWidget* parent, const QString& titel, const QString& filter, const QString& ordner,
                           const QString& name, std::string& datei) {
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
