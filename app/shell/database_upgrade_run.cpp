// The structure upgrade as the main form runs it: messages, backup
// question, exclusive connection.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/client_structure.h"
#include "app/shell/database_upgrade.h"
#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"

namespace shell {
namespace {

using namespace rtl::literals;

const char* const kAchtung = "Achtung ...";

void Trennen(dac::TZadDatabase& db) {
    if (!db.Connected()) return;
    db.CloseDataSets();
    db.Close();
}

void Beenden(TFormHaupt& haupt) {
    Trennen(haupt.Datenbank);
    haupt.Datenbank.SetExclusive(false);
    haupt.Abbruch = true;
    ui::Application().Terminate();
}

// Widens the password column of the client's and of a shared user table;
// failing (another workstation has the table open) it stays as it is.
void PasswortfelderErweitern(TFormHaupt& haupt) {
    auto widen = [](const char* connection) {
        dac::TZadQuery query(nullptr);
        dac::TZadTable table(nullptr);
        query.SetDatabaseName(connection);
        table.SetDatabaseName(connection);
        try {
            PasswortfeldErweitern(query, table);
        } catch (const std::exception&) {
        }
        table.Close();
        query.Close();
    };
    widen("Datenbank");
    if (haupt.GemeinsameBenutzer && haupt.UserDB.Connected()) {
        haupt.TBUser.Close();
        widen("UserDB");
    }
}

// A user table shared in the data root belongs to no client, so no
// client's steps reach it: it gets the user fields the client has. False
// (told, the program ending) when it cannot, most often because another
// workstation has it open.
bool GemeinsameBenutzerAktualisieren(TFormHaupt& haupt) {
    if (!haupt.GemeinsameBenutzer || !haupt.UserDB.Connected()) return true;
    haupt.TBUser.Close();
    dac::TZadQuery query(nullptr);
    dac::TZadTable table(nullptr);
    query.SetDatabaseName(haupt.UserDB.DatabaseName());
    table.SetDatabaseName(haupt.UserDB.DatabaseName());
    try {
        BenutzerStrukturAktualisieren(query, table);
        return true;
    } catch (const std::exception& e) {
        const auto* schritt = dynamic_cast<const EStrukturFehler*>(&e);
        ui::MessageDlg(kAchtung,
                       "Die gemeinsame Benutzertabelle " + haupt.UserDB.Location() + "/User.dat" +
                           (schritt != nullptr ? " kann nicht auf Version " + std::to_string(schritt->Version) +
                                                     " umgestellt werden."
                                               : AnsiString(" kann nicht umgestellt werden.")) +
                           "\r\n" + "Dazu darf kein anderer Benutzer mit dem Programm arbeiten.",
                       ui::mtWarning, ui::mbOK);
        Beenden(haupt);
        return false;
    }
}

// The exclusive connection takes each table when it opens it: every table
// file of the client is opened once, so one another workstation holds
// stops the upgrade before anything changes. Opening a table may finish a
// structure change an earlier start left (a rebuild's work table that
// takes the table's place): a file gone by then is no table, and the
// folder is looked at once more for the table that came. A rebuild's work
// table ("~" and the rest of its table's name) comes after every other
// table: held by this connection, it could not be deleted by the open of
// the table whose rebuild it was, and that open would fail.
void AlleTabellenOeffnen(TFormHaupt& haupt) {
    for (int durchgang = 0; durchgang < 2; ++durchgang) {
        std::vector<std::filesystem::path> dateien;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(Native(haupt.Datenbank.Location()), error)) {
            if (entry.path().extension() == ".dat") dateien.push_back(entry.path());
        }
        if (error) throw std::runtime_error(error.message());
        std::stable_partition(dateien.begin(), dateien.end(), [](const std::filesystem::path& file) {
            return file.filename().string().rfind('~', 0) != 0;
        });
        bool verschwunden = false;
        for (const std::filesystem::path& file : dateien) {
            haupt.ControlTable.Close();
            haupt.ControlTable.SetTableName(FromNative(file.stem().string()));
            try {
                haupt.ControlTable.Open();
            } catch (const std::exception&) {
                if (std::filesystem::exists(file, error)) throw;
                verschwunden = true;
            }
            haupt.ControlTable.Close();
        }
        if (!verschwunden) return;
    }
}

}  // namespace

void DatenbankAktualisieren(TFormHaupt& haupt) {
    const int version = DatenbankversionLesen(haupt.ControlTable);

    if (version > kStrukturVersion) {
        ui::MessageDlg(kAchtung,
                       AnsiString("Das Programm ist älter als die Datenbankversion.\r\n"_ansi) +
                           "Bitte installieren Sie eine aktuelle Version des Programmes!" +
                           "\r\n" + "\r\n" + "Das Programmes wird beendet." + "\r\n" + "\r\n",
                       ui::mtWarning, ui::mbOK);
        Beenden(haupt);
        return;
    }
    if (version == kStrukturVersion) {
        if (!GemeinsameBenutzerAktualisieren(haupt)) return;
        PasswortfelderErweitern(haupt);
        return;
    }

    ui::MessageDlg(kAchtung,
                   AnsiString("Das Programm muss Änderungen an der Datenstruktur vornehmen.\r\n"_ansi) +
                       "Dazu darf kein anderer Benutzer mit dem Programm arbeiten." + "\r\n" +
                       "\r\n" +
                       "Bitte starten Sie erst, wenn die anderen Benutzer das Programm beendet "
                       "haben.",
                   ui::mtWarning, ui::mbOK);
    Trennen(haupt.Datenbank);

    // The backup runs as the administrator "Admin".
    haupt.AktBenutzer = "Admin";
    haupt.IstAdmin = true;
    if (ui::MessageDlg("Achtung...",
                       AnsiString("Ihre Daten können jederzeit verloren gehen.\r\n\r\nMöchten Sie "
                                  "jetzt eine Kopie ihrer Datenbank in den\r\nunter "
                                  "\"Stammaten->Voreinstellungen\" angegebenen\r\nOrdner "
                                  "sichern?"_ansi),
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) == ui::mrYes) {
        if (haupt.Datensicherung1Click) haupt.Datensicherung1Click();
    }
    haupt.AktBenutzer = kKeinBenutzer;
    haupt.IstAdmin = false;

    try {
        haupt.Datenbank.SetExclusive(true);
        haupt.Datenbank.Open();
        AlleTabellenOeffnen(haupt);
    } catch (const std::exception&) {
        ui::MessageDlg("Fehler ...", "Programm wird beendet!", ui::mtError, ui::mbOK);
        Beenden(haupt);
        return;
    }

    StrukturUmgebung umgebung{haupt.TmpQuery, haupt.ZadQuery1, haupt.ControlTable};
    try {
        StrukturAktualisieren(umgebung, version, [](int v) {
            ui::MessageDlg(kAchtung,
                           "Die Datenbank wird auf Version " + std::to_string(v) + " umgestellt.",
                           ui::mtInformation, ui::mbOK);
        });
    } catch (const EStrukturFehler& e) {
        ui::MessageDlg(kAchtung,
                       "Datenbankumstellung auf Version " + std::to_string(e.Version) +
                           " fehlgeschlagen.",
                       ui::mtWarning, ui::mbOK);
        Beenden(haupt);
        return;
    }
    if (!GemeinsameBenutzerAktualisieren(haupt)) return;
    PasswortfelderErweitern(haupt);

    Trennen(haupt.Datenbank);
    haupt.Datenbank.SetExclusive(false);
    haupt.Datenbank.Open();
}

}  // namespace shell
