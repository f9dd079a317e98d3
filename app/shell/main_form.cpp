/*
 * Runs the main window from construction to shut-down: the constructor names databases and tables
 * and registers commands, the first showing opens a client's data and logs the user in, and
 * closing stores settings before the databases go. Mandant and DBPfad say which client folder is
 * in use, Bearbeitung that a document is being edited, and Abbruch that the start has failed.
 * Start-up work runs in steps that are skipped once Abbruch is set, so a failure falls through to
 * one place that closes everything. Switching and copying clients follow the same rule as the
 * start: tables and database are closed before the location changes.
 */
#include "app/shell/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/print/layout_list.h"
#include "app/print/main_form_layouts.h"
#include "app/print/shipped_layouts.h"
#include "app/shell/layout_editor_opener.h"
#include "app/shell/page_editor.h"
#include "app/shell/table_export_opener.h"
#include "app/shell/admin_tools.h"
#include "app/shell/article_import.h"
#include "app/shell/backup.h"
#include "app/shell/birthdays.h"
#include "app/shell/client_choice_form.h"
#include "app/shell/client_structure.h"
#include "app/shell/clock.h"
#include "app/shell/colours.h"
#include "app/shell/database_upgrade.h"
#include "app/shell/document_export.h"
#include "app/shell/global_settings.h"
#include "app/shell/grid_layouts.h"
#include "app/shell/lock_form.h"
#include "app/shell/login_form.h"
#include "app/shell/main_commands.h"
#include "app/shell/main_list.h"
#include "app/shell/master_dialogs.h"
#include "app/shell/new_client_form.h"
#include "app/shell/old_documents_form.h"
#include "app/shell/payment_terms_conversion.h"
#include "app/shell/position_grid_view.h"
#include "app/shell/program_paths.h"
#include "app/shell/query_text.h"
#include "app/shell/standard_texts.h"
#include "app/shell/user_form.h"
#include "app/shell/user_rights.h"
#include "app/shell/workstation_settings.h"
#include "platform/db/field.h"
#include "platform/db/money_fields.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/file_replace.h"
#include "platform/rtl/rename_no_replace.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using ui::FromQt;
using ui::ToQt;

using namespace rtl::literals;

// Set by the constructor and cleared by the destructor. The registry outlives the form, so the
// routines registered without a captured form test this pointer before using it.
TFormHaupt* FormHaupt = nullptr;

namespace {

// A static inside the function is created at the first call, so a registration works no matter
// which source file's static objects are set up first.
std::map<AnsiString, std::function<void()>>& Registry() {
    static std::map<AnsiString, std::function<void()>> forms;
    return forms;
}

constexpr const char* kErsterMandant = "Mandant1";
// Before the folder of a client being made; no client's name holds it.
constexpr const char* kMandantInArbeit = "~";

// The layouts that come with the program which the client folder lacks; an
// older client gets them when it is opened. A folder that cannot take them
// (read-only, say) stays as it is: printing then names the missing layout.
void FehlendeFormulareAnlegen(const AnsiString& dbPfad) {
    print::TLayoutMeldung ignoriert;
    print::FormulareErgaenzen(dbPfad, ignoriert);
}

}  // namespace

// The latest registration of a name wins, and an empty function removes the name. Removing is
// therefore how a command is made unavailable again.
void RegisterForm(const AnsiString& name, std::function<void()> show) {
    if (show) {
        Registry()[name] = std::move(show);
    } else {
        Registry().erase(name);
    }
}

bool IsFormRegistered(const AnsiString& name) {
    return Registry().count(name) != 0;
}

// An unknown name is no error but returns false, so callers such as Erinnerungen can ask for a
// form without checking first. An exception from the opener passes through to the caller.
bool ShowRegisteredForm(const AnsiString& name) {
    auto it = Registry().find(name);
    if (it == Registry().end()) return false;
    it->second();
    return true;
}

// ---- FormCreate ---------------------------------------------------------------

TFormHaupt::TFormHaupt(std::vector<AnsiString> arguments)
    : QMainWindow(nullptr), ui(std::make_unique<Ui::TFormHaupt>()), arguments_(std::move(arguments)) {
    FormHaupt = this;
    QCoreApplication::setOrganizationName(QStringLiteral("NORVEX"));
    QCoreApplication::setApplicationName(QStringLiteral("Belvora"));
    // Creates the widgets of the form's definition; every ui-> access below depends on it.
    ui->setupUi(this);

    // Numbers, money and dates follow the fixed German settings of
    // platform/rtl; Qt's widgets (date edits, spin boxes) the same.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Every grid and bound edit shows the client's amounts of money alike.
    db::SetMoneyFieldNames(Geldspalten());

    struct Connection {
        dac::TZadDatabase& db;
        const char* name;
    };
    for (Connection c : {Connection{Datenbank, "Datenbank"}, Connection{UserDB, "UserDB"},
                         Connection{ImportDB, "ImportDB"}}) {
        // The name is the alias by which tables and queries find their database. No folder is set
        // here, because the client is known only in FormShow.
        c.db.SetDatabaseName(c.name);
        c.db.SetDatabaseType(dac::dbtDirectory);
        c.db.SetIndexPageSize(4096);
        c.db.SetBlobBlockSize(512);
        c.db.SetExclusive(false);
        c.db.SetReadOnly(false);
    }
    struct Table {
        dac::TZadTable& table;
        const char* file;
    };
    // Tables with an empty file name are work tables that get their name just before use, as ttb
    // does when a copied client is emptied.
    for (Table t : {Table{Rechnungen, "Dokumente.dat"}, Table{Globals, "Globals.dat"},
                    Table{Steuersaetze, "Steuersaetze.dat"}, Table{TBUser, "User.dat"},
                    Table{ControlTable, ""}, Table{ttb, ""}}) {
        t.table.SetDatabaseName("Datenbank");
        if (*t.file != '\0') t.table.SetTableName(t.file);
    }
    // Binding to the alias instead of a folder means that a client switch only has to move
    // Datenbank; tables and queries follow without being set up again.
    for (dac::TZadQuery* q : {&TmpQuery, &ZadQuery1, &qreadonly, &q2, &qProjekte}) {
        q->SetDatabaseName("Datenbank");
    }
    struct Working {
        dac::TZadTable& table;
        const char* file;
        const char* index;
    };
    // The third value is the index that gives the table its order; where it is empty none is set
    // and the table keeps its default order.
    for (Working w : {Working{Kunden, "Kunden.dat", "KNummer"}, Working{Lieferanten, "Lieferanten.dat", ""},
                      Working{Artikel, "Artikel.dat", ""}, Working{RechLoad, "Dokumente.dat", ""},
                      Working{TPositionen, "Positionen.dat", ""},
                      Working{Kundenumsatz, "Kundenumsatz.dat", ""},
                      Working{Textbausteine, "Textbausteine.dat", "TKBez"},
                      Working{TbZuschlaege, "Zuschlaege.dat", "ZuBezeichnung"},
                      Working{AGR, "AGR.dat", ""},
                      Working{Zahlungsbedingungen, "Zahlungsbedingungen.dat", "KurzBez"},
                      Working{TblProjekt, "Projekte.dat", ""}}) {
        w.table.SetDatabaseName("Datenbank");
        w.table.SetTableName(w.file);
        if (*w.index != '\0') w.table.SetIndexName(w.index);
    }

    // The status bar's two panels.
    for (const char* name : {"StatusPanel0", "StatusPanel1"}) {
        auto* panel = new QLabel(ui->StatusBar1);
        panel->setObjectName(QString::fromLatin1(name));
        // Character 11 of the name is its digit: "StatusPanel1" gives '1' and so stretch 1,
        // "StatusPanel0" gives 0. The second panel takes the spare width, while the first gets a
        // fixed width at the end of the start. Longer or shorter names would break this index.
        ui->StatusBar1->addWidget(panel, name[11] == '1' ? 1 : 0);
    }

    // These members are replaceable hooks. Inside the lambdas the shell:: prefix picks the free
    // function; the bare name would mean the member being assigned.
    GlobalsLesen = [this] { shell::GlobalsLesen(*this); };
    GridLayoutLaden = [this] { shell::GridLayoutLaden(*this, *ui->GAusw); };
    GridLayoutSpeichern = [this] { shell::GridLayoutSpeichern(*this, *ui->GAusw); };
    Standardfarben = [this] { shell::Standardfarben(*this); };
    ui->GAusw->SetColumns(GAuswStandardspalten());
    ListeEinrichten(*this);
    MenueAufbauen(*this);

    DatenbankAktualisieren = [this] { shell::DatenbankAktualisieren(*this); };
    FormulareEinlesen = [this] {
        // The editor's own boxes (forms among the children have boxes of
        // that name too); the list also chooses a new document's layout.
        Formulare = print::FormularListe(DBPfad);
        QComboBox* boxen[2] = {};
        for (int i = 0; i < 2; ++i)
            for (auto* box : findChildren<QComboBox*>(QString::fromLatin1(i == 0 ? "CBFormular" : "CBFormular1")))
                if (box->window() == this) boxen[i] = box;
        // Both boxes exist only once the editor page has been built. A call before that still
        // reads the list into Formulare but leaves the boxes alone.
        if (boxen[0] && boxen[1]) print::FormulareEinlesen(DBPfad, *boxen[0], *boxen[1]);
    };
    StammdialogeAnmelden(*this);
    PositionskommandosAnmelden();
    FormulareditorAnmelden(*this);
    TabellenexportAnmelden(*this);
    EditorseiteAufbauen();
    SeiteneditorAnmelden(*this);
    Datensicherung1Click = [this] { shell::Datensicherung(*this); };
    // Registered routines like this one fetch the form at the time of the call and do nothing once
    // it is gone.
    RegisterForm("Datensicherung", [] {
        if (FormHaupt != nullptr) FormHaupt->Datensicherung1Click();
    });
    RegisterForm("TFSperr", [] {
        if (FormHaupt != nullptr) ui::Dialogs().ShowModal(FormHaupt->Formular<TFSperr>());
    });
    // "Mitarbeiter / &Benutzer": its command lets only the user "Admin" in.
    RegisterForm("TFUser", [] {
        if (FormHaupt != nullptr) BenutzerBearbeiten(*FormHaupt);
    });
    RegisterForm("TAlteVorgaengeLoeschen", [] {
        if (FormHaupt != nullptr &&
            ui::Dialogs().ShowModal(FormHaupt->Formular<TAlteVorgaengeLoeschen>()) == ui::mrYes) {
            ui::MessageDlg("Fertig", AnsiString("Löschen durchgeführt."_ansi), ui::mtInformation, ui::mbOK);
        }
    });
    RegisterForm("Artikelimport", [] {
        if (FormHaupt != nullptr) Vennikartikel(*FormHaupt);
    });
    RegisterForm("Werkzeuge", [] {
        if (FormHaupt != nullptr) WerkzeugezurAdministration(*FormHaupt);
    });
    RegisterForm("ZBsergaenzen", [] {
        if (FormHaupt != nullptr) Zahlungsbedingungenkonvertieren(*FormHaupt);
    });
    RegisterForm("Dokumentexportieren", [] {
        if (FormHaupt != nullptr) Dokumentexportieren1Click(*FormHaupt);
    });

    DateiKopieren = [](const std::string& from, const std::string& to) {
        // Made anew in the new client folder, never through a link.
        std::string link;
        const int fehler = rtl::CopyRegularFile(from, to, rtl::CopyMode::New, &link);
        // Turns the error number into an exception, so that the copying loop in neuerMandant1Click
        // stops at the first file that fails and takes the whole copy back.
        if (fehler != 0) {
            throw std::runtime_error(to + ": " + rtl::Cp1252ToUtf8(rtl::WriteErrorText(fehler, to, link)));
        }
    };

    Bearbeitung = false;
    ui->PStartbild->setVisible(true);
    ui->PErfassungAlt->setVisible(false);
    ui->PErfassungNeu->setVisible(false);
    setWindowState(Qt::WindowMaximized);
}

TFormHaupt::~TFormHaupt() {
    // Hidden while the document still lives: the grid's views read its rows
    // as they hide.
    hide();
    // The grid lets go of its data before the tables behind it close. Tables and queries then
    // close ahead of their databases, and the databases last.
    ui->GAusw->SetDataSource(nullptr);
    TabellenSchliessen();
    q2.Close();
    Rechnungen.Close();
    for (dac::TZadTable* t : {&Globals, &Steuersaetze, &TBUser, &ControlTable, &ttb}) t->Close();
    for (dac::TZadQuery* q : {&TmpQuery, &ZadQuery1, &qreadonly}) q->Close();
    for (dac::TZadDatabase* db : {&Datenbank, &UserDB, &ImportDB}) DatenbankSchliessen(*db);
    // Clears the pointer only if it still means this form; a form made later would otherwise lose
    // its entry.
    if (FormHaupt == this) FormHaupt = nullptr;
}

// Does nothing for a database that is not connected, so the different ways out can all call it
// without checking. The data sets still attached are closed before the connection itself.
void TFormHaupt::DatenbankSchliessen(dac::TZadDatabase& db) {
    if (!db.Connected()) return;
    db.CloseDataSets();
    db.Close();
}

void TFormHaupt::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window appears again, but the start may run only once.
    // The flag is set before FormShow because that method processes messages and opens dialogs,
    // during which another show event can arrive.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TFormHaupt::closeEvent(QCloseEvent* event) {
    // Once FormClose has run, a further close event is accepted without asking or saving again. If
    // the user refuses, the event is ignored and the window stays open with nothing changed.
    if (!closed_ && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (!closed_) FormClose();
    event->accept();
}

// ---- Start-up -------------------------------------------------------------------

bool TFormHaupt::Schritt(const AnsiString& message, const std::function<void()>& step) {
    // Runs one part of the start. After an earlier failure the step is skipped and false returned;
    // an exception shows the given message, not its own text, and ends the program through
    // Beenden. Callers can therefore line up steps without testing each one.
    if (Abbruch) return false;
    try {
        step();
        return true;
    } catch (const std::exception&) {
        ui::MessageDlg("Fehler", message, ui::mtError, ui::mbOK);
        Beenden();
        return false;
    }
}

// Control returns to the caller after this, so code that must not go on has to test Abbruch or
// return by itself.
void TFormHaupt::Beenden() {
    Abbruch = true;
    ui::Application().Terminate();
}

// The start proper, run once from showEvent. Paths and switches come first, then the client, the
// databases, the login, and at last the list, window and reminders, which depend on the user's
// settings.
void TFormHaupt::FormShow() {
    AktProjektnummer = 0;
    AktProjektname.clear();
    ui->CBLetztPrj->setCurrentIndex(-1);
    ui::TApplication::ProcessMessages();

    TempPfad = TempOrdner();
    // The private folder for temporary data is set before either database is opened.
    ImportDB.SetPrivateDir(TempPfad);
    Datenbank.SetPrivateDir(TempPfad);

    DBPfad.clear();
    Datenpfad = "unbekannt";
    Mandant = "kein Mandant";
    Abbruch = false;

    RegModus = false;
    UNCModus = false;
    // Only the first two arguments are looked at, in any order and any case: "-reg" becomes "-REG"
    // and sets RegModus. Other arguments are ignored.
    for (size_t i = 0; i < arguments_.size() && i < 2; ++i) {
        const AnsiString p = rtl::AnsiUpperCase(arguments_[i]);
        if (p == "/REG" || p == "-REG" || p == "/R" || p == "-R") RegModus = true;
        if (p == "/UNC" || p == "-UNC" || p == "/U" || p == "-U") UNCModus = true;
    }

    // Folders are local paths; the UNC switch changes nothing here.
    Programmpfad = ProgrammOrdner();
    Datenpfad = DatenWurzel(Programmpfad);
    // Below the data root no folder is entered through a link by a write.
    rtl::SetDataFolder(Native(Datenpfad));

    Mandant = kKeinMandant;
    DBPfad = Datenpfad + "/" + Mandant;

    MandantenLesen(Mandantenliste);
    // Clients are the folders below the data root, so an empty list means a new installation. If
    // the first client cannot be made, ErsterStart has already reported it and nothing is open yet
    // that would need closing.
    if (Mandantenliste.Count() == 0) {
        ErsterStart();
        if (Abbruch) return;
    }

    TArbeitsplatz store(RegModus, ArbeitsplatzOrdner(Datenpfad), Rechnername());
    // Right after a first start the client is known, so the workstation's stored choice is not
    // asked.
    Mandant = neuerMandant_ ? AnsiString(kErsterMandant) : store.MandantLesen();
    // A workstation that has no client of its own yet (its first start on
    // a data root another workstation made) takes the only one there is.
    if (Mandant == kKeinMandant && Mandantenliste.Count() == 1) Mandant = Mandantenliste.Items().front();
    DBPfad = Datenpfad + "/" + Mandant;

    // The location may change only while the database is closed.
    DatenbankSchliessen(Datenbank);
    Datenbank.SetLocation(DBPfad);
    Datenbank.SetExclusive(false);

    const auto& names = Mandantenliste.Items();
    // The stored client may have been removed or renamed. The user then picks another; refusing
    // sets Abbruch, and the remaining steps are skipped down to the clean-up after the login.
    if (std::find(names.begin(), names.end(), Mandant) == names.end()) {
        ui::MessageDlg("Fehler",
                       "Keine Datenbank gefunden!\r\nGesucht wurde nach: " + DBPfad + " !" +
                           "\r\n" + AnsiString("Sie können Sie jetzt auswählen."_ansi),
                       ui::mtError, ui::mbOK);
        if (!MandantWaehlen()) Beenden();
    }

    Gruppenende("Einstellungen und Mandant");
    GemeinsameBenutzer = false;
    Schritt(AnsiString("Fehler bei der Strukturüberprüfung!"_ansi), [this] {
        std::error_code error;
        // A User.dat directly in the data root means that all clients share one set of users.
        // TBUser then moves to UserDB, and it has to be closed while its database changes. Without
        // that file the users stay in the client's own folder.
        if (std::filesystem::is_regular_file(Native(Datenpfad + "/User.dat"), error)) {
            DatenbankSchliessen(UserDB);
            UserDB.SetLocation(Datenpfad);
            TBUser.Close();
            TBUser.SetDatabaseName("UserDB");
            UserDB.Open();
            GemeinsameBenutzer = true;
        }
        Datenbank.Open();
        // The structure is brought up to date right after opening and before the document list is
        // opened in the next step.
        if (DatenbankAktualisieren) DatenbankAktualisieren();
    });
    if (!Abbruch) FehlendeFormulareAnlegen(DBPfad);
    Gruppenende("Verbindung und Struktur");
    Schritt("Fehler bei Tabelle: Rechnungen-Dokumnte!", [this] { Rechnungen.Open(); });
    Gruppenende("Dokumentliste");
    if (!Abbruch) ui::TApplication::ProcessMessages();
    Schritt("Fehler bei Mandantensuche!", [this] {
        MandantenLesen(Mandantenliste);
        Globals.Close();
        // Globals stays open here because the next step reads the article search setting from it.
        Globals.Open();
    });
    if (!Abbruch) ui::TApplication::ProcessMessages();
    Schritt("Fehler beim Einlesen der Globals!", [this] {
        ArtikelAusStamm = Globals.FieldByName("Artikelsuche")->AsInteger() == 1;
    });
    Gruppenende("Mandanten und Globals");
    if (!Abbruch) ui::TApplication::ProcessMessages();
    Schritt("Fehler bei der Anmeldung!", [this] {
        // The start picture goes before the login dialog appears, and the messages are processed
        // so that it has really left the screen.
        if (StartBild != nullptr) StartBild->close();
        ui::TApplication::ProcessMessages();
        if (!Anmelden(false)) {
            Abbruch = true;
            ui::MessageDlg("Abbruch", "Passwort falsch\r\nProgramm wird beendet", ui::mtError,
                           ui::mbOK);
            Beenden();
        }
    });
    Gruppenende("Anmeldung");
    // The common exit for every failed step above: what may be open is closed, and the window
    // setup that needs a user and data is not reached.
    if (Abbruch) {
        Rechnungen.Close();
        DatenbankSchliessen(Datenbank);
        DatenbankSchliessen(UserDB);
        return;
    }

    Bearbeitung = false;
    ui->PStartbild->setVisible(true);
    ui->PErfassungAlt->setVisible(false);
    ui->PErfassungNeu->setVisible(false);

    BaumAufbauen();
    JahresfilterFuellen();
    if (GridLayoutLaden) GridLayoutLaden();
    const int jahr = UserEinst.Jahr;
    // Years from 2000 on are selected as they are, 2023 as "2023"; anything lower, such as the 0
    // stored for no year, means "alle". The box must have been filled before.
    ui->CBJahresfilter->setCurrentText(jahr > 1999 ? QString::number(jahr) : QStringLiteral("alle"));
    Schritt("Fehler bei Tabelle: Rechnungen-Dokumnte!", [this] {
        // The filter is applied before the grid gets its data source, so the grid does not show
        // the unfiltered list first.
        DokumentlisteFiltern();
        ui->GAusw->SetDataSource(&DSAusw);
    });
    if (Abbruch) return;
    BaumknotenWaehlen();
    MenuesFreigeben();
    SortspalteMarkieren();

    StatusPanel(0).setFixedWidth(500);
    StatusPanel(1).setText(ToQt("Datenbank: " + Datenbank.Location()));
    if (FormulareEinlesen) FormulareEinlesen();
    TitelSetzen();

    if (ui->PErfassungAlt->isVisible()) ui->TW->setFocus();
    Globals.Close();
    Schritt("Fehler beim Einlesen der Globals!", [this] {
        if (GlobalsLesen) GlobalsLesen();
        Globals.Close();
    });
    if (Abbruch) return;

    // Both calls need the login: the extra menu entries depend on the user's name and the window's
    // place on the user's settings.
    MenueErgaenzen();
    FensterPlatzieren();
    Gruppenende("Baum, Filter, Titel, Fenster");
    // Reminders are no part of the start that may fail it.
    try {
        Erinnerungen();
    } catch (const std::exception& error) {
        ui::ShowException(error);
    }
    Gruppenende("Erinnerungen");
}

// Makes the first client and leaves its name in the client list. On failure the program ends
// through Beenden, which the caller sees by Abbruch.
void TFormHaupt::ErsterStart() {
    // No client yet: the data root and the first client are made, as a new
    // installation needs them. The client is made in a work folder and gets
    // its name only once whole, the name on the disk before the program
    // goes on: a first start killed halfway (or a loss of power) leaves no
    // half client, which no later start could open or make again, only the
    // work folder, which the next first start deletes.
    const AnsiString folder = Datenpfad + "/" + kErsterMandant;
    // The work folder is "~Mandant1". MandantenLesen skips names that start with "~", so an
    // unfinished client does not turn up in the list.
    const AnsiString work = Datenpfad + "/" + kMandantInArbeit + kErsterMandant;
    std::error_code error;
    try {
        // Clears what an interrupted earlier attempt left behind. The error variable keeps this
        // call from throwing; a folder that could not be removed shows up in a later step.
        std::filesystem::remove_all(Native(work), error);
        std::filesystem::create_directories(Native(work));
        {
            // A separate database under its own alias builds the client, so the form's Datenbank
            // is not touched. The inner block ends the query's life before the database closes,
            // and the outer one ends the database before its folder is renamed.
            dac::TZadDatabase neu(nullptr);
            neu.SetDatabaseName("Erstanlage");
            neu.SetLocation(work);
            neu.SetPrivateDir(TempPfad);
            neu.Open();
            {
                dac::TZadQuery query(nullptr);
                query.SetDatabaseName("Erstanlage");
                CreateClientTables(query);
            }
            TextbausteineErgaenzen(neu, TStandardtexte::Alle);
            neu.Close();
        }
        print::TLayoutMeldung meldung;
        // Missing layouts count as a failure here, unlike at the opening of an existing client: a
        // new client is made whole or not at all.
        if (!print::FormulareErgaenzen(work, meldung)) throw std::runtime_error(meldung.Text);
        // The engine's control file is named after its folder; the client's
        // own is made at its first open.
        std::filesystem::remove(
            Native(work + "/" + kMandantInArbeit + kErsterMandant + ".zadd"), error);
        // The renaming is the moment the client comes into being. It refuses to replace a folder
        // already there, such as one another workstation has just made, and a result other than 0
        // is the system's error number.
        if (const int failed = rtl::RenameNoReplace(AT_FDCWD, Native(work), AT_FDCWD, Native(folder));
            failed != 0) {
            throw std::runtime_error(std::strerror(failed));
        }
        // Syncing the parent folder puts the new name itself on the disk. If the folder cannot be
        // opened this is left out, as the client is already complete.
        if (const int root = ::open(Native(Datenpfad).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            root >= 0) {
            ::fsync(root);
            ::close(root);
        }
    } catch (const std::exception& e) {
        // Uses the form that reports errors instead of throwing, so that the message below still
        // appears when the clean-up fails.
        std::filesystem::remove_all(Native(work), error);
        ui::MessageDlg("Fehler",
                       AnsiString("Der Mandant \"") + kErsterMandant +
                           "\" kann nicht angelegt werden:\r\n" + e.what(),
                       ui::mtError, ui::mbOK);
        Beenden();
        return;
    }
    // Tells FormShow to take the new client without asking the workstation's stored settings.
    neuerMandant_ = true;
    MandantenLesen(Mandantenliste);
}

// The node texts are more than labels: SBNeuClick and BaumKommando look them up to find a kind or
// a command. A changed text has to be changed there as well.
void TFormHaupt::BaumAufbauen() {
    QTreeWidget& tw = *ui->TW;
    tw.clear();
    auto* root = new QTreeWidgetItem(&tw, {QStringLiteral("Belvora")});
    auto group = [&](QTreeWidgetItem* parent, const QString& text, const QStringList& children) {
        auto* node = new QTreeWidgetItem(parent, {text});
        for (const QString& child : children) new QTreeWidgetItem(node, {child});
        return node;
    };
    QTreeWidgetItem* vorgaenge =
        group(root, QStringLiteral("Vorgänge"),
              {QStringLiteral("Angebote"), QStringLiteral("Aufträge"), QStringLiteral("Lieferscheine"),
               QStringLiteral("Rechnungen"), QStringLiteral("Gutschriften"),
               QStringLiteral("Bestellungen"), QStringLiteral("Entwürfe"),
               QStringLiteral("Wiedervorlage"), QStringLiteral("Termine/Notizen"),
               QStringLiteral("OP-Verwaltung")});
    group(root, QStringLiteral("Stammdaten"),
          {QStringLiteral("Projekte"), QStringLiteral("Kunden"), QStringLiteral("Lieferanten"),
           QStringLiteral("Adressen"), QStringLiteral("Artikel / Leistungen"),
           QStringLiteral("Artikelgruppen"), QStringLiteral("Zuschläge"),
           QStringLiteral("Kostenarten"), QStringLiteral("Steuersätze")});
    group(root, QStringLiteral("Kassenbuch"), {});
    group(root, QStringLiteral("Einstellungen"),
          {QStringLiteral("Voreinstellungen"), QStringLiteral("Textbausteine"),
           QStringLiteral("Zahlungsbedingungen")});
    root->setExpanded(true);
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
    // Child 3 is "Rechnungen", counting "Angebote" as 0. AktDokArt has to name the same kind, so
    // reordering the children means adjusting this index.
    tw.setCurrentItem(vorgaenge->child(3));
    AktDokArt = "R";
}

void TFormHaupt::JahresfilterFuellen() {
    int year = 0;
    int month = 0;
    int day = 0;
    rtl::DecodeDate(Today(), year, month, day);
    QComboBox& box = *ui->CBJahresfilter;
    box.clear();
    box.addItem(QStringLiteral("alle"));
    // Offers the current year and the 20 before it: in 2024 that is 2024 down to 2004, 21 years,
    // after the entry "alle".
    for (int y = year; y >= year - 20; --y) box.addItem(QString::number(y));
}

void TFormHaupt::TitelSetzen() {
    AnsiString title = AnsiString("NORVEX Belvora V ") + kProgrammVersion + " vom: " + kVersionsDatum +
                       " - [aktueller Mandant : " + Mandant + "] - [aktueller Benutzer : " +
                       AktBenutzer + "]";
    // The asterisk at the end of the title marks users shared by all clients.
    if (GemeinsameBenutzer) title += "*";
    setWindowTitle(ToQt(title));
}

void TFormHaupt::MenueErgaenzen() {
    auto add = [](QMenu* menu, const QString& name, const QString& text) {
        // Entries are recognised by object name, so a second call adds nothing twice. addAction
        // makes the menu the parent of the action, which is what lets this search find it.
        if (menu->findChild<QAction*>(name) != nullptr) return;
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
    };
    if (AktBenutzer == kUebernahmeBenutzer) {
        add(ui->Extras1, QStringLiteral("HWPUebernahme1"), QStringLiteral("HWP-Übernahme"));
        add(ui->Extras1, QStringLiteral("ZBsergaenzen1"), QStringLiteral("ZBs im Kundenstamm ergänzen"));
    }
    add(ui->Extras1, QStringLiteral("Artikelimport1"), QStringLiteral("Artikelimport"));
    add(ui->Auswertungen1, QStringLiteral("Auswert1"), QStringLiteral("Auswertungen allgemein"));
    add(ui->Auswertungen1, QStringLiteral("Tabexp1"), QStringLiteral("Tabellen exportieren"));
}

void TFormHaupt::FensterPlatzieren() {
    move(0, 0);
    // FTop has two meanings: kMaximiert, or anything below it, stands for a maximised window, and
    // greater values are a real top edge. BenutzerSpeichern writes it the same way, so both places
    // must agree.
    if (UserEinst.FTop >= kMaximiert + 1) {
        setWindowState(Qt::WindowNoState);
        setGeometry(UserEinst.FLeft, UserEinst.FTop, UserEinst.FWidth, UserEinst.FHeight);
    } else {
        setWindowState(Qt::WindowMaximized);
    }
}

// Shows what is waiting for the user after the start: birthdays, own notes and due follow-ups.
// Each query only tells whether there is something, and it is closed before the window opens, as
// the query objects are shared.
void TFormHaupt::Erinnerungen() {
    SqlSetzen(qreadonly, GeburtstagsSql(Today(), GlobEinst.GebVorlauf));
    qreadonly.Open();
    const bool geburtstage = !qreadonly.IsEmpty();
    qreadonly.Close();
    if (geburtstage) ShowRegisteredForm("TFGeburtst");

    if (UserEinst.NotizenZeigen) ShowRegisteredForm("TFNotizen");

    // Picks this user's follow-ups dated today or earlier, so one missed on a day without a start
    // comes up at the next.
    SqlSetzen(TmpQuery, "SELECT * FROM Wiedervorlage WHERE User=:Benutzer AND Datum<=:Heute");
    TmpQuery.Params().ParamByName("Benutzer")->SetAsString(AktBenutzer);
    TmpQuery.Params().ParamByName("Heute")->SetAsDate(Today());
    TmpQuery.Open();
    const bool faellig = !TmpQuery.IsEmpty();
    TmpQuery.Close();
    if (faellig && WiedervorlagenAnzeigen) WiedervorlagenAnzeigen();
}

// Index 0 is the first panel; every other value gives the second.
QLabel& TFormHaupt::StatusPanel(int index) const {
    return *ui->StatusBar1->findChild<QLabel*>(index == 0 ? QStringLiteral("StatusPanel0")
                                                           : QStringLiteral("StatusPanel1"));
}

QRect TFormHaupt::NormaleGrenzen() const {
    // For a maximised window geometry() would return the full screen; normalGeometry() is the size
    // it returns to, which is the one worth storing.
    return isMaximized() ? normalGeometry() : geometry();
}

// ---- Shut-down ------------------------------------------------------------------

bool TFormHaupt::FormCloseQuery() {
    // With no document open there is nothing to ask. A yes gives the document up by clearing
    // Bearbeitung, so the question does not come again; a no keeps both document and window.
    if (!Bearbeitung) return true;
    if (ui::MessageDlg("Achtung...", "Achtung Dokument evtl. nicht gespeichert!\r\nTrotzdem beenden?",
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        return false;
    }
    Bearbeitung = false;
    return true;
}

// Finds the user's row by going through the table and writes the window, sort orders, year and
// recent projects into it. If no row bears the name, nothing is written. Exceptions go to
// FormClose, which cancels the open edit.
void TFormHaupt::BenutzerSpeichern() {
    if (!TBUser.Active()) TBUser.Open();
    for (TBUser.First(); !TBUser.Eof(); TBUser.Next()) {
        if (TBUser.FieldByName("Name")->AsString() != AktBenutzer) continue;
        const QRect bounds = NormaleGrenzen();
        auto set = [this](const char* field, int value) { TBUser.FieldByName(field)->SetAsInteger(value); };
        auto text = [this](const char* field, const AnsiString& value) {
            TBUser.FieldByName(field)->SetAsString(value);
        };
        TBUser.Edit();
        set("FTop", isMaximized() ? kMaximiert : bounds.top());
        set("FLeft", bounds.left());
        set("FWidth", bounds.width());
        set("FHeight", bounds.height());
        text("SortierungKunden", UserEinst.SortierungKunden);
        text("SortierungLieferanten", UserEinst.SortierungLieferanten);
        text("SortierungArtikel", UserEinst.SortierungArtikel);
        text("SortierungAdr", UserEinst.SortierungAdr);
        set("Jahr", ui->CBJahresfilter->currentText().toInt());
        text("SortierungGAusw", UserEinst.SortierungGAusw);
        text("SortierungProjekte", UserEinst.SortierungProjekte);
        set("Splitter", ui->Panel11->width());
        // The recent projects are stored as one text with a line for each entry, in the order of
        // the box.
        db::TStringList projekte;
        for (int i = 0; i < ui->CBLetztPrj->count(); ++i) {
            projekte.Add(FromQt(ui->CBLetztPrj->itemText(i)));
        }
        text("LetztPrj", projekte.Text());
        TBUser.Post();
        // Stops at the first matching row, so one user's settings go into one row.
        break;
    }
}

namespace {

// Notes as a list gives them back: lines ended by CR LF.
AnsiString Notizentext(const AnsiString& text) {
    db::TStringList l;
    l.SetText(text);
    return l.Text();
}

}  // namespace

void TFormHaupt::NotizenUebernehmen(const AnsiString& gespeichert) {
    BenutzerNotizen.SetText(gespeichert);
    // Keeps the list's own text, not the stored string, as the basis for comparison. A stored "a"
    // without a line end reads back with CR LF, and compared with the raw string it would look
    // changed although nobody touched it.
    notizenGelesen_ = BenutzerNotizen.Text();
}

bool TFormHaupt::NotizenGeaendert() const {
    return BenutzerNotizen.Text() != notizenGelesen_;
}

void TFormHaupt::NotizenLesen() {
    // The alias of TBUser shows where the users are kept: FormShow switched it to UserDB if the
    // data root has its own user table. Reading and saving must choose the same way.
    const bool gemeinsam = TBUser.DatabaseName() == UserDB.DatabaseName();
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName((gemeinsam ? UserDB : Datenbank).DatabaseName());
    SqlSetzen(q, "SELECT Notizen FROM User WHERE Name = :Name");
    q.Params().ParamByName("Name")->SetAsString(AktBenutzer);
    q.Open();
    // A user without a row gets empty notes, not an error.
    const AnsiString gespeichert = q.Eof() ? AnsiString() : q.FieldByName("Notizen")->AsString();
    q.Close();
    NotizenUebernehmen(gespeichert);
}

// Stores the notes within one transaction: lock the row's table, read what is stored now, join it
// with the own text if needed, write. Between reading and writing no other workstation can save
// its notes.
void TFormHaupt::NotizenSpeichern() {
    const bool gemeinsam = TBUser.DatabaseName() == UserDB.DatabaseName();
    dac::TZadDatabase& db = gemeinsam ? UserDB : Datenbank;
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(db.DatabaseName());
    AnsiString text = BenutzerNotizen.Text();
    db.StartTransaction();
    try {
        // The table's write lock first, with a write that changes nothing:
        // the notes read next are the ones this write replaces.
        SqlSetzen(q, "UPDATE User SET Notizen = Notizen WHERE Name = :Name");
        q.Params().ParamByName("Name")->SetAsString(AktBenutzer);
        q.ExecSQL();
        q.Close();
        SqlSetzen(q, "SELECT Notizen FROM User WHERE Name = :Name");
        q.Params().ParamByName("Name")->SetAsString(AktBenutzer);
        q.Open();
        const AnsiString jetzt =
            Notizentext(q.Eof() ? AnsiString() : q.FieldByName("Notizen")->AsString());
        q.Close();
        // Saved elsewhere since they were read here: neither is lost.
        if (jetzt != notizenGelesen_ && jetzt != text) {
            // Example: read here was "A", this user wrote "B", another workstation has stored "C"
            // meanwhile. The row then gets "B", the separator line and "C". If the stored text
            // equals what was read or what is being saved, nothing is added.
            text += "----- Inzwischen an einem anderen Arbeitsplatz gespeichert -----\r\n" + jetzt;
        }
        SqlSetzen(q, "UPDATE User SET Notizen = :Notizen WHERE Name = :Name");
        q.Params().ParamByName("Notizen")->SetAsString(text);
        q.Params().ParamByName("Name")->SetAsString(AktBenutzer);
        q.ExecSQL();
        q.Close();
        db.Commit();
    } catch (...) {
        // After a failure the transaction is undone and the exception passed on. notizenGelesen_
        // keeps its old value, so the notes still count as changed and a later save tries again.
        q.Close();
        db.Rollback();
        throw;
    }
    // Only after the commit does the saved text, with any joined part, become the new basis for
    // comparison.
    NotizenUebernehmen(text);
}

void TFormHaupt::GlobalsSpeichern() {
    // The editor's choices as the user left them: the position grid's
    // column widths and "mit Zusatztext drucken".
    if (auto* grid = findChild<TPositionenAnsicht*>(QStringLiteral("Positionen"))) {
        GlobEinst.ColW = grid->Spaltenbreiten();
    }
    // If the page or its box is missing, the value read at the start is written back unchanged.
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("CBLangText"))) DruckMitZusatztext = box->isChecked();
    if (!Globals.Active()) Globals.Open();
    Globals.Edit();
    // Stored as 1 or 0; the start and the client switch read exactly 1 as yes.
    Globals.FieldByName("Artikelsuche")->SetAsInteger(ArtikelAusStamm ? 1 : 0);
    Globals.FieldByName("ColW")->SetAsString(GlobEinst.ColW);
    Globals.FieldByName("DruckMitZusatztext")->SetAsBoolean(DruckMitZusatztext);
    Globals.FieldByName("Feldtrenner")->SetAsString(GlobEinst.Feldtrenner);
    Globals.FieldByName("Texttrenner")->SetAsString(GlobEinst.Texttrenner);
    Globals.FieldByName("Feldnamen")->SetAsBoolean(GlobEinst.Feldnamen);
    Globals.FieldByName("Uebergabe")->SetAsBoolean(GlobEinst.Uebergabe);
    Globals.Post();
}

void TFormHaupt::FormClose() {
    // Set first, because messages are processed further down and a second close event must not run
    // all this again.
    closed_ = true;
    // After a failed start there are no settings worth keeping, so only the closing part below is
    // run.
    if (!Abbruch) {
        if (GridLayoutSpeichern) GridLayoutSpeichern();
        try {
            BenutzerSpeichern();
        } catch (const std::exception& e) {
            // Drops the edit left open by the failure, so that the table is not left in the middle
            // of a change. Each save has its own handler, so one that fails does not prevent the
            // next.
            TBUser.Cancel();
            ui::MessageDlg("Achtung...", e.what(), ui::mtError, ui::mbOK);
        }
        // Only notes changed here and not yet saved (their save when the
        // notes window closed failed) go into the user's row: another
        // workstation's notes stay.
        try {
            if (NotizenGeaendert()) NotizenSpeichern();
        } catch (const std::exception& e) {
            ui::MessageDlg("Achtung...", e.what(), ui::mtError, ui::mbOK);
        }
        try {
            GlobalsSpeichern();
        } catch (const std::exception&) {
            Globals.Cancel();
            ui::MessageDlg("Achtung...", "Fehler beim Speichern der globalen Einstellungen (1)!",
                           ui::mtError, ui::mbOK);
        }
        // An open page view ends as when the user leaves it: the trays
        // chosen in its print dialog are stored.
        if (!ui->PErfassungNeu->isHidden()) {
            try {
                VorschauBeenden();
            } catch (const std::exception&) {
                Globals.Cancel();
                ui::MessageDlg("Achtung...", "Fehler beim Speichern der globalen Einstellungen (2)!",
                               ui::mtError, ui::mbOK);
            }
        }
        EditorLeeren();
        ui::TApplication::ProcessMessages();
        // Runs after the saves above and while the program has not yet closed the databases.
        SicherungAmEnde(*this);
    }
    TabellenSchliessen();
    Rechnungen.Close();
    DatenbankSchliessen(Datenbank);
    DatenbankSchliessen(UserDB);
    // The workstation's settings lie outside the database, so they can be written after it has
    // closed. The second store object serves only to name the file in the message.
    if (!Abbruch && !ArbeitsplatzSchreiben()) {
        TArbeitsplatz store(RegModus, ArbeitsplatzOrdner(Datenpfad), Rechnername());
        ui::MessageDlg("Achtung...",
                       "Fehler beim Speichern der Einstellungen von PC: " + Rechnername() + "\r\n" +
                           "auf: " + store.DateiName(),
                       ui::mtError, ui::mbOK);
    }
    if (Positionsansicht.EditorEntfernen) Positionsansicht.EditorEntfernen();
}

bool TFormHaupt::ArbeitsplatzSchreiben(bool withUser) {
    TArbeitsplatz store(RegModus, ArbeitsplatzOrdner(Datenpfad), Rechnername());
    // Before the login (the client choice at start) nobody is logged in:
    // the workstation's last user stays what it was.
    AnsiString benutzer = AktBenutzer;
    if (benutzer == kKeinBenutzer) {
        benutzer.clear();
        // Takes over the last user already stored. The placeholder for nobody is turned into an
        // empty name, so it is not written as if it were a user.
        if (store.LetzterBenutzerLesen(benutzer) && benutzer == kKeinBenutzer) benutzer.clear();
        withUser = false;
    }
    return store.Schreiben(benutzer, Mandant, Datenpfad, withUser);
}

// ---- Clients ----------------------------------------------------------------------

void TFormHaupt::MandantenLesen(db::TStringList& liste) {
    // Every folder directly below the data root is a client, except "Update" and work folders. If
    // the root cannot be read, the list stays empty instead of an exception being thrown.
    liste.Clear();
    std::vector<AnsiString> names;
    std::error_code error;
    std::filesystem::directory_iterator it(Native(Datenpfad), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Has its own error variable, so an entry whose type cannot be read is skipped without
        // ending the loop, which watches the other one.
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        const AnsiString name = FromNative(it->path().filename().string());
        if (name == "Update" || name.starts_with(kMandantInArbeit)) continue;
        names.push_back(name);
    }
    // A folder listing has no fixed order; sorting without regard to case gives the choice dialog
    // a steady one.
    std::sort(names.begin(), names.end(),
              [](const AnsiString& a, const AnsiString& b) { return rtl::AnsiCompareText(a, b) < 0; });
    liste.Assign(names);
}

// Lets the user choose a client and opens it. Cancelling restores the previous name and leaves the
// open database alone. After a choice the order is fixed: close the list and database, move, open,
// update the structure, add layouts, then reopen the list. False means that no newly chosen client
// was fully opened.
bool TFormHaupt::MandantWaehlen() {
    const AnsiString vorher = Mandant;
    if (ui::Dialogs().ShowModal(Formular<TFDBAuswahl>()) != ui::mrOk) {
        Mandant = vorher;
        return false;
    }
    try {
        DBPfad = Datenpfad + "/" + Mandant;
        Rechnungen.Close();
        DatenbankSchliessen(Datenbank);
        Datenbank.SetLocation(DBPfad);
        Datenbank.Open();
        if (DatenbankAktualisieren) DatenbankAktualisieren();
        FehlendeFormulareAnlegen(DBPfad);
        Rechnungen.Open();
        // False leaves the user part out, since the login for this client is still to come.
        ArbeitsplatzSchreiben(false);
        if (FormulareEinlesen) FormulareEinlesen();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TFormHaupt::Anmelden(bool nachMandantenwechsel) {
    TFLogin& login = Formular<TFLogin>();
    login.NachMandantenwechsel = nachMandantenwechsel;
    ui::Dialogs().ShowModal(login);
    // Success is judged by whether somebody is logged in, not by how the dialog was closed.
    return AktBenutzer != kKeinBenutzer;
}

// Stores what belongs to the old client, chooses a new one and logs in again. User row and global
// settings must be written first, because their tables may lie in the folder that is being left.
void TFormHaupt::Mandantwechseln1Click() {
    if (Bearbeitung) return;
    // Only notes changed here and not yet saved go into the user's row.
    if (NotizenGeaendert()) NotizenSpeichern();
    if (!TBUser.Active()) TBUser.Open();
    for (TBUser.First(); !TBUser.Eof(); TBUser.Next()) {
        if (TBUser.FieldByName("Name")->AsString() != AktBenutzer) continue;
        TBUser.Edit();
        TBUser.FieldByName("Jahr")->SetAsInteger(ui->CBJahresfilter->currentText().toInt());
        TBUser.Post();
        break;
    }
    // Closed so that the next opening reads the users of the client chosen then.
    TBUser.Close();
    if (!Globals.Active()) Globals.Open();
    Globals.Edit();
    Globals.FieldByName("Artikelsuche")->SetAsInteger(ArtikelAusStamm ? 1 : 0);
    Globals.Post();
    Globals.Close();

    Rechnungen.Close();
    MandantenLesen(Mandantenliste);
    // The result is not needed: after a cancel the old client is still set, and the routine goes
    // on with it, including the new login.
    MandantWaehlen();
    TitelSetzen();
    StatusPanel(1).setText(ToQt("Datenbank: " + Datenbank.Location()));
    // MandantWaehlen opens the list itself when it succeeds; after a cancel it is still closed
    // from above and is opened here.
    if (!Rechnungen.Active()) Rechnungen.Open();
    Globals.Open();
    ArtikelAusStamm = Globals.FieldByName("Artikelsuche")->AsInteger() == 1;
    Globals.Close();

    if (!Anmelden(true)) {
        ui::MessageDlg("Abbruch ...", "Passwort falsch\r\nProgramm wird beendet!", ui::mtError,
                       ui::mbOK);
        Beenden();
        // Beenden only asks the application to end; closing the window also runs FormClose, which
        // with Abbruch set stores nothing more.
        close();
        return;
    }
    TitelSetzen();
    const int jahr = UserEinst.Jahr;
    ui->CBJahresfilter->setCurrentText(jahr > 1999 ? QString::number(jahr) : QStringLiteral("alle"));
    DokumentlisteFiltern();
    if (ui->PErfassungAlt->isVisible()) ui->TW->setFocus();
    Globals.Close();
    if (GlobalsLesen) GlobalsLesen();
    Globals.Close();
    if (UserEinst.NotizenZeigen) ShowRegisteredForm("TFNotizen");
}

namespace {

// The tables a copy may leave empty, by group.
const std::vector<const char*> kStammdaten = {
    "Ansprechpartner.dat", "Adressen.dat",      "Kunden.dat",  "Konten.dat",
    "Kostenarten.dat",     "Lieferanten.dat",   "Artikel.dat", "AGR.dat",
    "Lieferadressen.dat",  "Zuschlaege.dat",    "Reporte.dat", "ArtInd.dat",
    "ArtikelKundenPreise.dat"};
// Together with the group above this decides what a copied client can start without. A table in
// neither group, such as Globals.dat or Steuersaetze.dat, keeps its rows whatever the user ticks,
// so a new table has to be added on purpose.
const std::vector<const char*> kBewegungsdaten = {
    "Projekte.dat",     "Auswertungen.dat", "KostenPrj.dat",       "AWPos.dat",
    "PosInd.dat",       "Dokumente.dat",    "Inventuren.dat",      "Journal.dat",
    "Kasse.dat",        "Kundenumsatz.dat", "Lagerbewegungen.dat", "Positionen.dat",
    "Wareneingang.dat", "Termine.dat",      "Wiedervorlage.dat"};

}  // namespace

// Copies the current client's folder under a new name, empties the table groups not wanted and
// returns to the original client. The new client is not switched to.
void TFormHaupt::neuerMandant1Click() {
    if (Recht(kRechtMandantKopieren) != 'J') {
        BerechtigungFehlt();
        return;
    }
    ui::MessageDlg("Achtung", AnsiString("Alle anderen Benutzer müssen das Programm beenden!!!"_ansi),
                   ui::mtWarning, ui::mbOK);
    if (Bearbeitung) return;
    TFNeuerMandant& form = Formular<TFNeuerMandant>();
    if (ui::Dialogs().ShowModal(form) != ui::mrOk) return;
    const AnsiString name = form.Name();
    // A form closed with OK has checked the name; it is a folder name
    // below the data root and nothing else.
    if (!TFNeuerMandant::GueltigerName(name)) return;

    MandantenLesen(Mandantenliste);
    // "Update" is refused because MandantenLesen would not list it. Names are compared without
    // regard to case, so "mandant1" is taken if "Mandant1" exists.
    bool vorhanden = rtl::AnsiSameText(name, "Update");
    for (const AnsiString& m : Mandantenliste.Items()) vorhanden = vorhanden || rtl::AnsiSameText(m, name);
    if (vorhanden) {
        ui::MessageDlg("Meldung ...", "Mandant bereits vorhanden!", ui::mtInformation, ui::mbOK);
        return;
    }

    // Remembered for the way back, since Datenbank is pointed at the copy in between. Table and
    // database are closed before the copying, so the files are not in use by this program.
    const AnsiString alterOrt = Datenbank.Location();
    const Qt::WindowStates fenster = windowState();
    const AnsiString ziel = Datenpfad + "/" + name;
    Rechnungen.Close();
    DatenbankSchliessen(Datenbank);

    bool kopiert = false;
    bool zielAngelegt = false;
    try {
        std::filesystem::create_directory(Native(ziel));
        zielAngelegt = true;
        // Goes through the top level of the folder only; subfolders are left out along with links.
        for (const auto& entry : std::filesystem::directory_iterator(Native(DBPfad))) {
            // A link is no file of the client: not copied, nor what it
            // points to.
            if (!entry.is_regular_file() || entry.is_symlink()) continue;
            DateiKopieren(entry.path().string(), (std::filesystem::path(Native(ziel)) / entry.path().filename()).string());
        }
        kopiert = true;
    } catch (const std::exception&) {
        kopiert = false;
    }
    if (kopiert) {
        ui::MessageDlg("Meldung", "Mandantenkopie beendet.", ui::mtInformation, ui::mbOK);
    } else {
        std::error_code ignored;
        if (zielAngelegt) std::filesystem::remove_all(Native(ziel), ignored);
        ui::MessageDlg("Fehler", "Mandantenkopie nicht erfolgreich!", ui::mtError, ui::mbOK);
    }

    if (kopiert) {
        try {
            Datenbank.SetLocation(ziel);
            // Exclusive use keeps other workstations out of the copy while its tables are emptied;
            // the original is opened shared again below.
            Datenbank.SetExclusive(true);
            Datenbank.Open();
        } catch (const std::exception& error) {
            ui::ShowException(error);
        }
    }
    // Nothing needs emptying when both groups are wanted. With master data ticked and transaction
    // data not, only the tables of kBewegungsdaten are emptied.
    if (kopiert && Datenbank.Connected() && !(form.Stammdaten() && form.Bewegungsdaten())) {
        // Emptying stops at the first table that fails; the tables after
        // it keep their rows.
        try {
            auto leeren = [this](const std::vector<const char*>& tables) {
                for (const char* table : tables) {
                    // One table object serves all names in turn, so it is closed before it gets
                    // the next name.
                    ttb.Close();
                    ttb.SetTableName(table);
                    ttb.SetExclusive(true);
                    ttb.Open();
                    ttb.EmptyTable();
                    ttb.Close();
                }
            };
            if (!form.Stammdaten()) leeren(kStammdaten);
            if (!form.Bewegungsdaten()) leeren(kBewegungsdaten);
        } catch (const std::exception&) {
            ttb.Close();
        }
        // Also reached after a failure, so that ttb does not remain exclusive for its next use.
        ttb.SetExclusive(false);
    }
    if (kopiert) {
        // The copy is a new client: what the program brings that the
        // original lacked (its layouts, its text modules) is added, nothing
        // of the original's replaced.
        try {
            if (Datenbank.Connected()) TextbausteineErgaenzen(Datenbank, TStandardtexte::Alle);
        } catch (const std::exception& error) {
            ui::ShowException(error);
        }
        print::TLayoutMeldung meldung;
        if (!print::FormulareErgaenzen(ziel, meldung)) print::MeldungZeigen(meldung);
    }

    // From here on the way is the same whether the copy worked or not: Datenbank returns to the
    // original folder in shared mode and the document list is opened again.
    DatenbankSchliessen(Datenbank);
    Datenbank.SetLocation(alterOrt);
    Datenbank.SetExclusive(false);
    try {
        Datenbank.Open();
        Rechnungen.Open();
    } catch (const std::exception& error) {
        ui::ShowException(error);
    }
    ui->PStartbild->setVisible(true);
    // Read again so that the new client appears in the list, or is absent if the copy was taken
    // back.
    MandantenLesen(Mandantenliste);
    setWindowState(fenster);
}

}  // namespace shell
