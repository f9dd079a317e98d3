/*
 * Fills the widgets when the dialog appears and writes the changed values back in one pass when it
 * ends. showEvent leads to FormShow, which reopens the tables and notes the shown texts in
 * gezeigt_; done leads to FormClose, which checks, compares with gezeigt_, posts and closes the
 * tables. offen_ is true between the two and prevents a second filling or a second writing.
 * Colours and list columns take another path: their buttons change the main window's widgets at
 * once, without waiting for FormClose.
 */
#include "app/shell/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/shell/colours.h"
#include "app/shell/global_settings.h"
#include "app/shell/grid_layouts.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"
#include "ui_THaupteinstellungen.h"

namespace shell {

using namespace rtl::literals;
using ui::FromQt;
using ui::ToQt;

namespace {

constexpr const char* kAchtung = "Achtung ...";

// A table that is already open is closed first, so the dialog starts from a newly opened table and
// not from what an earlier user of the same object left there.
void Neu(dac::TZadTable& table) {
    if (table.Active()) table.Close();
    table.Open();
}

}  // namespace

// One of the two full-text indexes: its box, its flag in GlobEinst, its
// Globals field, what the questions call it, its statements and its failure.
struct THaupteinstellungen::Volltext {
    QCheckBox* box;
    // A reference into GlobEinst: assigning it in Volltextschalten changes the running program's
    // setting, not a copy.
    bool& flag;
    const char* feld;
    const char* name;
    const char* anlegen;
    const char* loeschen;
    std::string_view fehler;
};

THaupteinstellungen::THaupteinstellungen(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::THaupteinstellungen>()) {
    ui->setupUi(this);
    DSGlobals.SetDataSet(&haupt_.Globals);
    DSSteuer.SetDataSet(&haupt_.Steuersaetze);
    // Binds by property, so a new field needs only a widget with "feld" in the form. A widget
    // without "feld" is skipped, and any "tabelle" other than "Steuersaetze", also a missing one,
    // means Globals.
    for (QWidget* w : findChildren<QWidget*>()) {
        const QVariant feld = w->property("feld");
        if (!feld.isValid()) continue;
        db::TDataSource* quelle =
            w->property("tabelle").toString() == QLatin1String("Steuersaetze") ? &DSSteuer : &DSGlobals;
        bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*w, quelle, FromQt(feld.toString())));
    }
    ui->SG1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Field names are read, not typed: their column is as wide as the longest.
    ui->SG1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(ui->SBEinf, &QPushButton::clicked, this, [this] { SBEinfClick(); });
    connect(ui->SBHoch, &QPushButton::clicked, this, [this] { ZeileTauschen(-1); });
    connect(ui->SBRunter, &QPushButton::clicked, this, [this] { ZeileTauschen(1); });
    connect(ui->SBLoeschen, &QPushButton::clicked, this, [this] { SBLoeschenClick(); });
    connect(ui->SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });

    // Each colour button names its preview, whether it sets the text colour (true) or the
    // background (false), and the main window's widgets to repaint. The tree's two buttons pass
    // Panel5 as well, so that the panel keeps the same colours as the tree.
    Ui::TFormHaupt& h = haupt_.Controls();
    connect(ui->SBGauswSchrift, &QPushButton::clicked, this,
            [this, &h] { FarbeWaehlen(*ui->EdGausw, true, {h.GAusw}); });
    connect(ui->SBGauswFarbe, &QPushButton::clicked, this,
            [this, &h] { FarbeWaehlen(*ui->EdGausw, false, {h.GAusw}); });
    connect(ui->SBTWSchrift, &QPushButton::clicked, this,
            [this, &h] { FarbeWaehlen(*ui->EdTW, true, {h.TW, h.Panel5}); });
    connect(ui->SBTWFarbe, &QPushButton::clicked, this,
            [this, &h] { FarbeWaehlen(*ui->EdTW, false, {h.TW, h.Panel5}); });
    connect(ui->SBStandardfarben, &QPushButton::clicked, this, [this] {
        if (haupt_.Standardfarben) haupt_.Standardfarben();
    });
    connect(ui->SBFarbenSpeichern, &QPushButton::clicked, this, [this] { SBFarbenSpeichernClick(); });
    connect(ui->SBKonten, &QPushButton::clicked, this, [] { ShowRegisteredForm("TFKonten"); });
}

// Defined here because the unique_ptr needs the complete Ui class. Members go in reverse order of
// declaration, so the bindings are destroyed before the data sources they point to; the widgets,
// being children of the dialog, go last.
THaupteinstellungen::~THaupteinstellungen() = default;

void THaupteinstellungen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can get further show events while it is open, for instance after being minimized;
    // filling again then would overwrite what the user has typed.
    if (!offen_) FormShow();
}

void THaupteinstellungen::FormShow() {
    offen_ = true;
    // The chart of accounts, where its form is part of the program.
    ui->SBKonten->setEnabled(IsFormRegistered("TFKonten"));
    // The payment terms offered before Globals shows its choice.
    ui->CBZahlungsbedingungen->clear();
    // The blank first entry lets the choice stay empty.
    ui->CBZahlungsbedingungen->addItem(QString());
    {
        // A table object of its own, closed again at the end of the block, so that reading the
        // terms moves no cursor another form uses.
        dac::TZadTable zb(nullptr);
        zb.SetDatabaseName(haupt_.Datenbank.DatabaseName());
        zb.SetTableName("Zahlungsbedingungen");
        zb.Open();
        for (; !zb.Eof(); zb.Next()) {
            ui->CBZahlungsbedingungen->addItem(ToQt(rtl::TrimRight(zb.FieldByName("KurzBez")->AsString())));
        }
        zb.Close();
    }
    ui->CBSchrift->clear();
    ui->CBSchrift->addItems(QFontDatabase::families());

    Neu(haupt_.Steuersaetze);
    Neu(haupt_.Globals);
    dac::TZadTable& g = haupt_.Globals;
    // A field that is missing from the table or null counts as 0, so an older or unfilled row
    // still shows numbers.
    auto zahl = [&g](const char* feld) {
        db::TField* f = g.FindField(feld);
        return f != nullptr && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    ui->Mahnziel->setText(QString::number(static_cast<int>(zahl("Mahnziel"))));
    // These edits are named like their fields: the object name "mg1" is also the field read here
    // and written in FormClose. Renaming a widget in the form would break both.
    for (QLineEdit* e : {ui->mg1, ui->mg2, ui->mg3, ui->mz1, ui->mz2, ui->mz3}) {
        e->setText(ToQt(rtl::FloatToStrFixed(zahl(FromQt(e->objectName()).c_str()), 2)));
    }
    db::TField* texte = g.FindField("Buchungstexte");
    ui->DBMBuchungstexte->setPlainText(texte ? ToQt(texte->AsString()) : QString());
    // The texts are noted after formatting, not as numbers. A stored 2.345 appears with two
    // decimals, and as long as nobody touches that text it equals the noted one and the stored
    // value keeps its third decimal. The order is fixed: 0 is Mahnziel, 1 to 6 are mg1 to mz3, 7
    // is the booking texts; FormClose relies on these positions.
    gezeigt_.clear();
    for (QLineEdit* e : {ui->Mahnziel, ui->mg1, ui->mg2, ui->mg3, ui->mz1, ui->mz2, ui->mz3}) {
        gezeigt_.push_back(e->text());
    }
    gezeigt_.push_back(ui->DBMBuchungstexte->toPlainText());

    Ui::TFormHaupt& h = haupt_.Controls();
    Faerben(*ui->EdGausw, Hintergrund(*h.GAusw), Schriftfarbe(*h.GAusw));
    Faerben(*ui->EdTW, Hintergrund(*h.TW), Schriftfarbe(*h.TW));
    // The preview colours come from the live widgets, but the custom colours of the colour dialog
    // come from the text kept in the main form; FarbeWaehlen writes them back there.
    benutzerfarben_ = BenutzerfarbenAusText(haupt_.CustomColor);

    SpaltenseiteFuellen();
    ui->CBWortsuchNeupos->setChecked(haupt_.GlobEinst.WordsuchNeupos);
    ui->CBWortsuchHist->setChecked(haupt_.GlobEinst.WordsuchHist);
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->TSFibu), false);
    ui->PageControl1->setCurrentIndex(0);
}

void THaupteinstellungen::SpaltenseiteFuellen() {
    ui->ListBox1->clear();
    dac::TZadTable& dokumente = haupt_.Rechnungen;
    // The field names can be read only from the open table. It is closed again only if it was
    // closed before, so a document list in use stays open.
    const bool aktiv = dokumente.Active();
    if (!aktiv) dokumente.Open();
    for (int i = 0; i < dokumente.FieldCount(); ++i) {
        ui->ListBox1->addItem(ToQt(dokumente.Fields().Fields(i)->FieldName()));
    }
    if (!aktiv) dokumente.Close();

    const ui::TDBGrid& grid = *haupt_.Controls().GAusw;
    const std::vector<ui::TColumn>& columns = grid.Columns();
    ui->SG1->setRowCount(0);
    for (size_t c = 0; c < columns.size(); ++c) {
        const int row = ui->SG1->rowCount();
        ui->SG1->insertRow(row);
        auto* feld = new QTableWidgetItem(ToQt(columns[c].FieldName));
        // The field name is chosen by inserting; only caption and width are typed.
        feld->setFlags(Qt::ItemIsEnabled);
        ui->SG1->setItem(row, 0, feld);
        ui->SG1->setItem(row, 1, new QTableWidgetItem(ToQt(columns[c].Title)));
        // The width on screen is preferred, since the user may have dragged the column; the stored
        // width serves only for a column the grid does not have at that position.
        const int breite = static_cast<int>(c) < grid.columnCount() ? grid.columnWidth(static_cast<int>(c))
                                                                   : columns[c].Width;
        ui->SG1->setItem(row, 2, new QTableWidgetItem(QString::number(breite)));
    }
}

void THaupteinstellungen::SBEinfClick() {
    QListWidgetItem* gewaehlt = ui->ListBox1->currentItem();
    // A list can keep a current item that is no longer selected, so both are checked. The new row
    // goes to the end, with the field name as first caption and a width of 80, and its caption
    // cell becomes current for typing.
    if (gewaehlt == nullptr || !gewaehlt->isSelected()) return;
    const int row = ui->SG1->rowCount();
    ui->SG1->insertRow(row);
    auto* feld = new QTableWidgetItem(gewaehlt->text());
    feld->setFlags(Qt::ItemIsEnabled);
    ui->SG1->setItem(row, 0, feld);
    ui->SG1->setItem(row, 1, new QTableWidgetItem(gewaehlt->text()));
    ui->SG1->setItem(row, 2, new QTableWidgetItem(QStringLiteral("80")));
    ui->SG1->setCurrentCell(row, 1);
}

void THaupteinstellungen::ZeileTauschen(int richtung) {
    QTableWidget& sg = *ui->SG1;
    const int row = sg.currentRow();
    const int ziel = row + richtung;
    // Covers no current row (-1) and both ends: with three rows, moving row 0 up gives -1 and
    // moving row 2 down gives 3, and neither does anything.
    if (row < 0 || ziel < 0 || ziel >= sg.rowCount()) return;
    for (int c = 0; c < sg.columnCount(); ++c) {
        // Both items are taken out before either is put back, because setItem deletes the item it
        // replaces.
        QTableWidgetItem* a = sg.takeItem(row, c);
        QTableWidgetItem* b = sg.takeItem(ziel, c);
        sg.setItem(row, c, b);
        sg.setItem(ziel, c, a);
    }
    // The selection follows the moved row, so repeated clicks carry it further. Column 0 is not
    // editable, hence at least column 1.
    sg.setCurrentCell(ziel, std::max(sg.currentColumn(), 1));
}

void THaupteinstellungen::SBLoeschenClick() {
    QTableWidget& sg = *ui->SG1;
    const int row = sg.currentRow();
    if (row < 0) return;
    const QString feld = sg.item(row, 0) ? sg.item(row, 0)->text().trimmed() : QString();
    // The document list must keep its date and number columns, so these two rows are refused by
    // field name, whatever caption they carry.
    if (feld == QLatin1String("Datum") || feld == QLatin1String("Nummer")) {
        ui::MessageDlg(kAchtung, "Dieses Feld darf nicht entfernt werden!", ui::mtWarning, ui::mbOK);
        return;
    }
    // The last row is emptied instead of removed, so the table keeps one row. SpeedButton2Click
    // ignores a table of one row, so emptying it leaves the grid's columns as they are.
    if (sg.rowCount() == 1) {
        for (int c = 0; c < sg.columnCount(); ++c) sg.setItem(0, c, new QTableWidgetItem());
        sg.item(0, 0)->setFlags(Qt::ItemIsEnabled);
        return;
    }
    sg.removeRow(row);
}

void THaupteinstellungen::SpeedButton2Click() {
    QTableWidget& sg = *ui->SG1;
    // Replaces all columns of the document list in the order of the rows; with one row or none the
    // list stays unchanged and the dialog just closes.
    if (sg.rowCount() > 1) {
        ui::TDBGrid& grid = *haupt_.Controls().GAusw;
        std::vector<ui::TColumn> columns;
        for (int r = 0; r < sg.rowCount(); ++r) {
            auto text = [&sg, r](int c) { return sg.item(r, c) ? sg.item(r, c)->text() : QString(); };
            ui::TColumn c;
            c.FieldName = FromQt(text(0));
            c.Title = FromQt(text(1));
            bool ok = false;
            const int breite = text(2).trimmed().toInt(&ok);
            // Only a positive whole number counts as width: "120" gives 120, while "0", "-5",
            // "abc" or an empty cell give 80.
            c.Width = ok && breite > 0 ? breite : 80;
            c.TitleAlignment = c.Alignment;
            columns.push_back(c);
        }
        Titelschrift(grid);
        grid.SetColumns(std::move(columns));
    }
    done(ui::mrOk);
}

// Changes one colour of a pair. Both are read from the preview first, because Faerben sets
// background and text together and the colour not chosen must be passed on unchanged. A cancelled
// colour dialog leaves preview and targets alone.
void THaupteinstellungen::FarbeWaehlen(QWidget& vorschau, bool schrift, std::vector<QWidget*> ziele) {
    int32_t hintergrund = Hintergrund(vorschau);
    int32_t vorne = Schriftfarbe(vorschau);
    QColor farbe = Farbe(schrift ? vorne : hintergrund);
    if (!ui::Dialogs().ChooseColor(this, farbe, benutzerfarben_)) return;
    haupt_.CustomColor = BenutzerfarbenText(benutzerfarben_);
    (schrift ? vorne : hintergrund) = FarbWert(farbe);
    Faerben(vorschau, hintergrund, vorne);
    for (QWidget* w : ziele) Faerben(*w, hintergrund, vorne);
}

void THaupteinstellungen::SBFarbenSpeichernClick() {
    dac::TZadTable& users = haupt_.TBUser;
    const bool aktiv = users.Active();
    if (!aktiv) users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
        // The stored name is compared without its trailing blanks. The search stops at the first
        // match, so one user row at most is changed.
        if (rtl::TrimRight(users.FieldByName("Name")->AsString()) != haupt_.AktBenutzer) continue;
        users.Edit();
        users.FieldByName("GAuswColor")->SetAsInteger(Hintergrund(*ui->EdGausw));
        users.FieldByName("GAuswColorF")->SetAsInteger(Schriftfarbe(*ui->EdGausw));
        users.FieldByName("TWColor")->SetAsInteger(Hintergrund(*ui->EdTW));
        users.FieldByName("TWColorF")->SetAsInteger(Schriftfarbe(*ui->EdTW));
        users.FieldByName("CustomColor")->SetAsString(BenutzerfarbenText(benutzerfarben_));
        users.Post();
        break;
    }
    if (!aktiv) users.Close();
    ui::MessageDlg("Meldung ...", AnsiString("Farben für Benutzer \""_ansi) + haupt_.AktBenutzer + "\" gespeichert!",
                   ui::mtInformation, ui::mbOK);
}

// Returns true when nothing is to be done, when the user says no and when the switch worked; false
// only when the statement raised. The flag and the Globals field change after the statement has
// succeeded, so they do not claim an index that could not be created. The caller must have Globals
// in edit state, since the field is set here but posted there.
bool THaupteinstellungen::Volltextschalten(const Volltext& v) {
    const bool an = v.box->isChecked();
    if (an == v.flag) return true;
    const AnsiString frage = AnsiString("Die Volltextsuche im Langtext für \""_ansi) + v.name + "\" jetzt " +
                             (an ? "einschalten?" : "abschalten?");
    if (ui::MessageDlg("Frage ...", frage, ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        return true;
    }
    dac::TZadQuery& q = haupt_.TmpQuery;
    try {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(an ? v.anlegen : v.loeschen);
        q.ExecSQL();
    } catch (const std::exception&) {
        ui::MessageDlg(kAchtung, AnsiString(v.fehler), ui::mtError, ui::mbOK);
        return false;
    }
    v.flag = an;
    haupt_.Globals.FieldByName(v.feld)->SetAsBoolean(an);
    return true;
}

bool THaupteinstellungen::FormClose() {
    // Every dunning value is checked before anything is written.
    // Fees and interest are read as typed (platform/rtl/number_input.h).
    std::vector<std::pair<QLineEdit*, double>> mahnung;
    const std::pair<QLineEdit*, std::string_view> werte[] = {
        {ui->mg1, "Mahngebühren Stufe 1"_ansi}, {ui->mg2, "Mahngebühren Stufe 2"_ansi},
        {ui->mg3, "Mahngebühren Stufe 3"_ansi}, {ui->mz1, "Mahnzinsen Stufe 1"},
        {ui->mz2, "Mahnzinsen Stufe 2"},        {ui->mz3, "Mahnzinsen Stufe 3"}};
    for (const auto& [e, feld] : werte) {
        const AnsiString text = FromQt(e->text());
        // TypedNumberError comes first and gives the more specific message; ReadTypedAmount then
        // catches a text it let pass but that still cannot be read. The first bad value brings its
        // page to the front, selects the text and ends the closing with nothing posted yet.
        rtl::Currency wert;
        AnsiString fehler = rtl::TypedNumberError(feld, text, 4);
        if (fehler.empty() && !rtl::ReadTypedAmount(text, wert)) {
            fehler = rtl::NoNumberError(feld, text);
        }
        if (!fehler.empty()) {
            ui->PageControl1->setCurrentWidget(ui->TSMahnwesen);
            e->setFocus();
            e->selectAll();
            ui::MessageDlg(kAchtung, fehler, ui::mtWarning, ui::mbOK);
            return false;
        }
        mahnung.emplace_back(e, wert.ToDouble());
    }
    dac::TZadTable& g = haupt_.Globals;
    dac::TZadTable& s = haupt_.Steuersaetze;
    if (s.State() == db::dsEdit || s.State() == db::dsInsert) s.Post();
    // Only what was changed here is written: the record is read again
    // when its edit starts (a field typed into started it before), so what
    // another workstation saved meanwhile stays in every other field.
    QLineEdit* const edits[] = {ui->Mahnziel, ui->mg1, ui->mg2, ui->mg3, ui->mz1, ui->mz2, ui->mz3};
    auto geaendert = [this, &edits](size_t i) {
        const QString jetzt = i < std::size(edits) ? edits[i]->text() : ui->DBMBuchungstexte->toPlainText();
        return i >= gezeigt_.size() || jetzt != gezeigt_[i];
    };
    TGlobEinst& e = haupt_.GlobEinst;
    // A changed full-text box counts as a change too, because Volltextschalten below writes its
    // field and needs the row in edit state. A row already in edit state has changes from the
    // bound widgets that must be posted.
    bool schreiben = g.State() == db::dsEdit || g.State() == db::dsInsert ||
                     ui->CBWortsuchNeupos->isChecked() != e.WordsuchNeupos ||
                     ui->CBWortsuchHist->isChecked() != e.WordsuchHist;
    // The loop runs one step past the edits on purpose: index 7 stands for the booking texts.
    for (size_t i = 0; i <= std::size(edits); ++i) schreiben = schreiben || geaendert(i);
    if (schreiben) {
        g.Edit();
        if (geaendert(0)) {
            int ziel = 0;
            // A term that is no whole number is stored as 0; " 14 " is trimmed and gives 14.
            if (!rtl::TryStrToInt(rtl::Trim(FromQt(ui->Mahnziel->text())), ziel)) ziel = 0;
            g.FieldByName("Mahnziel")->SetAsInteger(ziel);
        }
        for (size_t i = 0; i < mahnung.size(); ++i) {
            const auto& [edit, wert] = mahnung[i];
            // mahnung starts with mg1 while gezeigt_ starts with Mahnziel, so entry 0 here is text
            // 1 there.
            if (geaendert(i + 1)) g.FieldByName(FromQt(edit->objectName()))->SetAsFloat(wert);
        }
        if (geaendert(std::size(edits))) {
            g.FieldByName("Buchungstexte")->SetAsString(FromQt(ui->DBMBuchungstexte->toPlainText()));
        }
    }

    Volltextschalten({ui->CBWortsuchNeupos, e.WordsuchNeupos, "WordsuchNeupos", "Neue Position",
                      kArtikelVolltextAnlegen, kArtikelVolltextLoeschen,
                      "Fehler beim Anlegen / Löschen des Volltextindex für Artikel!"_ansi});
    Volltextschalten({ui->CBWortsuchHist, e.WordsuchHist, "WordsuchHist", "Historie",
                      "CREATE FULLTEXTINDEX Volltext ON Positionen (ArtNr, Bezeichnung, Langtext) "
                      "DICTIONARY PosInd UPDATE",
                      "DROP FULLTEXTINDEX Positionen.Volltext",
                      "Fehler beim Anlegen / Löschen des Volltextindex für Positionen!"_ansi});
    // One Post for everything: the plain edits, the bound fields and the full-text flags set just
    // above. EingabeEinstellungenLesen then runs while Globals is still open and holds the posted
    // values.
    if (g.State() == db::dsEdit || g.State() == db::dsInsert) g.Post();
    EingabeEinstellungenLesen(haupt_);
    g.Close();
    s.Close();
    offen_ = false;
    return true;
}

void THaupteinstellungen::done(int result) {
    // Qt also sends Escape and the window's close button through done, so every way of ending the
    // dialog saves, not just the OK button. When FormClose refuses, QDialog::done is not reached
    // and the dialog stays up. After a success offen_ is false, and a repeated call only closes.
    if (offen_ && !FormClose()) return;
    QDialog::done(result);
}

void EinstellungenZeigen(TFormHaupt& haupt) {
    auto& dialog = haupt.Formular<THaupteinstellungen>();
    ui::Dialogs().ShowModal(dialog);
    Ui::TFormHaupt& h = haupt.Controls();
    if (QTreeWidgetItem* knoten = h.TW->currentItem()) {
        // Setting the item that is already current signals nothing. Going through null makes the
        // tree report a change, so whatever hangs on the selection runs again with the new
        // settings.
        h.TW->setCurrentItem(nullptr);
        h.TW->setCurrentItem(knoten);
    }
    if (haupt.GlobalsLesen) haupt.GlobalsLesen();
    if (ui::MessageDlg("Achtung ...",
                       AnsiString("Falls Sie Änderungen an den Voreinstellungen durchgeführt "
                                  "haben,\r\nsollten Sie das Programm jetzt neu starten!\r\n\r\n"
                                  "Das Programm jetzt beenden?"_ansi),
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) == ui::mrYes) {
        haupt.close();
    }
}

}  // namespace shell
