/*
 * Edits one month of the cash book in a grid. MonatLaden reads the stored rows into geladen_ and
 * shows them as texts; MonatSpeichern turns the texts back into rows and writes them only if the
 * table still matches geladen_. GeladenJahr and GeladenMonat name the month the grid holds, LJahr
 * and CBMonat the one displayed, and they differ while the user switches months. KasseGespeichert
 * decides whether a switch or close asks to save. Keys typed in an open cell pass through the
 * delegate, those on the grid itself through the form's event filter.
 */
#include "app/accounting/kasse_form.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/accounting/kasse_anfang.h"
#include "app/accounting/kassen_berichte.h"
#include "app/accounting/op_buchung.h"
#include "app/accounting/startnummer.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKasse.h"
#include "ui_TFStartnummer.h"

namespace accounting {

using namespace rtl::literals;

namespace {

// The cash book's right.
constexpr int kRechtKasse = 18;

// The order is shared with the column numbers in ZeilenLesen: the column of a TKassenFehler is
// used directly as a grid column.
enum Spalte { sTag = 0, sBeleg = 1, sZusatz = 2, sBetrag = 3, sMwSt = 4, sText = 5 };

const char* const kAchtung = "Achtung...";
const char* const kSpeichernFrage = "Daten noch nicht gespeichert.\r\nSoll der aktuelle Monat jetzt gespeichert werden.";
const char* const kFehlgeschlagen = "Speichern fehlgeschlagen!\r\nVorgang wiederholen?";
const char* const kNichtGespeichert = "Der Monat wurde nicht gespeichert.";
const AnsiString kGeaendert(
    "Der Monat wurde inzwischen an einem anderen Arbeitsplatz geändert.\r\nBitte den Monat neu laden."_ansi);

// Windows colour references ($00BBGGRR) of the odd and even lines.
const QColor kUngerade(0xFF, 0xEB, 0xAF);
const QColor kGerade(0xC9, 0xF0, 0xFB);

// Unlike the reader used for saving, this one does not skip spaces, so " 12" is refused. On "12a"
// it returns false but has already put 12 into zahl.
bool Zahl(const AnsiString& text, int& zahl) {
    const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), zahl);
    return !text.empty() && fehler == std::errc() && ende == text.data() + text.size();
}

}  // namespace

// ---- Cells -----------------------------------------------------------------

TKassenZellen::TKassenZellen(TFKasse& form) : QStyledItemDelegate(&form), form_(form) {}

// Draws the whole cell itself: the line's background, the text, and a dotted frame for the focus.
// An amount is red only when it reads as a number below zero; text that does not read stays black.
void TKassenZellen::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->fillRect(option.rect, index.row() % 2 == 1 ? kUngerade : kGerade);
    const QString text = index.data().toString();
    Currency betrag;
    const bool rot = index.column() == sBetrag && ZellbetragLesen(ui::FromQt(text), betrag) && betrag < Currency();
    painter->setPen(rot ? QColor(Qt::red) : QColor(Qt::black));
    const bool links = index.column() == sZusatz || index.column() == sText;
    const QRect r = option.rect.adjusted(2, 2, -2, 0);
    painter->drawText(r, (links ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop, text);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
        // An outline drawn with a one pixel pen reaches one pixel past the rectangle's width and
        // height, so it is shrunk to stay inside the cell.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void TKassenZellen::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::setEditorData(editor, index);
    // With the old text selected, typing replaces it.
    if (auto* zeile = qobject_cast<QLineEdit*>(editor)) zeile->selectAll();
}

// The text before and after is compared, so leaving a cell unchanged does not mark the month. This
// also catches edits by keys that PositionenKeyPress does not count, such as Backspace or a comma.
void TKassenZellen::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QString vorher = index.data().toString();
    QStyledItemDelegate::setModelData(editor, model, index);
    if (index.data().toString() != vorher) form_.GespeichertSetzen(false);
}

// Handles the keys of an open cell editor. Enter and Tab leave the cell through the form, so the
// cursor moves as it does without an editor; other keys may mark the month as unsaved and then go
// on to the editor.
bool TKassenZellen::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
        auto& key = static_cast<QKeyEvent&>(*event);
        const int k = key.key();
        const bool tab = k == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
        if (k == Qt::Key_Return || k == Qt::Key_Enter || tab) {
            // An amount that does not read holds the cursor: the key is swallowed and nothing is
            // committed.
            if (!form_.ZelleVerlassen(*editor)) return true;
            // The text has to be in the cell before PositionenKeyDown runs, because that method
            // adds up the amounts from the cells. NoHint keeps the view from moving the cursor by
            // itself as well.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            form_.PositionenKeyDown(key);
            return true;
        }
        form_.PositionenKeyPress(key);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---- Form ------------------------------------------------------------------

TFKasse::TFKasse(shell::TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFKasse>()), haupt_(*haupt) {
    ui->setupUi(this);
    QTableWidget& g = *ui->Positionen;
    // The view does not take ownership of a delegate; this one is deleted with the form, its
    // parent.
    g.setItemDelegate(new TKassenZellen(*this));
    g.verticalHeader()->hide();
    g.setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab is handled by PositionenKeyDown, which also appends lines, so the table's own Tab
    // navigation is off.
    g.setTabKeyNavigation(false);
    // Each column at least as wide as the header needs for its caption, which
    // it draws bold while the column holds the cursor.
    const int breiten[] = {40, 90, 50, 110, 60, 300};
    for (int i = 0; i < 6; ++i) {
        g.setColumnWidth(i, std::max(breiten[i], g.horizontalHeader()->sectionSizeHint(i)));
    }
    g.horizontalHeader()->setStretchLastSection(true);
    g.installEventFilter(this);
    ui->Buchtexte->setSortingEnabled(true);

    connect(ui->UpDown1Hoch, &QToolButton::clicked, this, [this] { UpDown1Click(true); });
    connect(ui->UpDown1Runter, &QToolButton::clicked, this, [this] { UpDown1Click(false); });
    connect(ui->CBMonat, &QComboBox::currentIndexChanged, this, [this] { CBMonatChange(); });
    const std::pair<QPushButton*, void (TFKasse::*)()> knoepfe[] = {
        {ui->BBAktualisieren, &TFKasse::BBAktualisierenClick},
        {ui->BBAnfangsbestand, &TFKasse::BBAnfangsbestandClick},
        {ui->BBDrucken, &TFKasse::BBDruckenClick},
        {ui->BBNeu, &TFKasse::BBNeuClick},
        {ui->BBLoeschen, &TFKasse::BBLoeschenClick},
        {ui->BBHoch, &TFKasse::BBHochClick},
        {ui->BBRunter, &TFKasse::BBRunterClick},
        {ui->BBNummerieren, &TFKasse::BBNummerierenClick},
        {ui->SBBuchtextEinf, &TFKasse::SBBuchtextEinfClick},
        {ui->SBBuchtextMerken, &TFKasse::SBBuchtextMerkenClick},
        {ui->SBMerken, &TFKasse::SBMerkenClick}};
    for (const auto& [knopf, handler] : knoepfe) {
        // Buttons in a QDialog are auto-default, so Enter could press one; here Enter moves
        // through the grid.
        knopf->setAutoDefault(false);
        connect(knopf, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
    }
    ui->BBSchliessen->setAutoDefault(false);
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->Buchtexte, &QListWidget::itemDoubleClicked, this, [this] { SBBuchtextEinfClick(); });
    FormCreate();
}

TFKasse::~TFKasse() = default;

void TFKasse::FormCreate() {
    GespeichertSetzen(true);
}

void TFKasse::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// The displayed year is kept only as the label's text; 0 results when that text is no number.
int TFKasse::Jahr() const {
    int jahr = 0;
    Zahl(ui::FromQt(ui->LJahr->text()), jahr);
    return jahr;
}

int TFKasse::Monat() const {
    return ui->CBMonat->currentIndex() + 1;
}

void TFKasse::MonatAnzeigen(int jahr, int monat) {
    // Without the blocker a new index would call CBMonatChange and so load the month, even when
    // MonatLaden itself is only setting the display back.
    const QSignalBlocker sperre(ui->CBMonat);
    ui->LJahr->setText(QString::number(jahr));
    ui->CBMonat->setCurrentIndex(monat - 1);
}

void TFKasse::GespeichertSetzen(bool gespeichert) {
    // A form open for reading only never becomes unsaved, so it never asks to save.
    if (!gespeichert && nurLesen_) return;
    KasseGespeichert = gespeichert;
    ui->Lgesichert->setText(gespeichert ? QStringLiteral("gespeichert") : QStringLiteral("nicht gespeichert"));
    ui->Lgesichert->setStyleSheet(gespeichert ? QStringLiteral("color: green") : QStringLiteral("color: red"));
}

AnsiString TFKasse::Zelle(int zeile, int spalte) const {
    const QTableWidgetItem* i = ui->Positionen->item(zeile, spalte);
    return i != nullptr ? ui::FromQt(i->text()) : AnsiString();
}

// Cells without an item read as empty in Zelle; the item is created here on the first write, as
// after clearContents or a new line.
void TFKasse::ZelleSetzen(int zeile, int spalte, const AnsiString& text) {
    QTableWidget& g = *ui->Positionen;
    QTableWidgetItem* i = g.item(zeile, spalte);
    if (i == nullptr) {
        i = new QTableWidgetItem;
        g.setItem(zeile, spalte, i);
    }
    i->setText(ui::ToQt(text));
}

std::vector<TKassenTexte> TFKasse::Texte() const {
    std::vector<TKassenTexte> out;
    for (int r = 0; r < ui->Positionen->rowCount(); ++r) {
        out.push_back({Zelle(r, sTag), Zelle(r, sBeleg), Zelle(r, sZusatz), Zelle(r, sBetrag), Zelle(r, sMwSt),
                       Zelle(r, sText)});
    }
    return out;
}

// The texts are stored in one field, one per line. Splitting at the line feed and dropping a
// trailing carriage return accepts both line endings, and the empty piece after the last line is
// skipped. The table is reopened to read the current record and stays open for the caller to
// close.
void TFKasse::BuchtexteLesen() {
    ui->Buchtexte->clear();
    dac::TZadTable& g = haupt_.Globals;
    if (g.Active()) g.Close();
    g.Open();
    if (!g.Eof()) {
        const QString texte = ui::ToQt(g.FieldByName("Buchungstexte")->AsString());
        for (QString zeile : texte.split(QLatin1Char('\n'))) {
            if (zeile.endsWith(QLatin1Char('\r'))) zeile.chop(1);
            if (!zeile.isEmpty()) ui->Buchtexte->addItem(zeile);
        }
    }
}

void TFKasse::BuchtexteSchreiben() {
    AnsiString texte;
    for (int i = 0; i < ui->Buchtexte->count(); ++i) texte += ui::FromQt(ui->Buchtexte->item(i)->text()) + "\r\n";
    dac::TZadTable& g = haupt_.Globals;
    if (g.Active()) g.Close();
    g.Open();
    // The record is edited only when the list differs from what is stored. Without a record the
    // list is not saved.
    if (!g.Eof() && g.FieldByName("Buchungstexte")->AsString() != texte) {
        g.Edit();
        g.FieldByName("Buchungstexte")->SetAsString(texte);
        g.Post();
    }
    g.Close();
}

// Prepares the form at each opening. The saved flag is set first, so MonatLaden does not ask about
// an earlier session, and KasseAnlegen runs before it so that the opening row exists when the
// balance is added up.
void TFKasse::FormShow() {
    geschlossen_ = false;
    ui->EdUeb->setText(ui::ToQt("Mandant: " + haupt_.Mandant));
    const char recht = haupt_.Recht(kRechtKasse);
    // Any right other than 'J' opens the form for reading only.
    nurLesen_ = recht != 'J';
    GespeichertSetzen(true);
    BuchtexteLesen();
    ui->CBVorschau->setChecked(true);
    ui->LAnf->clear();
    ui->LEnd->clear();
    int jahr = 0, monat = 0, tag = 0;
    rtl::DecodeDate(shell::Today(), jahr, monat, tag);
    MonatAnzeigen(jahr, monat);
    KasseAnlegen(haupt_.Datenbank);
    GeladenJahr = jahr;
    GeladenMonat = monat;
    MonatLaden();
    haupt_.Globals.Close();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->SBMerken, ui->BBNeu, ui->BBLoeschen, ui->BBAktualisieren,
                                                      ui->BBAnfangsbestand, ui->BBHoch, ui->BBRunter,
                                                      ui->BBNummerieren, ui->SBBuchtextEinf}) {
        w->setEnabled(!nurLesen_);
    }
    ui->Positionen->setEditTriggers(nurLesen_ ? QAbstractItemView::NoEditTriggers
                                              : QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                                    QAbstractItemView::EditKeyPressed);
    ui->Positionen->setCurrentCell(0, 0);
    ui->Positionen->setFocus();
}

// Loads the displayed month, after offering to save the one in the grid. If March was edited and
// April is chosen, Yes writes the lines as March, because saving uses GeladenJahr and
// GeladenMonat; No drops the changes. If the save fails, the display returns to March and false
// tells the caller that the grid was not reloaded as asked.
bool TFKasse::MonatLaden() {
    if (!KasseGespeichert &&
        ui::MessageDlg(kAchtung, kSpeichernFrage, ui::mtConfirmation, ui::mbYes | ui::mbNo) == ui::mrYes &&
        !MonatSpeichern()) {
        MonatAnzeigen(GeladenJahr, GeladenMonat);
        return false;
    }
    const int jahr = Jahr(), monat = Monat();
    geladen_ = accounting::MonatLesen(haupt_.Datenbank, jahr, monat);
    ZeilenZeigen(geladen_);
    // The opening balance comes first, since the closing balance is built on Anfang.
    AnfangsbestandBerechnen();
    EndbestandBerechnen();
    GespeichertSetzen(true);
    GeladenJahr = jahr;
    GeladenMonat = monat;
    return true;
}

void TFKasse::ZeilenZeigen(const std::vector<TKassenZeile>& zeilen) {
    QTableWidget& g = *ui->Positionen;
    g.clearContents();
    g.setRowCount(1);
    if (zeilen.empty()) {
        // An empty month offers one line with the next receipt number. Having no day, it is not
        // saved until the user enters one.
        ZelleSetzen(0, sBeleg, std::to_string(NaechsteBelegNr()));
        return;
    }
    g.setRowCount(static_cast<int>(zeilen.size()));
    for (int r = 0; r < g.rowCount(); ++r) {
        const TKassenZeile& z = zeilen[static_cast<size_t>(r)];
        ZelleSetzen(r, sTag, std::to_string(z.Tag));
        ZelleSetzen(r, sBeleg, std::to_string(z.BelegNr));
        ZelleSetzen(r, sZusatz, z.Zusatz);
        ZelleSetzen(r, sBetrag, FestText(z.Betrag));
        ZelleSetzen(r, sMwSt, FestText(z.MwSt));
        ZelleSetzen(r, sText, z.Text);
    }
}

void TFKasse::MonatNeuLaden(const std::vector<TKassenZeile>& hier) {
    const std::vector<TKassenZeile> jetzt = accounting::MonatLesen(haupt_.Datenbank, GeladenJahr, GeladenMonat);
    // The merge needs the rows as first loaded, so geladen_ is replaced only afterwards. From then
    // on the rows just read are the baseline, and the next save is compared with them.
    const std::vector<TKassenZeile> zeilen = MonatZusammenfuehren(geladen_, hier, jetzt);
    geladen_ = jetzt;
    MonatAnzeigen(GeladenJahr, GeladenMonat);
    ZeilenZeigen(zeilen);
    AnfangsbestandBerechnen();
    EndbestandBerechnen();
    // When the merge leaves nothing of the user's own to write, the month counts as saved.
    GespeichertSetzen(zeilen == jetzt);
}

// Returns true when the month is stored or the form is read-only. A failure of the database may be
// retried in the loop, with the rows built anew from the grid each time. offenLassen_ tells
// FormCloseQuery whether a failed save must keep the form open: yes for an unreadable line or a
// conflict, no when the user gives up retrying.
bool TFKasse::MonatSpeichern() {
    offenLassen_ = false;
    if (nurLesen_) return true;
    for (;;) {
        QTableWidget& g = *ui->Positionen;
        // The last line often exists only because Enter appended it; without a day it is dropped,
        // but the grid keeps at least one line.
        if (g.rowCount() > 1 && Zelle(g.rowCount() - 1, sTag).empty()) g.removeRow(g.rowCount() - 1);
        std::vector<TKassenZeile> neu;
        // A line that does not read is named before anything is written;
        // saving again could not help, so the user mends it first.
        const TKassenFehler fehler = ZeilenLesen(Texte(), GeladenJahr, GeladenMonat, neu);
        if (fehler.Zeile >= 0) {
            GespeichertSetzen(false);
            g.setCurrentCell(fehler.Zeile, fehler.Spalte);
            ui::MessageDlg(kAchtung, fehler.Meldung + "\r\n" + kNichtGespeichert, ui::mtError, ui::mbOK);
            // What the user types next goes into the cell at fault.
            g.setFocus();
            offenLassen_ = true;
            return false;
        }
        bool konflikt = false;
        try {
            if (MonatSchreiben(haupt_.Datenbank, GeladenJahr, GeladenMonat, geladen_, neu) ==
                TSpeichern::Gespeichert) {
                // The rows just written become the baseline; with the old one the next save would
                // take them for another workstation's change.
                geladen_ = std::move(neu);
                GespeichertSetzen(true);
                return true;
            }
            konflikt = true;
        } catch (const std::exception&) {
            // Told below; the transaction is rolled back.
        }
        GespeichertSetzen(false);
        if (konflikt) {
            ui::MessageDlg(kAchtung, kGeaendert, ui::mtWarning, ui::mbOK);
            // The month is loaded again with what was typed here kept in
            // it, not saved: another save writes it beside the other
            // workstation's lines.
            MonatNeuLaden(neu);
            offenLassen_ = true;
            return false;
        }
        if (ui::MessageDlg(kAchtung, kFehlgeschlagen, ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
            return false;
        }
    }
}

void TFKasse::AnfangsbestandBerechnen() {
    Anfang = Anfangsbestand(haupt_.Datenbank, Jahr(), Monat());
    ui->LAnf->setText(ui::ToQt(BestandText(Anfang)));
}

// Adds the amounts of all grid lines and writes each readable one back in its fixed format. With
// an opening balance of 100,00 and the amounts 50,00 and -20,00, Summe is 30,00 and Ende 130,00.
// Anfang must be up to date, as it is only used here. The cells are set directly, not through the
// delegate, so reformatting does not mark the month as unsaved.
void TFKasse::SummeBerechnen() {
    Summe = Currency();
    for (int r = 0; r < ui->Positionen->rowCount(); ++r) {
        // An amount that does not read stays as typed (the save names it)
        // and counts nothing; an empty one is 0,00.
        const AnsiString text = Zelle(r, sBetrag);
        Currency betrag;
        if (ZellbetragLesen(text, betrag)) {
            ZelleSetzen(r, sBetrag, FestText(betrag));
            Summe += betrag;
        } else if (text.find_first_not_of(' ') == AnsiString::npos) {
            ZelleSetzen(r, sBetrag, FestText(Currency()));
        }
    }
    Ende = Anfang + Summe;
    ui->LEnd->setText(ui::ToQt(BestandText(Ende)));
}

void TFKasse::EndbestandBerechnen() {
    SummeBerechnen();
}

int TFKasse::NaechsteBelegNr() {
    return accounting::NaechsteBelegNr(haupt_.Datenbank);
}

void TFKasse::ZeileAnhaengen() {
    QTableWidget& g = *ui->Positionen;
    const int r = g.rowCount();
    g.insertRow(r);
    int oben = 0;
    // The new line continues the count of the one above, 57 giving 58; if that number does not
    // read, the cell stays empty.
    if (r > 0 && Zahl(Zelle(r - 1, sBeleg), oben)) ZelleSetzen(r, sBeleg, std::to_string(oben + 1));
    g.setCurrentCell(r, sTag);
}

void TFKasse::ZeileLeeren(int zeile) {
    for (int c = 0; c < ui->Positionen->columnCount(); ++c) ZelleSetzen(zeile, c, "");
}

void TFKasse::ZeilenTauschen(int a, int b) {
    QTableWidget& g = *ui->Positionen;
    // This also covers the buttons at the first and last line and a grid without a current cell,
    // where the row is -1, so the callers need no check.
    if (a < 0 || b < 0 || a >= g.rowCount() || b >= g.rowCount()) return;
    for (int c = 0; c < g.columnCount(); ++c) {
        const AnsiString t = Zelle(a, c);
        ZelleSetzen(a, c, Zelle(b, c));
        ZelleSetzen(b, c, t);
    }
    // The cursor follows the moved line, so another click moves it further. The order itself is
    // not stored: a month is read back by day, receipt number and suffix, so among lines of one
    // day a move lasts only if their numbers are changed to match.
    g.setCurrentCell(b, std::max(0, g.currentColumn()));
    GespeichertSetzen(false);
}

// ---- Handlers ----------------------------------------------------------------

void TFKasse::UpDown1Click(bool hoch) {
    // The new year is displayed first because MonatLaden takes its target from the display;
    // December to January does not change the year by itself.
    MonatAnzeigen(Jahr() + (hoch ? 1 : -1), Monat());
    MonatLaden();
}

void TFKasse::CBMonatChange() {
    MonatLaden();
}

void TFKasse::BBAktualisierenClick() {
    AnfangsbestandBerechnen();
    EndbestandBerechnen();
}

void TFKasse::BBAnfangsbestandClick() {
    TFKasseAnfang& d = haupt_.Formular<TFKasseAnfang>();
    // The dialog reads the balance when it is shown, so the database has to be set before.
    d.Datenbank = &haupt_.Datenbank;
    ui::Dialogs().ShowModal(d);
}

void TFKasse::BBDruckenClick() {
    // Saves or drops open changes first, so that the grid and both balances handed over show what
    // is stored. A failed save ends the printing.
    if (!MonatLaden()) return;
    TFKassendruck druck(haupt_.Datenbank, Jahr(), Monat(), haupt_.Mandant, ui::FromQt(ui->LAnf->text()),
                        ui::FromQt(ui->LEnd->text()), shell::Today());
    if (ui->CBVorschau->isChecked()) {
        druck.Preview();
    } else {
        druck.Print(true);
    }
}

void TFKasse::BBNeuClick() {
    QTableWidget& g = *ui->Positionen;
    const int r = std::max(0, g.currentRow());
    // Read before the insertion, which shifts the lines down. The number of the line above is
    // repeated, not raised: with the cursor on 42 below 41, the new line between them gets 41. On
    // the first line its own number is taken.
    const AnsiString nummer = r > 0 ? Zelle(r - 1, sBeleg) : Zelle(r, sBeleg);
    g.insertRow(r);
    ZelleSetzen(r, sBeleg, nummer);
    g.setCurrentCell(r, sTag);
    GespeichertSetzen(false);
}

void TFKasse::BBLoeschenClick() {
    GespeichertSetzen(false);
    if (ui::MessageDlg(kAchtung, AnsiString("Diese Buchung wirklich löschen?"_ansi), ui::mtConfirmation, ui::mbYes | ui::mbNo) !=
        ui::mrYes) {
        return;
    }
    QTableWidget& g = *ui->Positionen;
    const int r = std::max(0, g.currentRow());
    // The last remaining line is emptied instead of removed, so there is always a line to type in.
    if (g.rowCount() <= 1) {
        ZeileLeeren(0);
    } else {
        g.removeRow(r);
    }
    EndbestandBerechnen();
}

void TFKasse::BBHochClick() {
    const int r = ui->Positionen->currentRow();
    ZeilenTauschen(r, r - 1);
}

void TFKasse::BBRunterClick() {
    const int r = ui->Positionen->currentRow();
    ZeilenTauschen(r, r + 1);
}

void TFKasse::BBNummerierenClick() {
    TFStartnummer d(this);
    d.setObjectName(QStringLiteral("TFStartnummer"));
    d.Controls().Edit1->setText(ui::ToQt(Zelle(0, sBeleg)));
    if (ui::Dialogs().ShowModal(d) != ui::mrOk) return;
    int start = 1;
    // Set again on failure because Zahl may have left the leading digits of an unreadable text in
    // start.
    if (!Zahl(ui::FromQt(d.Controls().Edit1->text().trimmed()), start)) start = 1;
    for (int r = 0; r < ui->Positionen->rowCount(); ++r) ZelleSetzen(r, sBeleg, std::to_string(start + r));
    EndbestandBerechnen();
    GespeichertSetzen(false);
}

void TFKasse::SBBuchtextEinfClick() {
    QListWidgetItem* eintrag = ui->Buchtexte->currentItem();
    // A list can have a current entry that is not selected, so both are checked.
    if (eintrag == nullptr || !eintrag->isSelected()) {
        ui::MessageDlg("Hinweis ...", "Bitte einen Eintrag markieren!", ui::mtInformation, ui::mbOK);
        return;
    }
    if (nurLesen_) return;
    ZelleSetzen(std::max(0, ui->Positionen->currentRow()), sText, ui::FromQt(eintrag->text()));
    GespeichertSetzen(false);
}

void TFKasse::SBBuchtextMerkenClick() {
    const AnsiString text = Zelle(std::max(0, ui->Positionen->currentRow()), sText);
    // The list sorts the entry in by itself; it reaches the database when the form closes.
    if (!text.empty()) ui->Buchtexte->addItem(ui::ToQt(text));
}

void TFKasse::SBMerkenClick() {
    QListWidgetItem* eintrag = ui->Buchtexte->currentItem();
    if (eintrag == nullptr || !eintrag->isSelected()) {
        ui::MessageDlg("Hinweis ...", "Bitte einen Eintrag markieren!", ui::mtInformation, ui::mbOK);
        return;
    }
    // takeItem only detaches the entry and passes its ownership to the caller, so it has to be
    // deleted here.
    delete ui->Buchtexte->takeItem(ui->Buchtexte->row(eintrag));
}

// Marks the month as unsaved at the key press, before a cell is committed. It judges by the key
// alone, not by a change of text: a digit, a letter or a function key up to F11 counts.
void TFKasse::PositionenKeyPress(QKeyEvent& key) {
    const QString t = key.text();
    bool aendert = key.key() == Qt::Key_Insert || (key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F11) ||
                   (key.modifiers() & Qt::KeypadModifier);
    if (t.size() == 1) {
        const QChar c = t[0];
        aendert = aendert || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                  (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                  QStringLiteral("äöüÄÖÜß-").contains(c);
    }
    if (aendert) GespeichertSetzen(false);
}

// Moves the cursor through the grid and returns true when the key is used up. Enter and Tab go one
// cell right, and from the text column to the day of the next line; on the last line they append
// one unless the form is read-only. The balance is then added up again.
bool TFKasse::PositionenKeyDown(QKeyEvent& key) {
    QTableWidget& g = *ui->Positionen;
    const int r = g.currentRow(), c = g.currentColumn();
    const int k = key.key();
    const bool letzte = r == g.rowCount() - 1;
    if (k == Qt::Key_Return || k == Qt::Key_Enter || (k == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier))) {
        if (c == sText) {
            if (letzte && !nurLesen_) {
                ZeileAnhaengen();
            } else if (!letzte) {
                g.setCurrentCell(r + 1, sTag);
            }
        } else {
            g.setCurrentCell(r, c + 1);
        }
        EndbestandBerechnen();
        return true;
    }
    if (nurLesen_) return false;
    // A further line is opened only below one that has a day, so Down does not pile up empty
    // lines.
    if (k == Qt::Key_Down && letzte && !Zelle(r, sTag).empty()) {
        ZeileAnhaengen();
        return true;
    }
    // Going up from a last line without a day removes it again. The month is not marked as
    // unsaved, since such a line would not be stored.
    if (k == Qt::Key_Up && letzte && r > 0 && Zelle(r, sTag).empty()) {
        g.removeRow(r);
        g.setCurrentCell(r - 1, std::max(0, c));
        return true;
    }
    return false;
}

// Returns true when the editor may be left. Only the amount column is checked, and a blank amount
// passes because SummeBerechnen turns it into zero. The text is taken from the editor, as it is
// not yet in the cell.
bool TFKasse::ZelleVerlassen(QWidget& editor) {
    QTableWidget& g = *ui->Positionen;
    const QModelIndex zelle = g.currentIndex();
    auto* zeile = qobject_cast<QLineEdit*>(&editor);
    if (zeile == nullptr || zelle.column() != sBetrag) return true;
    const AnsiString text = ui::FromQt(zeile->text());
    if (text.find_first_not_of(' ') == AnsiString::npos) return true;
    const AnsiString fehler = BetragFehler(zelle.row(), text);
    if (fehler.empty()) return true;
    ui::MessageDlg(kAchtung, fehler, ui::mtError, ui::mbOK);
    // The message took the focus, which closes the editor and keeps the
    // text in the cell: the editor is opened on it again.
    g.setCurrentIndex(zelle);
    auto* offen = qobject_cast<QLineEdit*>(g.indexWidget(zelle));
    if (offen == nullptr) {
        g.edit(zelle);
        offen = qobject_cast<QLineEdit*>(g.indexWidget(zelle));
    }
    if (offen != nullptr) {
        offen->setFocus();
        offen->selectAll();
    }
    return false;
}

bool TFKasse::eventFilter(QObject* object, QEvent* event) {
    // While a cell is edited its keys go to the editor (TKassenZellen).
    if (object == ui->Positionen && event->type() == QEvent::KeyPress) {
        auto& key = static_cast<QKeyEvent&>(*event);
        // Navigation is tried first and works in read-only mode too; only keys it does not use can
        // mark the month as unsaved.
        if (PositionenKeyDown(key)) return true;
        if (!nurLesen_) PositionenKeyPress(key);
    }
    return QDialog::eventFilter(object, event);
}

// Decides whether the form may close. The list of booking texts is written in any case, whatever
// is answered about the month. No closes without saving. After a failed save the form stays open
// only if there is something to mend in the grid.
bool TFKasse::FormCloseQuery() {
    BuchtexteSchreiben();
    if (!KasseGespeichert && !nurLesen_ &&
        ui::MessageDlg(kAchtung, kSpeichernFrage, ui::mtConfirmation, ui::mbYes | ui::mbNo) == ui::mrYes &&
        !MonatSpeichern()) {
        return !offenLassen_;
    }
    return true;
}

void TFKasse::done(int result) {
    // The flag keeps a repeated call from asking again. It is taken back when closing is refused,
    // and FormShow clears it for the next opening.
    if (!geschlossen_) {
        geschlossen_ = true;
        if (!FormCloseQuery()) {
            geschlossen_ = false;
            return;
        }
    }
    QDialog::done(result);
}

}  // namespace accounting
