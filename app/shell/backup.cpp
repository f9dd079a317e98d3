#include "app/shell/backup.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/user_rights.h"
#include "app/shell/wait_form.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"

namespace shell {

namespace fs = std::filesystem;
using namespace rtl::literals;

namespace {

AnsiString Fehlertext(const fs::path& path, int error) {
    return FromNative(path.string()) + ": " + rtl::WriteErrorText(error, path.string());
}

// An open descriptor, closed with its owner.
class TOffen {
public:
    explicit TOffen(int fd) : fd_(fd) {}
    ~TOffen() {
        if (fd_ >= 0) ::close(fd_);
    }
    TOffen(const TOffen&) = delete;
    TOffen& operator=(const TOffen&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// A file or folder of the client that a copy takes: its path, its path
// relative to the client folder, and its open descriptor.
struct TEintrag {
    fs::path Pfad;
    fs::path Relativ;
    int Fd;
    bool Ordner;
};
using TBesucher = std::function<AnsiString(const TEintrag&)>;

// Hands every folder and regular file below the open folder to besuchen
// (a folder before what it holds), leaving out the sessions' files
// (Sitzungsdatei), links and anything else that is no file. Each entry is
// opened in the folder opened before it without following a link, and what
// it is is asked of the open file: a file or folder swapped for a link
// between the listing and the open is met as that link and left out, and
// one swapped after the open is read as the file that was opened. The first
// failure's text (a folder or file that cannot be read), or besuchen's.
AnsiString Durchlaufen(int ordner, const fs::path& pfad, const fs::path& relativ, const TBesucher& besuchen) {
    std::vector<std::string> namen;
    {
        const int lesen = ::openat(ordner, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* liste = lesen >= 0 ? ::fdopendir(lesen) : nullptr;
        if (liste == nullptr) {
            const int fehler = errno;
            if (lesen >= 0) ::close(lesen);
            return Fehlertext(pfad, fehler);
        }
        errno = 0;
        while (const dirent* e = ::readdir(liste)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // What the listing already tells is no file is not opened (a
            // device may answer an open).
            if (e->d_type != DT_UNKNOWN && e->d_type != DT_REG && e->d_type != DT_DIR) continue;
            namen.emplace_back(name);
        }
        const int fehler = errno;
        ::closedir(liste);
        if (fehler != 0) return Fehlertext(pfad, fehler);
    }
    for (const std::string& name : namen) {
        const fs::path p = pfad / name;
        const TOffen datei(::openat(ordner, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (datei.Fd() < 0) {
            // A link (ELOOP), a socket (ENXIO): no file of the client.
            if (errno == ELOOP || errno == ENXIO) continue;
            return Fehlertext(p, errno);
        }
        struct stat art {};
        if (::fstat(datei.Fd(), &art) != 0) return Fehlertext(p, errno);
        if (S_ISDIR(art.st_mode)) {
            if (AnsiString f = besuchen({p, relativ / name, datei.Fd(), true}); !f.empty()) return f;
            if (AnsiString f = Durchlaufen(datei.Fd(), p, relativ / name, besuchen); !f.empty()) return f;
        } else if (S_ISREG(art.st_mode) && !Sitzungsdatei(p)) {
            if (AnsiString f = besuchen({p, relativ / name, datei.Fd(), false}); !f.empty()) return f;
        }
    }
    return {};
}

// Durchlaufen from the client folder (which the settings name: a link there
// is followed).
AnsiString OrdnerDurchlaufen(const fs::path& folder, const TBesucher& besuchen) {
    const TOffen ordner(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (ordner.Fd() < 0) return Fehlertext(folder, errno);
    return Durchlaufen(ordner.Fd(), folder, {}, besuchen);
}

// Whether inner is outer or lies below it (both absolute and normal).
bool LiegtIn(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing "/" of a folder
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

bool Sitzungsdatei(const fs::path& file) {
    // Lock (".net"), moves (".mov"), undo log (".tra"), page journal
    // (".jnl") and their ".rel" variants; commit records (".cmt"), the
    // single-file database's journal (".cjl") and the work files a session
    // keeps for its next commit (".zsp").
    static const char* const kEndungen[] = {".net", ".rnt", ".mov", ".rmv", ".tra", ".rtr",
                                            ".jnl", ".rjl", ".cmt", ".cjl", ".zsp"};
    const AnsiString endung = rtl::AnsiLowerCase(FromNative(file.extension().string()));
    for (const char* e : kEndungen) {
        if (endung == e) return true;
    }
    return false;
}

int DateienZaehlen(const fs::path& folder) {
    int n = 0;
    OrdnerDurchlaufen(folder, [&n](const TEintrag& e) {
        if (!e.Ordner) ++n;
        return AnsiString();
    });
    return n;
}

AnsiString OrdnerKopieren(const fs::path& source, const fs::path& target,
                          const std::function<void(const fs::path&)>& fileDone) {
    const std::string wurzel = target.parent_path().string();
    {
        std::string link;
        const int fehler = rtl::MakeFolders(target.string(), &link, wurzel);
        if (fehler != 0) return FromNative(target.string()) + ": " + rtl::WriteErrorText(fehler, target.string(), link);
    }
    // The backup folder may be shared: each file replaces the one there
    // whole, and no link there (at a file, or a folder below the backup's
    // root) is followed. A link in the client folder is no file of the
    // client: neither it nor what it points to is copied. A file is copied
    // from the descriptor it was checked on, through its entry in /proc,
    // never by its name again.
    return OrdnerDurchlaufen(source, [&](const TEintrag& e) -> AnsiString {
        const fs::path to = target / e.Relativ;
        std::string link;
        if (e.Ordner) {
            const int fehler = rtl::MakeFolders(to.string(), &link, wurzel);
            if (fehler != 0) return FromNative(to.string()) + ": " + rtl::WriteErrorText(fehler, to.string(), link);
            return {};
        }
        const std::string geoeffnet = "/proc/self/fd/" + std::to_string(e.Fd);
        const int fehler = rtl::CopyRegularFile(geoeffnet, to.string(), rtl::CopyMode::Replace, &link, wurzel);
        if (fehler != 0) return FromNative(to.string()) + ": " + rtl::WriteErrorText(fehler, to.string(), link);
        if (fileDone) fileDone(e.Pfad);
        return {};
    });
}

AnsiString SicherungsordnerPruefen(const fs::path& clientFolder, const fs::path& backupFolder) {
    std::error_code error;
    const fs::path client = fs::weakly_canonical(fs::absolute(clientFolder), error);
    const fs::path backup = fs::weakly_canonical(fs::absolute(backupFolder), error);
    if (error) return {};
    if (LiegtIn(backup, client)) {
        return AnsiString("Der Sicherungsordner liegt im Mandantenordner: "_ansi) + FromNative(backup.string());
    }
    return {};
}

namespace {

// Every table of a client folder held exclusively by a session of its own
// for as long as it lives.
class TMandantGehalten {
public:
    TMandantGehalten() = default;
    TMandantGehalten(const TMandantGehalten&) = delete;
    TMandantGehalten& operator=(const TMandantGehalten&) = delete;
    ~TMandantGehalten() { Freigeben(); }

    // Opens every table of folder; the reason it could not (empty: all
    // held).
    AnsiString Halten(const AnsiString& folder, const AnsiString& privateDir) {
        db_.SetDatabaseName(kName);
        db_.SetDatabaseType(dac::dbtDirectory);
        db_.SetLocation(folder);
        db_.SetPrivateDir(privateDir);
        db_.SetExclusive(true);
        AnsiString name;
        try {
            db_.Open();
            db::TStringList namen;
            db_.GetTableNames(namen, false);
            for (const AnsiString& n : namen.Items()) {
                name = n;
                auto t = std::make_unique<dac::TZadTable>(nullptr);
                t->SetDatabaseName(kName);
                t->SetTableName(n);
                t->SetExclusive(true);
                t->Open();
                tabellen_.push_back(std::move(t));
            }
        } catch (const std::exception& e) {
            const AnsiString alle("Alle anderen Benutzer müssen das Programm beenden!!!"_ansi);
            const AnsiString grund = (name.empty() ? AnsiString() : name + ": ") + e.what();
            Freigeben();
            // The engine refuses a table another session holds as it
            // refuses one it may not write; a table that opens beside the
            // others is one another workstation has open.
            if (name.empty() || !NebenAnderenOffen(folder, privateDir, name)) return alle + "\r\n" + grund;
            return alle + "\r\n" +
                   AnsiString("Ein anderer Arbeitsplatz hat den Mandanten geöffnet (Tabelle \""_ansi) + name +
                   "\"). Er muss das Programm zuerst beenden; danach die Datensicherung noch einmal starten.";
        }
        return {};
    }

private:
    void Freigeben() {
        for (auto& t : tabellen_) t->Close();
        tabellen_.clear();
        if (db_.Connected()) db_.Close();
    }

    // Whether the table opens shared, for writing, through a connection of
    // its own.
    static bool NebenAnderenOffen(const AnsiString& folder, const AnsiString& privateDir, const AnsiString& table) {
        constexpr const char* kProbe = "DatensicherungProbe";
        try {
            dac::TZadDatabase db(nullptr);
            db.SetDatabaseName(kProbe);
            db.SetDatabaseType(dac::dbtDirectory);
            db.SetLocation(folder);
            db.SetPrivateDir(privateDir);
            db.Open();
            dac::TZadTable t(nullptr);
            t.SetDatabaseName(kProbe);
            t.SetTableName(table);
            // No second try read-only: the open must be one for writing.
            t.SetReadOnly(true);
            t.Open();
            t.Close();
            db.Close();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    static constexpr const char* kName = "Datensicherung";
    dac::TZadDatabase db_{nullptr};
    std::vector<std::unique_ptr<dac::TZadTable>> tabellen_;
};

// Step 5: the copy itself; the failure's text or empty.
AnsiString Kopieren(TFormHaupt& haupt) {
    if (haupt.SichPfad.empty()) return "Sicherungspfad fehlt in den Voreinstellungen!";
    const AnsiString nichtErfolgreich = "Datensicherung nicht erfolgreich!";
    const fs::path client = fs::path(Native(haupt.DBPfad)).lexically_normal();
    fs::path name = client.filename();
    if (name.empty()) name = client.parent_path().filename();
    const fs::path ordner = Native(haupt.SichPfad);
    const fs::path ziel = ordner / name;
    if (const AnsiString grund = SicherungsordnerPruefen(client, ziel); !grund.empty()) {
        return nichtErfolgreich + "\r\n" + grund;
    }
    TMandantGehalten gehalten;
    if (const AnsiString grund = gehalten.Halten(haupt.DBPfad, haupt.TempPfad); !grund.empty()) {
        return nichtErfolgreich + "\r\n" + grund;
    }

    std::error_code error;
    fs::create_directories(ordner, error);
    if (error || !fs::is_directory(ordner, error)) {
        return nichtErfolgreich + "\r\n" + "Kann Verzeichnis " + haupt.SichPfad + " nicht erstellen!";
    }

    TFWarten& warten = haupt.Formular<TFWarten>();
    warten.LText().setText(QStringLiteral("Datensicherung"));
    warten.PB1().setRange(0, DateienZaehlen(client));
    warten.PB1().setValue(0);
    warten.show();
    ui::TApplication::ProcessMessages();
    const AnsiString fehler = OrdnerKopieren(client, ziel, [&warten](const fs::path&) {
        warten.PB1().setValue(warten.PB1().value() + 1);
        ui::TApplication::ProcessMessages();
    });
    warten.hide();
    if (!fehler.empty()) return nichtErfolgreich + "\r\n" + fehler;
    return {};
}

}  // namespace

void Datensicherung(TFormHaupt& haupt) {
    if (haupt.Bearbeitung || haupt.Recht(kRechtDatensicherung) != 'J') {
        BerechtigungFehlt();
        return;
    }
    // "Alle anderen Benutzer müssen das Programm beenden!!!" is said when
    // it applies: the copy holds every table of the client alone, and a
    // session of another user that holds one refuses the backup with those
    // words (TMandantGehalten). A user working alone gets no warning.

    const Qt::WindowStates fenster = haupt.windowState();
    haupt.setWindowState((fenster & ~Qt::WindowActive) | Qt::WindowMinimized);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui::TApplication::ProcessMessages();

    // The structure upgrade calls the backup while disconnected and
    // connects again itself; only a connection that was there is restored.
    const bool verbunden = haupt.Datenbank.Connected();
    AnsiString fehler;
    try {
        haupt.TabellenSchliessen();
        haupt.Datenbank.CloseDataSets();
        haupt.Datenbank.Close();
        fehler = Kopieren(haupt);
    } catch (const std::exception& e) {
        fehler = AnsiString("Datensicherung nicht erfolgreich!\r\n") + e.what();
    }

    if (verbunden) {
        try {
            haupt.Datenbank.Open();
            haupt.Rechnungen.Open();
            haupt.AnsichtUmschalten(true);
        } catch (const std::exception& e) {
            fehler += (fehler.empty() ? "" : "\r\n") + AnsiString(e.what());
        }
    }
    QApplication::restoreOverrideCursor();
    haupt.setWindowState(fenster);
    ui::TApplication::ProcessMessages();

    if (!fehler.empty()) {
        ui::MessageDlg("", fehler, ui::mtError, ui::mbOK);
    } else {
        ui::MessageDlg("Meldung ...", "Sicherung beendet.", ui::mtInformation, ui::mbOK | ui::mbCancel);
    }
}

AnsiString Sicherungsfrage() {
    return AnsiString(
        "Ihre Daten können jederzeit verloren gehen.\r\n\r\nMöchten Sie jetzt eine Kopie ihrer Datenbank (nur "
        "aktueller Mandant!) in den\r\nunter \"Stammaten->Voreinstellungen\" angegebenen\r\nOrdner sichern?"_ansi);
}

bool SicherungsfrageFaellig(const TFormHaupt& haupt) {
    return !haupt.Abbruch && !haupt.UserEinst.NichtSichern && haupt.Recht(kRechtDatensicherung) == 'J';
}

void SicherungAmEnde(TFormHaupt& haupt) {
    if (!SicherungsfrageFaellig(haupt) || !haupt.Datensicherung1Click) return;
    if (ui::MessageDlg("Achtung...", Sicherungsfrage(), ui::mtConfirmation, ui::mbYes | ui::mbNo) == ui::mrYes) {
        haupt.Datensicherung1Click();
    }
}

}  // namespace shell
