/*
 * Looks up earlier document positions and copies a chosen one into the document being edited. Both
 * dialogs fill Query1 when shown, list its rows in the grid and put the long text of the current
 * row into the rich-text field. A takeover goes through ZeileUebernehmen, which writes to the
 * current row of the main form's position grid. The positions-changed flag is lowered on opening
 * and raised by a takeover, so a caller can ask afterwards whether anything was changed. The
 * customer history also runs its query again whenever a search control changes.
 */
#include "app/masterdata/article_history.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

#include "app/masterdata/customer_search.h"
#include "app/masterdata/positions_changed.h"
#include "app/shell/main_form.h"
#include "app/shell/page_editor.h"
#include "app/shell/position_grid.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/currency.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text_block.h"
#include "ui_TFArtikelhistorie.h"
#include "ui_TFArtikelhistorieLief.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::AnsiString;
using rtl::Currency;

namespace {

// A number field as fixed text with that many decimals; a value beyond the
// money range keeps its stored text.
AnsiString Zahl(const db::TField& feld, int stellen) {
    try {
        // The number of decimals comes from the settings and is held within 0 to 4: a setting of 6
        // gives 4, one of -1 gives 0.
        return Currency::FromDouble(feld.AsFloat()).Format(std::clamp(stellen, 0, 4));
    } catch (const std::exception&) {
        return feld.AsString();
    }
}

// The history line into the current row of the editor's grid.
void ZeileUebernehmen(shell::TFormHaupt& haupt, db::TDataSet& q) {
    shell::TPositionGrid& grid = haupt.Dokument.Positionen;
    const int zeile = grid.AktZeile();
    const shell::TGlobEinst& e = haupt.GlobEinst;
    // The result of FieldByName is used unchecked, so both history queries have to select every
    // field named below.
    auto feld = [&](const char* name) -> const db::TField& { return *q.FieldByName(name); };
    grid.Cell(shell::kSpBezeichnung, zeile) = feld("Bezeichnung").AsString();
    grid.Cell(shell::kSpMenge, zeile) = Zahl(feld("Menge"), e.NKSMenge);
    grid.Cell(shell::kSpME, zeile) = feld("ME").AsString();
    grid.Cell(shell::kSpEPreis, zeile) = Zahl(feld("EPreis"), e.NKSEPreis);
    grid.Cell(shell::kSpRabatt, zeile) = Zahl(feld("Rabatt"), e.NKSRabatt);
    // The total is copied as stored, not worked out again from quantity, price and discount, and
    // is formatted with two decimals whatever the settings say.
    grid.Cell(shell::kSpGPreis, zeile) = Zahl(feld("GPreis"), 2);
    grid.Cell(shell::kSpSC, zeile) = feld("SC").AsString();
    grid.Cell(shell::kSpLangtext, zeile) = feld("Langtext").AsString();
    grid.Cell(shell::kSpArtNr, zeile) = feld("ArtNr").AsString();
    // Both queries select only positions with PosArt MA, so the constant agrees with the source
    // row.
    grid.Cell(shell::kSpPosArt, zeile) = "MA";
    grid.Cell(shell::kSpBestNr, zeile) = feld("BestNr").AsString();
    grid.Cell(shell::kSpLieferant, zeile) = feld("Lieferant").AsString();
    grid.Changed();
}

void LangtextZeigen(db::TDataSet& q, ::ui::RichTextBlock& anzeige) {
    // A closed or empty query blanks the display, so the text of an earlier row does not stay on
    // show.
    anzeige.SetRtf(q.Active() && !q.IsEmpty() ? q.FieldByName("Langtext")->AsString()
                                              : AnsiString());
    anzeige.SetModified(false);
}

void AnzeigeEinrichten(::ui::TDBGrid& grid, ::ui::RichTextBlock& anzeige) {
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    anzeige.SetReadOnly(true);
    anzeige.Ruler().hide();
}

}  // namespace

// ---- Customer history ----------------------------------------------------------------

TFArtikelhistorie::TFArtikelhistorie(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFArtikelhistorie>()), haupt_(*haupt) {
    ui->setupUi(this);
    Query1.SetDatabaseName("Datenbank");
    DataSource1.SetDataSet(&Query1);
    ui->DBGrid1->SetColumns({{"Bezeichnung", "Bezeichnung", 220},
                             {"Menge", "Menge", 60},
                             {"ME", "ME", 40},
                             {"EPreis", "Preis", 70},
                             {"Rabatt", "Rabatt", 50},
                             {"GPreis", "Gesamt", 70},
                             {"SC", "SC", 30},
                             {"Nummer", "Nummer", 66},
                             {"Datum", "Datum", 80},
                             {"Kurzbez", "Kunde", 140},
                             {"BestNr", "Bestellnummer", 116}});
    AnzeigeEinrichten(*ui->DBGrid1, *ui->DBRichEdit1);
    ui->DBGrid1->SetDataSource(&DataSource1);
    // A null field is taken to mean that the row as a whole has changed; a change to a single
    // field leaves the long text alone.
    DataSource1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) LangtextZeigen(Query1, *ui->DBRichEdit1);
    };
    // Each keystroke runs the query again. textChanged and currentTextChanged also fire when code
    // sets the value, whereas clicked does not fire on setChecked.
    connect(ui->Edit1, &QLineEdit::textChanged, this, [this] { AbfrageAktualisieren(); });
    connect(ui->CBSort, &QComboBox::currentTextChanged, this, [this] { AbfrageAktualisieren(); });
    connect(ui->CBalle, &QCheckBox::clicked, this, [this] { AbfrageAktualisieren(); });
    for (QRadioButton* r : {ui->RGSort0, ui->RGSort1, ui->RGSort2}) {
        connect(r, &QRadioButton::clicked, this, [this] { AbfrageAktualisieren(); });
    }
    connect(ui->SBUeb, &QPushButton::clicked, this, [this] { SBUebClick(); });
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { SBUebClick(); });
    connect(ui->SBAnf, &QPushButton::clicked, this, [this] { SBAnfClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
}

TFArtikelhistorie::~TFArtikelhistorie() {
    // The handler uses Query1 and the rich-text field, so it is removed before the members are
    // destroyed. The grid, a child of the dialog, outlives DataSource1 and has to be detached as
    // well.
    DataSource1.OnDataChange = nullptr;
    ui->DBGrid1->SetDataSource(nullptr);
}

void TFArtikelhistorie::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFArtikelhistorie::done(int result) {
    FormClose();
    QDialog::done(result);
}

int TFArtikelhistorie::Sortierung() const {
    // Order 0 is also the answer when no button is checked. The result stays within 0 to 2, which
    // AbfrageAktualisieren relies on to index its orderings.
    if (ui->RGSort1->isChecked()) return 1;
    if (ui->RGSort2->isChecked()) return 2;
    return 0;
}

void TFArtikelhistorie::FormShow() {
    offen_ = true;
    // Holds AbfrageAktualisieren back until the sort order is restored, so that opening runs the
    // query once, at the end.
    laedt_ = true;
    PositionenGeaendertSetzen(haupt_, false);
    int sortierung = 0;
    try {
        // Closed and opened again so that the settings row is read afresh.
        if (haupt_.Globals.Active()) haupt_.Globals.Close();
        haupt_.Globals.Open();
        // An empty or non-numeric entry makes stoi throw and gives order 0, as does a settings
        // table that cannot be opened. A number out of range, such as 7, gets past this line and
        // is replaced by 0 when the button is chosen.
        sortierung = std::stoi(haupt_.Globals.FieldByName("HistSort")->AsString());
    } catch (const std::exception&) {
        sortierung = 0;
    }
    QRadioButton* knoepfe[] = {ui->RGSort0, ui->RGSort1, ui->RGSort2};
    knoepfe[sortierung >= 0 && sortierung <= 2 ? sortierung : 0]->setChecked(true);
    setWindowTitle(
        ::ui::ToQt("Bisher verkaufte Artikel des Kunden " + haupt_.DokKopf.Kurzbez.str()));
    laedt_ = false;
    AbfrageAktualisieren();
}

void TFArtikelhistorie::FormClose() {
    if (!offen_) return;
    // Cleared first, so that a late signal from the controls cannot run the query again.
    offen_ = false;
    Query1.Close();
    try {
        // Keeps the chosen order for the next FormShow. After a successful save the settings table
        // is closed, even if it was open before.
        dac::TZadTable& globals = haupt_.Globals;
        if (!globals.Active()) globals.Open();
        globals.Edit();
        globals.FieldByName("HistSort")->SetAsString(std::to_string(Sortierung()));
        globals.Post();
        globals.Close();
    } catch (const std::exception& e) {
        // The table belongs to the main form, so a failed save must not leave it in an edit state.
        // The error is shown but not passed on, and the dialog still closes.
        if (haupt_.Globals.Active() && haupt_.Globals.State() != db::dsBrowse)
            haupt_.Globals.Cancel();
        ::ui::ShowException(e);
    }
}

void TFArtikelhistorie::AbfrageAktualisieren() {
    if (laedt_ || !offen_) return;
    // The word search needs the setting WordsuchHist. Without it the combo box goes back to
    // Bezeichnung and the method carries on with that column, because the selection is read again
    // further down.
    if (!haupt_.GlobEinst.WordsuchHist &&
        ui->CBSort->currentText() == QStringLiteral("Wortsuche")) {
        ::ui::MessageDlg(
            "Achtung",
            AnsiString(
                "Bitte aktivieren Sie erst unter \"Einstellungen\"\r\ndie Wortsuche für Langtexte\r\nfür - Historie -"_ansi),
            ::ui::mtWarning, ::ui::mbOK | ::ui::mbCancel);
        // Unblocked, this change would call the method again through currentTextChanged.
        const QSignalBlocker b(ui->CBSort);
        ui->CBSort->setCurrentText(QStringLiteral("Bezeichnung"));
    }
    // The statement is put together piece by piece. With CBalle off, the column Bezeichnung and
    // order 1, the customer condition with :KNr comes first, then the fixed conditions, then
    // UPPER(Bezeichnung) like :Muster, and last ORDER BY a.Bezeichnung, d.Datum DESC.
    AnsiString sql =
        "SELECT d.Nummer, d.Kurzbez, d.Datum, a.ArtNr, a.Bezeichnung, a.Menge, a.ME, a.EPreis, "
        "a.Rabatt, a.GPreis, "
        "a.SC,a.BestNr,a.Lieferant,a.Langtext FROM Dokumente d, Positionen a ";
    const bool alle = ui->CBalle->isChecked();
    sql += alle ? "WHERE " : "WHERE d.Kundennummer = :KNr AND ";
    sql += "d.Dokart = 'R' AND d.Nummer = a.Dokument AND a.DokArt = 'R' AND a.PosArt = 'MA' ";
    const AnsiString text = ::ui::FromQt(ui->Edit1->text());
    const QString art = ui->CBSort->currentText();
    AnsiString muster;
    if (art == QStringLiteral("Wortsuche")) {
        sql += "AND (CONTAINS(:Text in a.*)) ";
    } else if (art == QStringLiteral("Bezeichnung") || art == QStringLiteral("Nummer")) {
        // The column is compared in upper case, so the search text has to be raised as well.
        muster = Suchmuster(rtl::AnsiUpperCase(text));
        sql += art == QStringLiteral("Bezeichnung") ? "AND (UPPER(Bezeichnung) like :Muster) "
                                                    : "AND (UPPER(Nummer) like :Muster) ";
    }
    // The index is the number of the sort button. Orders 0 and 1 group by article and put the
    // newest document first within it; order 2 puts the date ahead of the article.
    const char* ordnung[] = {"ORDER BY a.ArtNr, d.Datum DESC",
                             "ORDER BY a.Bezeichnung, d.Datum DESC",
                             "ORDER BY d.Datum DESC, a.ArtNr, a.Bezeichnung"};
    sql += ordnung[Sortierung()];
    Query1.Close();
    shell::SqlSetzen(Query1, sql);
    // Each parameter is set only if its clause went into the statement: KNr unless all customers
    // are wanted, Text for the word search, Muster when a pattern was built.
    if (!alle) Query1.Params().ParamByName("KNr")->SetAsString(haupt_.DokKopf.Kundennummer.str());
    if (art == QStringLiteral("Wortsuche")) Query1.Params().ParamByName("Text")->SetAsString(text);
    if (!muster.empty()) Query1.Params().ParamByName("Muster")->SetAsString(muster);
    try {
        Query1.Open();
    } catch (const std::exception& e) {
        ::ui::ShowException(e);
    }
    // Called whether or not the open succeeded, so that a search without a result also blanks the
    // long text.
    LangtextZeigen(Query1, *ui->DBRichEdit1);
}

void TFArtikelhistorie::Uebernehmen() {
    ZeileUebernehmen(haupt_, Query1);
}

void TFArtikelhistorie::SBUebClick() {
    // A double click in the grid arrives here too. Without a current row there are no field values
    // to copy.
    if (!Query1.Active() || Query1.IsEmpty()) return;
    // Overwrites the current position. The dialog stays open, so a second takeover replaces the
    // first unless the current row has moved.
    Uebernehmen();
    haupt_.PositionenAnzeigen(true);
    PositionenGeaendertSetzen(haupt_, true);
    shell::Seiteneditor(haupt_).ErfassungAktualisieren();
}

void TFArtikelhistorie::SBAnfClick() {
    if (!Query1.Active() || Query1.IsEmpty()) return;
    // The empty position has to be added first, because Uebernehmen writes to the grid's current
    // row and relies on that being the new one.
    haupt_.LeerePositionAnfuegen();
    Uebernehmen();
    // The copied fields include no position number, so the positions are numbered after the copy
    // and before they are displayed.
    shell::PositionenNummerieren(haupt_.Dokument.Positionen, haupt_.GlobEinst.ManNum);
    haupt_.PositionenAnzeigen(true);
    PositionenGeaendertSetzen(haupt_, true);
    shell::Seiteneditor(haupt_).ErfassungAktualisieren();
}

// ---- Purchase-order history -------------------------------------------------------------

TFArtikelhistorieLief::TFArtikelhistorieLief(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFArtikelhistorieLief>()), haupt_(*haupt) {
    ui->setupUi(this);
    Query1.SetDatabaseName("Datenbank");
    DataSource1.SetDataSet(&Query1);
    ui->DBGrid1->SetColumns({{"DokNr", "Bestellung", 80},
                             {"Datum", "Datum", 80},
                             {"Menge", "Menge", 60},
                             {"EPreis", "Preis", 70},
                             {"BestNr", "BestNr", 100},
                             {"Lieferant", "Lieferant", 70},
                             {"Kurzbez", "Lief.-Kurzbez.", 160}});
    AnzeigeEinrichten(*ui->DBGrid1, *ui->DBRichEdit1);
    ui->DBGrid1->SetDataSource(&DataSource1);
    DataSource1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) LangtextZeigen(Query1, *ui->DBRichEdit1);
    };
    connect(ui->SBUeb, &QPushButton::clicked, this, [this] { SBUebClick(); });
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { SBUebClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
}

TFArtikelhistorieLief::~TFArtikelhistorieLief() {
    // As in the customer history, handler and grid are detached while the query and the data
    // source still exist.
    DataSource1.OnDataChange = nullptr;
    ui->DBGrid1->SetDataSource(nullptr);
}

void TFArtikelhistorieLief::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFArtikelhistorieLief::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFArtikelhistorieLief::FormShow() {
    offen_ = true;
    const shell::TPositionGrid& grid = haupt_.Dokument.Positionen;
    // The current row supplies both the article name in the title and the article number searched
    // for, so the grid must stand on the wanted position before the dialog is shown.
    const int zeile = grid.AktZeile();
    setWindowTitle(::ui::ToQt(AnsiString("Bestellungen für Artikel: "_ansi) +
                              grid.Cell(shell::kSpBezeichnung, zeile)));
    Query1.Close();
    // The joins are inner ones: an order position is listed only if its document exists and its
    // Lieferant matches the Nummer of a supplier.
    shell::SqlSetzen(
        Query1,
        "SELECT "
        "lief.Nummer,lief.Kurzbez,posi.ArtNr,posi.Bezeichnung,posi.Menge,posi.ME,posi.EPreis, "
        "posi.Rabatt, posi.GPreis, posi.SC,posi.BestNr,posi.Lieferant,posi.Langtext,posi.Dokument,"
        "dok.Nummer as DokNr,dok.DokArt,dok.Datum FROM Lieferanten lief, Positionen posi, "
        "Dokumente dok "
        "WHERE posi.ArtNr = :ArtNr AND posi.DokArt = 'C' AND posi.PosArt = 'MA' AND "
        "posi.Dokument = dok.Nummer AND dok.DokArt='C' AND lief.Nummer = posi.Lieferant "
        "ORDER BY dok.Datum DESC");
    Query1.Params().ParamByName("ArtNr")->SetAsString(grid.Cell(shell::kSpArtNr, zeile));
    try {
        Query1.Open();
    } catch (const std::exception& e) {
        ::ui::ShowException(e);
    }
    LangtextZeigen(Query1, *ui->DBRichEdit1);
    PositionenGeaendertSetzen(haupt_, false);
}

void TFArtikelhistorieLief::FormClose() {
    if (!offen_) return;
    offen_ = false;
    Query1.Close();
}

void TFArtikelhistorieLief::SBUebClick() {
    if (!Query1.Active() || Query1.IsEmpty()) return;
    // Quantity, price and texts of the earlier order replace those of the current position; no
    // position is added here.
    ZeileUebernehmen(haupt_, Query1);
    PositionenGeaendertSetzen(haupt_, true);
}

}  // namespace masterdata
