/*
 * Offers the administrator a list of maintenance tools and runs the chosen one. The table
 * kWerkzeuge drives it: a row names either a routine of its own or a form registered by another
 * part, and the radio buttons follow the order of the rows. WerkzeugezurAdministration checks the
 * user, shows the dialog and passes the index to WerkzeugAusfuehren, which closes the main form's
 * Rechnungen around the tool and opens it again. The tools for article texts share the main form's
 * table ttb, set up by ArtikelOeffnen and closed by the tool when it is done.
 */
#include "app/shell/admin_tools.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>
#include <vector>

#include "app/shell/main_form.h"
#include "app/shell/sql_console_form.h"
#include "app/shell/standard_texts.h"
#include "app/shell/wait_form.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/rtf_reader.h"
#include "ui_TFAdmintools.h"

namespace shell {

using namespace rtl::literals;

namespace {

using Werkzeug = void (*)(TFormHaupt&);


// The long text (plain or RTF) as RTF, all of it in the client's font and
// size.
AnsiString InSchrift(const AnsiString& text, const TGlobEinst& einst) {
    QTextDocument doc;
    if (ui::IsRtf(text)) {
        ui::RtfToDocument(text, doc);
    } else {
        doc.setPlainText(ui::ToQt(text));
    }
    QTextCursor cursor(&doc);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFontFamilies({ui::ToQt(einst.RichtextSchrift)});
    format.setFontPointSize(einst.RichtextGroesse);
    // Merging changes only font family and size; bold, italics and colours of an RTF text stay.
    cursor.mergeCharFormat(format);
    return ui::DocumentToRtf(doc);
}

// rfind with position 0 compares only at the start of the text. An empty text counts as being
// without RTF, too.
bool OhneRtf(const AnsiString& text) { return text.rfind("{\\rtf1\\", 0) != 0; }

// Converts the long texts of the rows that qualify; posts each.
void Formatieren(TFormHaupt& haupt, dac::TZadTable& t, bool nurOhneRtf) {
    // An exception is not caught here: it ends the loop after the rows already posted and reaches
    // WerkzeugAusfuehren, which shows it.
    for (t.First(); !t.Eof(); t.Next()) {
        const AnsiString text = t.FieldByName("Langtext")->AsString();
        if (nurOhneRtf && !OhneRtf(text)) continue;
        t.Edit();
        t.FieldByName("Langtext")->SetAsString(InSchrift(text, haupt.GlobEinst));
        t.Post();
    }
}

void Abgebrochen() { ui::MessageDlg("Meldung ...", "Aktion abgebrochen!", ui::mtInformation, ui::mbOK); }

void SqlKonsole(TFormHaupt& haupt) { ui::Dialogs().ShowModal(haupt.Formular<TFSQL>()); }

// A row sets either Oeffner or Routine and leaves the other null; WerkzeugAusfuehren looks at
// Routine first.
struct TWerkzeug {
    const char* Caption;
    // The form of another part that runs the item, once registered.
    const char* Oeffner;
    // The item's own routine; null with neither: not available yet.
    Werkzeug Routine;
};

// An item's index is its row here, so TFAdmintools::kFormulareditor has to stay the index of the
// "TFFormulareditor" row when rows are moved. A row more than kAnzahl does not compile; a row less
// leaves an item without caption that is never available.
const TWerkzeug kWerkzeuge[TFAdmintools::kAnzahl] = {
    {"SQL - Abfrage ausführen", nullptr, SqlKonsole},
    {"Alte Vorgaenge löschen", "TAlteVorgaengeLoeschen", nullptr},
    {"Artikelpreise (VK1) einlesen", "TFArtikelpreise", nullptr},
    {"Standardtextbausteine für Mahnungen anlegen", nullptr, StandardtextbausteineAnlegen},
    {"Standardzahlungsbedingungen anlegen", nullptr, StandardzahlungsbedingungenAnlegen},
    {"Formulareditor", "TFFormulareditor", nullptr},
    {"Adressen Importieren", "TFAdressImport", nullptr},
    {"Artikelstamm - RTF untersuchen/korrigieren", nullptr, LangtexteAlsRtf},
    {"Artikelstamm - RTF alle auf Standard setzen", nullptr, LangtexteStandardschrift},
    {"Wortsuchbäume löschen (z.B. zum Neuaufbau)", nullptr, WortsuchbaeumeLoeschen},
    {"Dokumente schützen", "TFSperr", nullptr},
    {"Artikel / Leistungen - Alle Langtexte löschen!", nullptr, LangtexteLoeschen},
};

// Appends one row of KurzBez and Text (and more fields), cancelled when it
// cannot be posted.
void Anfuegen(dac::TZadTable& t, const std::vector<std::pair<const char*, db::TVariant>>& werte) {
    // The exception ends here, so a row that is refused does not keep the caller from adding the
    // next ones.
    try {
        t.Append();
        for (const auto& [feld, wert] : werte) t.FieldByName(feld)->SetValue(wert);
        t.Post();
    } catch (const std::exception&) {
        t.Cancel();
    }
}

}  // namespace

TFAdmintools::TFAdmintools(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFAdmintools>()) {
    ui->setupUi(this);
    // The cast is unchecked and relies on the form file giving RadioGroup1 a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(ui->RadioGroup1->layout());
    for (int i = 0; i < kAnzahl; ++i) {
        // The common parent RadioGroup1 makes the buttons exclusive: checking one releases the
        // other.
        items_[i] = new QRadioButton(QString::fromUtf8(kWerkzeuge[i].Caption), ui->RadioGroup1);
        items_[i]->setObjectName(QStringLiteral("Item%1").arg(i));
        layout->addWidget(items_[i]);
        connect(items_[i], &QRadioButton::toggled, this, [this] { StartenFreigeben(); });
    }
    // Has to come after the loop: checking a button runs StartenFreigeben, whose ItemIndex walks
    // all kAnzahl buttons, so every pointer must be set by then.
    SetItemIndex(kFormulareditor);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFAdmintools::~TFAdmintools() = default;

// Gives -1 while no button is checked; callers test for it before they use the index on
// kWerkzeuge.
int TFAdmintools::ItemIndex() const {
    for (int i = 0; i < kAnzahl; ++i) {
        if (items_[i]->isChecked()) return i;
    }
    return -1;
}

void TFAdmintools::SetItemIndex(int index) {
    items_[index]->setChecked(true);
    // Called explicitly because a button that was already checked emits no toggled.
    StartenFreigeben();
}

QRadioButton& TFAdmintools::Item(int index) { return *items_[index]; }

// The answer can change while the program runs: an item with an opener becomes available once a
// form of that name is registered, an item with a routine is available from the start.
bool TFAdmintools::Verfuegbar(int index) {
    const TWerkzeug& w = kWerkzeuge[index];
    return w.Routine != nullptr || (w.Oeffner != nullptr && IsFormRegistered(w.Oeffner));
}

void TFAdmintools::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Asked at each showing, as a form may have been registered since the dialog was made.
    for (int i = 0; i < kAnzahl; ++i) items_[i]->setEnabled(Verfuegbar(i));
    StartenFreigeben();
}

void TFAdmintools::StartenFreigeben() {
    const int i = ItemIndex();
    // With no item checked i is -1, and the && keeps Verfuegbar from reading the table with it.
    ui->BitBtn1->setEnabled(i >= 0 && Verfuegbar(i));
}

// Returns haupt.ttb itself, not a table of the caller's own. As other code may have left it open,
// filtered or on another table, it is closed first and its name, mode and filter are set anew
// before opening, so that the tools reach all articles.
dac::TZadTable& ArtikelOeffnen(TFormHaupt& haupt) {
    dac::TZadTable& t = haupt.ttb;
    t.Close();
    t.SetTableName("Artikel");
    t.SetExclusive(false);
    t.SetFiltered(false);
    t.Open();
    return t;
}

void WerkzeugAusfuehren(TFormHaupt& haupt, int item) {
    const TWerkzeug& w = kWerkzeuge[item];
    haupt.Rechnungen.Close();
    try {
        if (w.Routine != nullptr) {
            w.Routine(haupt);
        } else if (w.Oeffner != nullptr) {
            ShowRegisteredForm(w.Oeffner);
            // FormulareEinlesen is a callback that may be unset, hence the test before the call.
            if (item == TFAdmintools::kFormulareditor && haupt.FormulareEinlesen) haupt.FormulareEinlesen();
        }
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    // The list comes back also after a failed tool.
    try {
        haupt.Rechnungen.Open();
        haupt.AnsichtUmschalten(true);
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void WerkzeugezurAdministration(TFormHaupt& haupt) {
    // Either condition refuses: a user other than Admin, or Bearbeitung being set, even for Admin.
    // Both give the same message.
    if (haupt.AktBenutzer != "Admin" || haupt.Bearbeitung) {
        ui::MessageDlg("Fehler ...", AnsiString("Änderungen nur durch den Benutzer Admin möglich!"_ansi), ui::mtError,
                       ui::mbOK);
        return;
    }
    TFAdmintools& form = haupt.Formular<TFAdmintools>();
    if (ui::Dialogs().ShowModal(form) != ui::mrOk) return;
    const int item = form.ItemIndex();
    if (item < 0 || !TFAdmintools::Verfuegbar(item)) return;
    WerkzeugAusfuehren(haupt, item);
}

void StandardtextbausteineAnlegen(TFormHaupt& haupt) {
    TextbausteineErgaenzen(haupt.Datenbank, TStandardtexte::Mahnungen);
}

// The parameter is there only to fit the type Werkzeug; the routine works on a table object of its
// own.
void StandardzahlungsbedingungenAnlegen(TFormHaupt&) {
    struct TBedingung {
        const char* KurzBez;
        int Skonto, SkontoTage, NettoTage;
        const char* Text;
    };
    // The first row reads: 2 % discount within 14 days, otherwise net within 30. Zeros in Skonto
    // and SkontoTage stand for no discount, NettoTage 0 for payment at once. The names between @
    // signs are stored as they are; nothing here replaces them.
    const TBedingung bedingungen[] = {
        {"Muster mit Skonto", 2, 14, 30,
         "Zahlbar innerhalb @Skontotage@ Tagen bis zum @Skontodatum@ mit @Skonto@ % Skonto (=@Skontobetrag@) "
         "oder innerhalb @TageNetto@ Tage bis zum @DatumNetto@ rein netto."},
        {"Muster ohne Skonto", 0, 0, 30, "Zahlbar innerhalb @TageNetto@ Tage bis zum @DatumNetto@ rein netto."},
        {"sofort", 0, 0, 0, "Zahlbar sofort rein netto."},
    };
    dac::TZadTable t(nullptr);
    t.SetDatabaseName("Datenbank");
    t.SetTableName("Zahlungsbedingungen");
    t.Open();
    for (const TBedingung& b : bedingungen) {
        Anfuegen(t, {{"KurzBez", db::TVariant(b.KurzBez)},
                     {"Skonto", db::TVariant(static_cast<double>(b.Skonto))},
                     {"SkontoTage", db::TVariant(b.SkontoTage)},
                     {"NettoTage", db::TVariant(b.NettoTage)},
                     {"Text", db::TVariant(b.Text)}});
    }
    t.Close();
}

// Counts first and asks then: with 8 of 120 texts lacking RTF the question starts "8 Sätze von 120
// ohne RTF". Formatieren makes a second pass and picks its rows by the same test, OhneRtf.
void LangtexteAlsRtf(TFormHaupt& haupt) {
    dac::TZadTable& t = ArtikelOeffnen(haupt);
    int ohne = 0;
    int alle = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        ++alle;
        if (OhneRtf(t.FieldByName("Langtext")->AsString())) ++ohne;
    }
    // Also taken when there are no articles at all, since ohne then stays 0.
    if (ohne == 0) {
        t.Close();
        ui::MessageDlg("Meldung ...", "Alle Langtexte sind bereits formatiert.", ui::mtInformation, ui::mbOK);
        return;
    }
    if (ui::MessageDlg("Analyse Langtext ...",
                       std::to_string(ohne) + AnsiString(" Sätze von "_ansi) + std::to_string(alle) +
                           " ohne RTF. Jetzt formatieren?",
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        t.Close();
        Abgebrochen();
        return;
    }
    Formatieren(haupt, t, true);
    t.Close();
    ui::MessageDlg("Meldung ...", "Fertig.", ui::mtInformation, ui::mbOK);
}

// Asks before it opens the table, so a refusal leaves ttb as it was.
void LangtexteStandardschrift(TFormHaupt& haupt) {
    if (ui::MessageDlg("Frage ...",
                       "Jetzt die Artikellangtexte mit " + haupt.GlobEinst.RichtextSchrift + " " +
                           std::to_string(haupt.GlobEinst.RichtextGroesse) + " formatieren?",
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        Abgebrochen();
        return;
    }
    dac::TZadTable& t = ArtikelOeffnen(haupt);
    // With false, texts that are RTF already get the font and size as well.
    Formatieren(haupt, t, false);
    t.Close();
    ui::MessageDlg("Meldung ...", "Fertig.", ui::mtInformation, ui::mbOK);
}

void LangtexteLoeschen(TFormHaupt& haupt) {
    if (ui::MessageDlg("Frage ...", AnsiString("Jetzt alle Artikellangtexte löschen?"_ansi), ui::mtConfirmation,
                       ui::mbYes | ui::mbNo) != ui::mrYes) {
        Abgebrochen();
        return;
    }
    dac::TZadTable& t = ArtikelOeffnen(haupt);
    TFWarten& warten = haupt.Formular<TFWarten>();
    warten.PB1().setRange(0, t.RecordCount());
    warten.PB1().setValue(0);
    warten.show();
    int geloescht = 0;
    int fehler = 0;
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        // Each row has its own try: one that cannot be changed is cancelled and counted, and the
        // loop goes on. Of 250 articles with 3 refused, the message reports 247 deleted and 3
        // errors.
        try {
            t.Edit();
            t.FieldByName("Langtext")->SetAsString("");
            t.Post();
            ++geloescht;
        } catch (const std::exception&) {
            t.Cancel();
            ++fehler;
        }
        // Counts failed rows too, so the bar keeps pace with the rows visited. The window gets its
        // messages after every 100th row, for 250 articles at 100 and 200.
        warten.PB1().setValue(++n);
        if (n % 100 == 0) ui::TApplication::ProcessMessages();
    }
    warten.hide();
    t.Close();
    ui::MessageDlg("Meldung ...",
                   "Es wurden " + std::to_string(geloescht) + AnsiString(" Langtexte gelöscht.\r\nDabei traten "_ansi) +
                       std::to_string(fehler) + " Fehler auf!",
                   ui::mtInformation, ui::mbOK);
}

void WortsuchbaeumeLoeschen(TFormHaupt& haupt) {
    for (const char* sql : {"DROP FULLTEXTINDEX Artikel.Volltext", "DROP FULLTEXTINDEX Positionen.Volltext"}) {
        // One try per statement, so that a missing first index does not keep the second from being
        // dropped.
        try {
            haupt.TmpQuery.Close();
            haupt.TmpQuery.SQL().Clear();
            haupt.TmpQuery.SQL().Add(sql);
            haupt.TmpQuery.ExecSQL();
        } catch (const std::exception&) {
            // No index to drop.
        }
        haupt.TmpQuery.Close();
    }
    dac::TZadTable& g = haupt.Globals;
    if (!g.Active()) g.Open();
    try {
        g.Edit();
        g.FieldByName("WordsuchHist")->SetAsBoolean(false);
        g.FieldByName("WordsuchNeupos")->SetAsBoolean(false);
        g.Post();
    } catch (...) {
        // Cancel ends the edit, then the exception goes on to WerkzeugAusfuehren, which shows it;
        // the settings in memory below keep their values.
        g.Cancel();
        throw;
    }
    // Set only after Post went through, so the settings in memory agree with the stored ones.
    haupt.GlobEinst.WordsuchHist = false;
    haupt.GlobEinst.WordsuchNeupos = false;
    ui::MessageDlg("Meldung ...", AnsiString("Index für Wortsuche wurde entfernt!"_ansi), ui::mtInformation,
                   ui::mbOK);
}

}  // namespace shell
