/*
 * Runs the article card: a searchable list of articles, bound fields and the long text on one
 * page, inventories on another. TmpTbl drives the card through DataSource1, while Inventuren and
 * InvArtikel serve the inventory page, where the chosen inventory decides which articles
 * InvArtikel shows. FormShow opens the tables and done() leads to FormClose, which saves and
 * closes them, so the form can be shown repeatedly. laedt_ marks phases in which the code itself
 * sets controls and their handlers have to stay quiet.
 */
#include "app/masterdata/article_card.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include <functional>

#include "app/masterdata/article_groups.h"
#include "app/masterdata/card_common.h"
#include "app/masterdata/customer_search.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/inventory.h"
#include "app/masterdata/project_card.h"
#include "app/masterdata/stock_dialog.h"
#include "app/masterdata/stock_forms.h"
#include "app/masterdata/stock_reports.h"
#include "app/masterdata/supplier_search.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "app/shell/user_rights.h"
#include "engine/access/format_value_literal.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/report/page_set.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text_block.h"
#include "ui_TFArtikelstamm.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::Currency;

namespace {

// Names that serve twice: Verbinden looks for a widget called so on the pages and binds it to the
// field of the same name. A name without a widget is passed over.
const char* const kArtikelfelder[] = {"Nummer",  "Bezeichnung",  "ME",        "EK",      "UST",        "VK",
                                      "VK2",     "VK3",          "Lieferant", "AGR",     "Bestand",    "Bestandfuehren",
                                      "EKSchnitt", "BestNr",     "KeinRabatt", "PreisVom", "LetztVerkauf", "LetztVK",
                                      "Zusatz1", "Zusatz2",      "Zusatz3",   "Zusatz4", "Zusatz5",    "Zusatz6"};

// What a user without full article access only sees.
const char* const kGeschuetzt[] = {"Nummer", "Bezeichnung", "ME",        "EK",     "VK",  "VK2",           "VK3",
                                   "Bestand", "Lieferant",  "BestNr",    "UST",    "AGR", "Bestandfuehren"};

// Zero-based place of InventurMenge in DBGrid2's columns (Nummer 0, Bezeichnung 1, AGR 2, Bestand
// 3); it has to follow when columns are inserted before it, as the row painter and the cursor rule
// use it.
constexpr int kZaehlSpalte = 4;

// What a new article starts with.
const char* const kNeueNummer = "_neu";
const char* const kNeueBezeichnung = "_neuer Artikel";

AnsiString Text(const QLineEdit& e) { return ::ui::FromQt(e.text()); }

// The part of the group box's text before the first "|".
AnsiString Gruppennummer(const AnsiString& gruppe) { return gruppe.substr(0, gruppe.find('|')); }

// The current row edited (edit state when browsing), changed and posted;
// a failure cancels the edit and is shown. False on failure.
bool Aendern(db::TDataSet& daten, const std::function<void()>& aendern) {
    try {
        // A row being inserted or edited is changed as it is and posted along with what the user
        // has typed so far.
        if (daten.State() == db::dsBrowse) daten.Edit();
        aendern();
        daten.Post();
        return true;
    } catch (const db::EAbort&) {
        // A number typed into the card that is refused: said, and the
        // record stays in the user's hands.
        return false;
    } catch (const std::exception& e) {
        if (daten.State() != db::dsBrowse) daten.Cancel();
        ::ui::ShowException(e);
        return false;
    }
}

}  // namespace

// Builds the condition on the article group for a filter, or an empty text when no group restricts
// the list. Only a number of exactly three characters counts: "012|Holz" is cut to 012 and gives
// (AGR=...) with the literal written as the field's definition needs it, while "alle" gives
// nothing. The parentheses let SuchbegriffChange join it with AND directly.
AnsiString Gruppenterm(dac::TZadTable& artikel, const AnsiString& gruppe) {
    const AnsiString nummer = Gruppennummer(gruppe);
    if (nummer == "alle" || nummer.size() != 3) return "";
    dac::TZadFieldDef* def = artikel.FieldDefsZad().Find("AGR");
    if (def == nullptr) return "";
    return "(AGR=" + rtl::WideToAnsi(dac::FormatValueLiteral(db::TVariant(nummer), *def)) + ")";
}

TFArtikelstamm::TFArtikelstamm(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFArtikelstamm>()), haupt_(*haupt) {
    ui->setupUi(this);
    TmpTbl.SetDatabaseName("Datenbank");
    TmpTbl.SetTableName("Artikel");
    DataSource1.SetDataSet(&TmpTbl);
    qGes.SetDatabaseName("Datenbank");
    Inventuren.SetDatabaseName("Datenbank");
    Inventuren.SetTableName("Inventuren");
    DSInventuren.SetDataSet(&Inventuren);
    InvArtikel.SetDatabaseName("Datenbank");
    InvArtikel.SetTableName("Artikel");
    DSInvArtikel.SetDataSet(&InvArtikel);
    Verbinden();
    InventurSeiteVerbinden();
}

// The grids are child widgets and are deleted by the base class after this object's members, so
// they and the bindings have to let go of the data sources while these still exist.
TFArtikelstamm::~TFArtikelstamm() {
    for (::ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGrid2, ui->DBGrid3}) grid->SetDataSource(nullptr);
    bindungen_.clear();
    inventurBindungen_.clear();
}

void TFArtikelstamm::Verbinden() {
    ui->DBGrid1->SetColumns({{"ID", "ID", 3}, {"Nummer", "Nummer", 90}, {"Bezeichnung", "Bezeichnung", 230}});
    ui->DBGrid1->horizontalHeader()->setMinimumSectionSize(2);
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->DBGrid1->SetDataSource(&DataSource1);
    ZellenMalerSetzen(*ui->DBGrid1, {}, kAuswahl);
    // These three send their events through eventFilter: the list for RadAufGitter, the two fields
    // for selecting the proposals of a new article.
    ui->DBGrid1->viewport()->installEventFilter(this);
    ui->Nummer->installEventFilter(this);
    ui->Bezeichnung->installEventFilter(this);
    for (const char* feld : kArtikelfelder) {
        QWidget* w = ui->PageControl1->findChild<QWidget*>(QString::fromLatin1(feld));
        if (w != nullptr) bindungen_.push_back(std::make_unique<::ui::TFieldBinding>(*w, &DataSource1, feld));
    }
    for (const auto& b : bindungen_) {
        // Read-only for everyone: EKSchnitt is not in kGeschuetzt, so RechteSetzen does not open
        // it again.
        if (b->Widget().objectName() == QLatin1String("EKSchnitt")) b->SetReadOnly(true);
        // The price's name on the card.
        if (b->Widget().objectName() == QLatin1String("VK")) b->SetDisplayName("VK1");
    }
    ui->LangtextStapel->setCurrentWidget(ui->Editor);
    // A change of a single field comes with that field and is passed over; reloading the long text
    // then would throw away what is typed in the editor.
    DataSource1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) DataSource1DataChange();
    };

    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    connect(ui->CBAGR, &QComboBox::currentTextChanged, this, [this] {
        if (!laedt_) SuchbegriffChange();
    });
    // activated comes from a choice by the user, not from setCurrentText, so the code can set the
    // order without starting a reset.
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ui->CBfiltern, &QCheckBox::clicked, this, [this] { CBfilternClick(); });
    connect(ui->NeuerArtikel, &QPushButton::clicked, this, [this] { NeuerArtikelClick(); });
    connect(ui->Loeschen, &QPushButton::clicked, this, [this] { LoeschenClick(); });
    connect(ui->Drucken, &QPushButton::clicked, this, [this] { DruckenClick(); });
    connect(ui->SBLiefSuchen, &QPushButton::clicked, this, [this] { SBLiefSuchenClick(); });
    connect(ui->SBLager, &QPushButton::clicked, this, [this] { SBLagerClick(); });
    connect(ui->Bestandfuehren, &QCheckBox::clicked, this, [this] { DBCBLagerMouseUp(); });
    connect(ui->SBAgr, &QPushButton::clicked, this, [this] { SBAgrClick(); });
    connect(ui->SBKalk, &QPushButton::clicked, this, [this] { SBKalkClick(); });
    connect(ui->SBAusblenden, &QPushButton::clicked, this, [this] { SBAusblendenClick(); });
    connect(ui->PAusblenden, &QPushButton::clicked, this, [this] { PAusblendenClick(); });
    connect(ui->Editor, &::ui::RichTextBlock::editorFocusLost, this, [this] { EditorExit(); });
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
}

bool TFArtikelstamm::DarfAendern() const { return haupt_.Recht(kRechtArtikel) == 'J'; }

// The page of the stack that is up is the state itself; no flag is kept beside it. While the long
// text is hidden, DataSource1DataChange and LangtextSpeichern return early.
bool TFArtikelstamm::LangtextSichtbar() const { return ui->LangtextStapel->currentWidget() == ui->Editor; }

void TFArtikelstamm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // offen_ is cleared by FormClose, so a show event of a card already open does not load it
    // anew.
    if (!offen_) FormShow();
}

bool TFArtikelstamm::eventFilter(QObject* watched, QEvent* event) {
    if (RadAufGitter(watched, event)) return true;
    if (event->type() == QEvent::FocusIn && (watched == ui->Nummer || watched == ui->Bezeichnung)) {
        VorschlagMarkieren(*static_cast<QLineEdit*>(watched));
    }
    return QDialog::eventFilter(watched, event);
}

void TFArtikelstamm::VorschlagMarkieren(QLineEdit& feld) {
    // Selects the proposed text so that typing replaces it, but only in a row being inserted and
    // while the field still holds the proposal; a name the user has entered is not selected.
    const bool nummer = &feld == ui->Nummer;
    if (!TmpTbl.Active() || TmpTbl.State() != db::dsInsert ||
        ::ui::FromQt(feld.text()) != (nummer ? kNeueNummer : kNeueBezeichnung)) {
        return;
    }
    feld.selectAll();
    // A click that brought the focus places the cursor after this event:
    // select again once it is through.
    QTimer::singleShot(0, &feld, [this, &feld, nummer] {
        // Asked again because the timer runs later, when the row may be posted or the text
        // changed. With feld as its context the call is dropped if the field is gone.
        if (TmpTbl.Active() && TmpTbl.State() == db::dsInsert &&
            ::ui::FromQt(feld.text()) == (nummer ? kNeueNummer : kNeueBezeichnung)) {
            feld.selectAll();
        }
    });
}

// The same groups go into three lists in three forms that other methods depend on: "012|Holz" in
// CBAGR, cut at the bar by Gruppennummer; 012 in AGR; "012 [Holz]" in CLAgr, whose first three
// characters InventurenAfterScroll compares. Entry 0 of CLAgr stands for all groups. Filling CLAgr
// fires itemChanged, so the caller has to have set laedt_.
void TFArtikelstamm::GruppenFuellen() {
    const QSignalBlocker b1(ui->CBAGR);
    ui->CBAGR->clear();
    ui->CBAGR->addItem(QStringLiteral("alle"));
    ui->AGR->clear();
    ui->CLAgr->clear();
    auto* alle = new QListWidgetItem(QStringLiteral("*** [Alle]"), ui->CLAgr);
    alle->setFlags(alle->flags() | Qt::ItemIsUserCheckable);
    alle->setCheckState(Qt::Unchecked);
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Datenbank");
    shell::SqlSetzen(q, "SELECT * FROM AGR ORDER BY Nummer");
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const AnsiString nummer = q.FieldByName("Nummer")->AsString();
        const AnsiString name = q.FieldByName("KurzBez")->AsString();
        ui->CBAGR->addItem(::ui::ToQt(nummer + "|" + name));
        ui->AGR->addItem(::ui::ToQt(nummer));
        auto* eintrag = new QListWidgetItem(::ui::ToQt(nummer + " [" + name + "]"), ui->CLAgr);
        eintrag->setFlags(eintrag->flags() | Qt::ItemIsUserCheckable);
        eintrag->setCheckState(Qt::Unchecked);
    }
    q.Close();
    ui->CBAGR->setCurrentIndex(0);
}

void TFArtikelstamm::FormShow() {
    offen_ = true;
    // Until it is cleared below, the handlers of the group list, the dates and the data source
    // return at once, so half-filled lists start no search and change no inventory.
    laedt_ = true;
    GruppenFuellen();
    if (!haupt_.AGR.Active()) haupt_.AGR.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Datenbank");
        ZusatzBeschriften(*this, q, "ArtZus");
    }
    ui->PageControl1->setCurrentIndex(tsArtikel);
    ui->DTP1->setDate(shell::AlsQDate(shell::Today()));
    ui->DTP2->setDate(shell::AlsQDate(shell::Today()));
    Inventuren.SetIndexName("nachNummer");
    if (!Inventuren.Active()) Inventuren.Open();
    if (!InvArtikel.Active()) InvArtikel.Open();
    // The card may come back with another order and without the old filter, so the table is
    // closed, set up, and opened last.
    if (TmpTbl.Active()) TmpTbl.Close();
    {
        const QSignalBlocker b(ui->CBfiltern);
        ui->CBfiltern->setChecked(false);
    }
    TmpTbl.SetFilter("");
    TmpTbl.SetFiltered(false);
    {
        const QSignalBlocker b(ui->Suchbegriff);
        ui->Suchbegriff->clear();
    }
    // Uebernehmen looks up the article number with FindKey, which needs the number index; the
    // user's own order is then set aside.
    const bool uebernahme = haupt_.ArtikelUebernahme;
    const AnsiString sortierung = uebernahme || haupt_.UserEinst.SortierungArtikel == "Nummer" ? "Nummer" : "Bezeichnung";
    {
        const QSignalBlocker b(ui->ComboBox1);
        ui->ComboBox1->setCurrentText(::ui::ToQt(sortierung));
    }
    TmpTbl.SetIndexName(sortierung == "Nummer" ? "ANummer" : "ABezeichnung");
    ui->LangtextStapel->setCurrentWidget(ui->Editor);
    ui->Editor->Clear();
    ui->Editor->SetDefaultFont(haupt_.GlobEinst.RichtextSchrift.empty() ? AnsiString("Arial")
                                                                        : haupt_.GlobEinst.RichtextSchrift,
                               haupt_.GlobEinst.RichtextGroesse);
    // Cleared before Open, so that the first record already reaches DataSource1DataChange.
    laedt_ = false;
    TmpTbl.Open();
    InventurenAfterScroll();
    if (uebernahme) {
        Uebernehmen();
        ui->Nummer->setFocus();
    } else {
        ui->Suchbegriff->setFocus();
    }
    DataSource1DataChange();
    RechteSetzen();
}

// Takes the current position of the document into the card. A known number gives its article in
// edit state, with name, price and long text replaced on Yes alone; an unknown one gives a new row
// filled from the position. Neither is posted here, so the user can still check or discard it.
void TFArtikelstamm::Uebernehmen() {
    const shell::TPositionGrid& grid = haupt_.Dokument.Positionen;
    const int zeile = grid.AktZeile();
    auto spalte = [&](int s) { return grid.Cell(s, zeile); };
    auto betrag = [&](int s) {
        Currency c;
        return rtl::ReadTypedAmount(spalte(s), c) ? c : Currency();
    };
    if (TmpTbl.FindKey({db::TVariant(spalte(shell::kSpArtNr))})) {
        const int antwort = ::ui::MessageDlg(
            "Frage ...",
            AnsiString("Artikel ist bereits im Stamm!\r\nBezeichnung, Langtext und Preis\r\naus der Position in den Stamm übernehmen?"_ansi),
            ::ui::mtConfirmation, ::ui::mbYes | ::ui::mbNo);
        TmpTbl.Edit();
        if (antwort == ::ui::mrYes) {
            TmpTbl.FieldByName("Bezeichnung")->SetAsString(spalte(shell::kSpBezeichnung));
            TmpTbl.FieldByName("VK")->SetAsCurrency(betrag(shell::kSpEPreis));
            TmpTbl.FieldByName("Langtext")->SetAsString(spalte(shell::kSpLangtext));
        }
        return;
    }
    TmpTbl.Append();
    TmpTbl.FieldByName("Bezeichnung")->SetAsString(spalte(shell::kSpBezeichnung));
    TmpTbl.FieldByName("ME")->SetAsString(spalte(shell::kSpME));
    TmpTbl.FieldByName("VK")->SetAsCurrency(betrag(shell::kSpEPreis));
    int ust = 0;
    try {
        // std::stoi throws on an empty or non-numeric text, and ust then keeps its 0; "19" gives
        // 19.
        ust = std::stoi(spalte(shell::kSpSC));
    } catch (const std::exception&) {
    }
    TmpTbl.FieldByName("UST")->SetAsInteger(ust);
    TmpTbl.FieldByName("Langtext")->SetAsString(spalte(shell::kSpLangtext));
    TmpTbl.FieldByName("VKist")->SetAsString("netto");
}

void TFArtikelstamm::RechteSetzen() {
    const bool darf = DarfAendern();
    const bool admin = haupt_.IstAdmin;
    // The inventory page takes the article right and, besides it, either an administrator or the
    // inventory right.
    ui->PageControl1->setTabVisible(tsInventur, darf && (admin || haupt_.Recht(kRechtInventur) == 'J'));
    ui->Editor->SetReadOnly(!darf);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->SBAgr, ui->SBLiefSuchen, ui->NeuerArtikel, ui->Loeschen,
                                                      ui->Drucken}) {
        w->setEnabled(darf);
    }
    ui->SBKalk->setEnabled(darf && shell::IsFormRegistered("TFKalkulation"));
    for (const auto& b : bindungen_) {
        for (const char* name : kGeschuetzt) {
            if (b->Widget().objectName() == QLatin1String(name)) b->SetReadOnly(!darf);
        }
    }
    DataSource1DataChange();
}

// ---- Search ----------------------------------------------------------------------

void TFArtikelstamm::SuchbegriffChange() {
    // Searches in one of two ways. With CBfiltern ticked the list shrinks to the rows whose
    // Bezeichnung matches; otherwise it keeps its rows and the cursor jumps to the nearest key.
    // The chosen group restricts both.
    if (laedt_ || !TmpTbl.Active()) return;
    TmpTbl.CheckBrowseMode();
    const AnsiString gruppe = Gruppenterm(TmpTbl, ::ui::FromQt(ui->CBAGR->currentText()));
    const AnsiString text = Text(*ui->Suchbegriff);
    if (ui->CBfiltern->isChecked()) {
        {
            const QSignalBlocker b(ui->ComboBox1);
            ui->ComboBox1->setCurrentText(QStringLiteral("Bezeichnung"));
        }
        TmpTbl.SetIndexName("ABezeichnung");
        if (!text.empty()) {
            const AnsiString bedingung = "(" + LikeFilter(TmpTbl, "Bezeichnung", Suchmuster(text)) + ")";
            // Both parts bring their own parentheses, which gives (AGR=...)AND(...) without
            // blanks.
            TmpTbl.SetFilter(gruppe.empty() ? bedingung : gruppe + "AND" + bedingung);
            TmpTbl.SetFiltered(true);
        } else {
            // With no search text the group alone filters, and with no group either the filter is
            // switched off.
            TmpTbl.SetFilter(gruppe);
            TmpTbl.SetFiltered(!gruppe.empty());
        }
    } else {
        // FindNearest compares with the key of the current index, so the index has to match the
        // chosen order first: a typed 47 is looked for among numbers or among names.
        SuchindexSetzen();
        TmpTbl.SetFilter(gruppe);
        TmpTbl.SetFiltered(!gruppe.empty());
        if (!text.empty()) {
            try {
                TmpTbl.FindNearest({db::TVariant(text)});
            } catch (const std::exception&) {
                // A failing search leaves the list where it was.
            }
        }
    }
    ui->Suchbegriff->setFocus();
}

void TFArtikelstamm::SuchindexSetzen() {
    TmpTbl.SetIndexName(ui->ComboBox1->currentText() == QStringLiteral("Bezeichnung") ? "ABezeichnung" : "ANummer");
}

void TFArtikelstamm::Zuruecksetzen() {
    TmpTbl.CheckBrowseMode();
    TmpTbl.SetFilter("");
    TmpTbl.SetFiltered(false);
    TmpTbl.First();
    // Both controls are blocked to the end of the method; otherwise clearing them would run
    // SuchbegriffChange on the list just reset.
    const QSignalBlocker b1(ui->Suchbegriff);
    ui->Suchbegriff->clear();
    const QSignalBlocker b2(ui->CBAGR);
    ui->CBAGR->setCurrentIndex(0);
    ui->Suchbegriff->setFocus();
}

void TFArtikelstamm::ComboBox1Change() {
    TmpTbl.CheckBrowseMode();
    SuchindexSetzen();
    {
        const QSignalBlocker b(ui->CBfiltern);
        ui->CBfiltern->setChecked(false);
    }
    Zuruecksetzen();
}

void TFArtikelstamm::CBfilternClick() {
    TmpTbl.CheckBrowseMode();
    // Ticking the filter forces the order by name; unticking keeps the order shown in the box.
    if (ui->CBfiltern->isChecked()) {
        const QSignalBlocker b(ui->ComboBox1);
        ui->ComboBox1->setCurrentText(QStringLiteral("Bezeichnung"));
    }
    SuchindexSetzen();
    Zuruecksetzen();
}

// ---- Record change, long text ----------------------------------------------------------

void TFArtikelstamm::DataSource1DataChange() {
    // Going into edit state is no record change: the editor keeps its text.
    if (laedt_ || !LangtextSichtbar() || !TmpTbl.Active() || TmpTbl.State() == db::dsEdit) return;
    const bool leer = TmpTbl.IsEmpty();
    ui->Editor->SetRtf(leer ? AnsiString() : TmpTbl.FieldByName("Langtext")->AsString());
    // Loaded text is not a change by the user: left marked as modified, it could be written back
    // into the record by EditorExit.
    ui->Editor->SetModified(false);
    AnsiString menge;
    if (!leer) {
        if (qGes.Active()) qGes.Close();
        // Positions and documents are joined on number and kind: a quote
        // numbered like an invoice is no sale.
        shell::SqlSetzen(qGes,
                         "select sum(p.Menge) as Mg, p.ArtNr  from Positionen p, Dokumente d where p.ArtNr=:Nr "
                         "and d.Nummer=p.Dokument and d.DokArt=p.DokArt and d.DokArt='R' Group by p.ArtNr");
        qGes.Params().ParamByName("Nr")->SetAsString(TmpTbl.FieldByName("Nummer")->AsString());
        qGes.Open();
        // Without invoiced positions the grouped query has no row, and a row may hold a null sum;
        // the box then stays empty rather than showing 0.
        if (!qGes.IsEmpty() && !qGes.FieldByName("Mg")->IsNull()) {
            menge = Currency::FromDouble(qGes.FieldByName("Mg")->AsFloat()).ToString();
        }
    }
    ui->EdGes->setText(::ui::ToQt(menge));
    // Needs a record, an article whose stock is kept, and the booking right; the flag is read only
    // after leer is ruled out.
    ui->SBLager->setEnabled(!leer && TmpTbl.FieldByName("Bestandfuehren")->AsBoolean() &&
                            haupt_.Recht(kRechtLagerbuchung) == 'J');
}

void TFArtikelstamm::SBAusblendenClick() {
    if (LangtextSichtbar()) {
        // Saved first: once the editor is hidden, LangtextSpeichern returns without saving.
        LangtextSpeichern();
        ui->LangtextStapel->setCurrentWidget(ui->PAusblenden);
    } else {
        PAusblendenClick();
    }
}

void TFArtikelstamm::PAusblendenClick() {
    ui->LangtextStapel->setCurrentWidget(ui->Editor);
    // Record changes were passed over while the editor was hidden, so text, sold quantity and
    // stock button are brought up to the current article.
    DataSource1DataChange();
}

void TFArtikelstamm::EditorExit() {
    if (ui->Editor->Modified()) LangtextSpeichern();
}

void TFArtikelstamm::LangtextSpeichern() {
    if (!LangtextSichtbar() || !TmpTbl.Active() || TmpTbl.IsEmpty()) return;
    if (!DarfAendern()) {
        // Without the right an edit begun by a control is dropped, so it cannot be posted later by
        // CheckBrowseMode.
        if (TmpTbl.State() != db::dsBrowse) TmpTbl.Cancel();
        return;
    }
    if (!ui->Editor->Modified()) return;
    // Read before Aendern touches the record, since a data change caused by it may load the editor
    // again.
    const AnsiString text = ui->Editor->Rtf();
    if (Aendern(TmpTbl, [&] { TmpTbl.FieldByName("Langtext")->SetAsString(text); })) ui->Editor->SetModified(false);
}

// ---- New, delete, buttons ---------------------------------------------------------------

void TFArtikelstamm::NeuerArtikelClick() {
    if (!DarfAendern()) return;
    TmpTbl.CheckBrowseMode();
    {
        const QSignalBlocker b(ui->ComboBox1);
        ui->ComboBox1->setCurrentText(QStringLiteral("Nummer"));
    }
    TmpTbl.SetIndexName("ANummer");
    {
        const QSignalBlocker b(ui->Suchbegriff);
        ui->Suchbegriff->clear();
    }
    // The group being filtered is offered as the new article's group: "012|Holz" sets AGR to 012,
    // "alle" leaves it unset.
    const AnsiString gruppe = Gruppennummer(::ui::FromQt(ui->CBAGR->currentText()));
    TmpTbl.Append();
    TmpTbl.FieldByName("Nummer")->SetAsString(kNeueNummer);
    TmpTbl.FieldByName("Bezeichnung")->SetAsString(kNeueBezeichnung);
    TmpTbl.FieldByName("VKist")->SetAsString("netto");
    TmpTbl.FieldByName("UST")->SetAsInteger(haupt_.GlobEinst.StandardSteuer);
    TmpTbl.FieldByName("ME")->SetAsString(haupt_.GlobEinst.StandardME);
    if (gruppe != "alle") TmpTbl.FieldByName("AGR")->SetAsString(gruppe);
    TmpTbl.FieldByName("Bestandfuehren")->SetAsBoolean(false);
    ui->PageControl1->setCurrentIndex(tsArtikel);
    // The proposal is selected, so what the user types replaces it.
    ui->Nummer->setFocus();
    ui->Nummer->selectAll();
}

void TFArtikelstamm::LoeschenClick() {
    if (!DarfAendern() || TmpTbl.IsEmpty()) return;
    if (::ui::MessageDlg("Frage", AnsiString("Wirklich löschen?"_ansi), ::ui::mtConfirmation,
                         ::ui::mbOK | ::ui::mbCancel) != ::ui::mrOk) {
        return;
    }
    TmpTbl.Delete();
}

void TFArtikelstamm::DruckenClick() {
    if (!DarfAendern()) return;
    ::ui::Dialogs().ShowModal(haupt_.Formular<TFArtikelliste1Auswahl>());
}

void TFArtikelstamm::SBLiefSuchenClick() {
    if (!DarfAendern() || TmpTbl.IsEmpty()) return;
    const int nummer = LieferantSuchen(haupt_);
    if (nummer <= 0) return;
    // Stored at once, along with other entries pending in the row; a new article is posted by this
    // as well.
    Aendern(TmpTbl, [&] { TmpTbl.FieldByName("Lieferant")->SetAsInteger(nummer); });
}

void TFArtikelstamm::SBLagerClick() {
    if (haupt_.Recht(kRechtLagerbuchung) == 'N') {
        shell::BerechtigungFehlt();
        return;
    }
    if (TmpTbl.IsEmpty()) return;
    // The dialog works on the article of TmpTbl, so the long text and pending entries are settled
    // first, and ArtikelSetzen comes before the dialog is shown.
    LangtextSpeichern();
    TmpTbl.CheckBrowseMode();
    TFLagerfuehrung& dialog = haupt_.Formular<TFLagerfuehrung>();
    dialog.ArtikelSetzen(TmpTbl);
    ::ui::Dialogs().ShowModal(dialog);
}

void TFArtikelstamm::DBCBLagerMouseUp() {
    // Goes by the box, not by the field, so the button follows the click before the row is posted.
    ui->SBLager->setEnabled(ui->Bestandfuehren->isChecked() && haupt_.Recht(kRechtLagerbuchung) == 'J');
}

void TFArtikelstamm::SBAgrClick() {
    if (haupt_.Recht(kRechtArtikelgruppen) == 'N') {
        shell::BerechtigungFehlt();
        return;
    }
    ::ui::Dialogs().ShowModal(haupt_.Formular<TFAGR>());
}

void TFArtikelstamm::SBKalkClick() {
    if (!shell::ShowRegisteredForm("TFKalkulation")) return;
    // Rows are read again only when the form was shown, as it may have changed them.
    TmpTbl.Refresh();
}

// ---- Closing ----------------------------------------------------------------------------

void TFArtikelstamm::FormClose() {
    if (!offen_) return;
    haupt_.UserEinst.SortierungArtikel =
        ui->ComboBox1->currentText() == QStringLiteral("Nummer") ? "Nummer" : "Bezeichnung";
    // Has to come before the tables are closed below, because it writes through TmpTbl.
    LangtextSpeichern();
    // A row typed into the empty inventory list is kept as a new inventory,
    // numbered; never stored without a number.
    if (Inventuren.Active() && Inventuren.State() == db::dsInsert && !NeueInventurAnlegen()) Inventuren.Cancel();
    for (db::TDataSet* d : std::initializer_list<db::TDataSet*>{&TmpTbl, &Inventuren, &InvArtikel, &qGes}) {
        // Each table has its own try, so one that fails to close is reported and the rest are
        // still closed.
        try {
            AktivesSchliessen(*d);
        } catch (const std::exception& e) {
            ::ui::ShowException(e);
        }
    }
    if (haupt_.AGR.Active()) haupt_.AGR.Close();
    offen_ = false;
}

void TFArtikelstamm::done(int result) {
    // A number still typed that is refused keeps the card open on it.
    for (const auto* bindungen : {&bindungen_, &inventurBindungen_}) {
        // QDialog leads Esc and the title bar here through reject(), so they too are held back by
        // a refused entry.
        for (const auto& b : *bindungen) {
            if (!b->Pruefen()) return;
        }
    }
    FormClose();
    QDialog::done(result);
}

// ---- Page "Inventur" ------------------------------------------------------------------------

void TFArtikelstamm::InventurSeiteVerbinden() {
    ui->DBGrid3->SetColumns({{"Nummer", "Nummer", 60},
                             {"Bezeichnung", "Bezeichnung", 160},
                             {"Beginn", "Beginn", 80},
                             {"Ende", "Ende", 80},
                             {"Sortierung", "Sortierung", 90},
                             {"BewertPreis", "BewertPreis", 90},
                             {"BewertProzent", "BewertProzent", 90}});
    ui->DBGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->DBGrid3->SetDataSource(&DSInventuren);
    ui->DBGrid2->SetColumns({{"Nummer", "Nummer", 80},
                             {"Bezeichnung", "Bezeichnung", 200},
                             {"AGR", "AGR", 40},
                             {"Bestand", "Bestand", 70},
                             {"InventurMenge", AnsiString("Zählmenge"_ansi), 80},
                             {"EK", "EK", 70},
                             {"EKSchnitt", "EKSchnitt", 70},
                             {"VK", "VK1", 70},
                             {"VK2", "VK2", 70},
                             {"VK3", "VK3", 70}});
    ui->DBGrid2->SetDataSource(&DSInvArtikel);
    ZellenSchreibenLassen(*ui->DBGrid2, [grid = ui->DBGrid2](QStyleOptionViewItem& o, const QModelIndex& index) {
        Currency menge;
        // Whatever cell is handed in, the count column of its row decides: a readable amount above
        // 0 gives the yellow-green 0x28FBD5, anything else the yellow 0x00FBFB. The values are in
        // the order blue, green, red, so 0xFF0000 is blue text.
        const QString text = grid->model()->index(index.row(), kZaehlSpalte).data().toString();
        const bool gezaehlt = Currency::TryParse(::ui::FromQt(text), menge) && menge >= Currency::FromRaw(1);
        o.backgroundBrush = report::ColorFromBgr(gezaehlt ? 0x28FBD5 : 0x00FBFB);
        o.palette.setColor(QPalette::Text, report::ColorFromBgr(0xFF0000));
    });
    connect(ui->DBGrid2->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& jetzt) { DBGrid2ColEnter(jetzt.column()); });
    // Articles can be counted here but not deleted; db::Abort stops the deletion.
    InvArtikel.BeforeDelete = [](db::TDataSet*) { db::Abort(); };
    Inventuren.AfterScroll = [this](db::TDataSet*) { InventurenAfterScroll(); };
    const std::pair<QWidget*, const char*> felder[] = {{ui->DBEdit11, "Nummer"},    {ui->DBEdit12, "Bezeichnung"},
                                                       {ui->DBEdit13, "Beginn"},    {ui->DBEdit14, "Ende"},
                                                       {ui->DBEdit15, "BewertProzent"}, {ui->DBComboBox3, "BewertPreis"}};
    for (auto [w, feld] : felder) {
        inventurBindungen_.push_back(std::make_unique<::ui::TFieldBinding>(*w, &DSInventuren, feld));
    }
    connect(ui->SBNeu, &QPushButton::clicked, this, [this] { SBNeuClick(); });
    connect(ui->SBloeschen, &QPushButton::clicked, this, [this] { SBloeschenClick(); });
    connect(ui->DTP1, &QDateEdit::dateChanged, this, [this] {
        if (!laedt_) DTP1CloseUp();
    });
    connect(ui->DTP2, &QDateEdit::dateChanged, this, [this] {
        if (!laedt_) DTP2CloseUp();
    });
    // itemChanged also fires for ticks set by the code; laedt_ keeps those from being stored as a
    // choice.
    connect(ui->CLAgr, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!laedt_) CLAgrMouseUp(ui->CLAgr->row(item));
    });
    connect(ui->DBComboBox2, &QComboBox::activated, this, [this] { DBComboBox2Change(); });
    connect(ui->SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ui->SpeedButton6, &QPushButton::clicked, this, [this] { SpeedButton6Click(); });
    connect(ui->SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(ui->SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(ui->SBAbschluss, &QPushButton::clicked, this, [this] { SBAbschlussClick(); });
}

void TFArtikelstamm::SBNeuClick() {
    if (NeueInventurAnlegen()) InventurenAfterScroll();
}

bool TFArtikelstamm::NeueInventurAnlegen() {
    // Shared by the button, the reports and FormClose; false comes after the message, so that each
    // caller can decide what becomes of the row.
    if (NeueInventur(haupt_.Datenbank, Inventuren, shell::Today())) return true;
    ::ui::MessageDlg("Fehler ...", "Es konnte keine neue Inventurnummer vergeben werden!", ::ui::mtError, ::ui::mbOK);
    return false;
}

bool TFArtikelstamm::InventurAendern(const std::function<void()>& aendern) {
    // A row typed into the empty list has no number yet, so its fields are changed without a post;
    // NeueInventurAnlegen numbers it before a report or on closing.
    if (Inventuren.State() != db::dsInsert) return Aendern(Inventuren, aendern);
    try {
        aendern();
        return true;
    } catch (const std::exception& e) {
        ::ui::ShowException(e);
        return false;
    }
}

void TFArtikelstamm::SBloeschenClick() {
    if (!Inventuren.Active() || Inventuren.IsEmpty()) return;
    if (::ui::MessageDlg("Frage ...", AnsiString("Diese Inventur wirklich löschen?"_ansi), ::ui::mtConfirmation,
                         ::ui::mbYes | ::ui::mbNo) != ::ui::mrYes) {
        return;
    }
    Inventuren.Delete();
}

void TFArtikelstamm::DTP1CloseUp() {
    if (!Inventuren.Active() || Inventuren.IsEmpty()) return;
    InventurAendern([&] { Inventuren.FieldByName("Beginn")->SetAsDateTime(shell::AlsDatum(ui->DTP1->date())); });
}

void TFArtikelstamm::DTP2CloseUp() {
    if (!Inventuren.Active() || Inventuren.IsEmpty()) return;
    InventurAendern([&] { Inventuren.FieldByName("Ende")->SetAsDateTime(shell::AlsDatum(ui->DTP2->date())); });
}

void TFArtikelstamm::InventurenAfterScroll() {
    // Brings order box, group ticks and article list into line with the current inventory. Both
    // tables have to be open, which is not yet so while FormShow opens them one after the other.
    if (!Inventuren.Active() || !InvArtikel.Active()) return;
    const AnsiString gruppen = Inventuren.IsEmpty() ? AnsiString() : Inventuren.FieldByName("Artikelgruppen")->AsString();
    {
        // The old value is put back rather than false, so a call from within a loading phase does
        // not end that phase.
        const bool vorher = laedt_;
        laedt_ = true;
        const QSignalBlocker b(ui->DBComboBox2);
        if (!Inventuren.IsEmpty()) {
            const AnsiString sortierung = Inventuren.FieldByName("Sortierung")->AsString();
            ui->DBComboBox2->setCurrentIndex(sortierung == "Bezeichnung" ? 1 : 0);
        }
        if (!gruppen.empty()) {
            // "***" in the stored text means all groups and ticks entry 0 alone. Otherwise an
            // entry is ticked when its first three characters occur in the text: "012 [Holz]" by
            // 012.
            const bool alle = gruppen.find("***") != AnsiString::npos;
            for (int i = 0; i < ui->CLAgr->count(); ++i) {
                QListWidgetItem* item = ui->CLAgr->item(i);
                const bool an = i == 0 ? alle
                                       : !alle && gruppen.find(::ui::FromQt(item->text()).substr(0, 3)) != AnsiString::npos;
                item->setCheckState(an ? Qt::Checked : Qt::Unchecked);
            }
        }
        laedt_ = vorher;
    }
    InventurFilterSetzen();
}

// Entry 0 and the single groups exclude each other. Ticking entry 0 clears the rest and stores
// "***"; touching a group clears entry 0 and lets GruppenAuswahl build the text from the ticks;
// unticking entry 0 stores an empty text.
void TFArtikelstamm::CLAgrMouseUp(int item) {
    if (item < 0 || !Inventuren.Active() || Inventuren.IsEmpty()) return;
    AnsiString text;
    {
        const bool vorher = laedt_;
        // The ticks set below would otherwise call this method again through itemChanged.
        laedt_ = true;
        if (item == 0 && ui->CLAgr->item(0)->checkState() == Qt::Checked) {
            for (int i = 1; i < ui->CLAgr->count(); ++i) ui->CLAgr->item(i)->setCheckState(Qt::Unchecked);
            text = "***";
        } else if (item > 0) {
            ui->CLAgr->item(0)->setCheckState(Qt::Unchecked);
            std::vector<std::pair<AnsiString, bool>> eintraege;
            for (int i = 0; i < ui->CLAgr->count(); ++i) {
                eintraege.emplace_back(::ui::FromQt(ui->CLAgr->item(i)->text()),
                                       ui->CLAgr->item(i)->checkState() == Qt::Checked);
            }
            text = GruppenAuswahl(eintraege);
        }
        laedt_ = vorher;
    }
    if (InventurAendern([&] { Inventuren.FieldByName("Artikelgruppen")->SetAsString(text); })) {
        InventurFilterSetzen();
    }
}

void TFArtikelstamm::DBComboBox2Change() {
    if (!Inventuren.Active() || Inventuren.IsEmpty()) return;
    const AnsiString sortierung = ::ui::FromQt(ui->DBComboBox2->currentText());
    InventurAendern([&] { Inventuren.FieldByName("Sortierung")->SetAsString(sortierung); });
    InventurFilterSetzen();
}

void TFArtikelstamm::InventurFilterSetzen() {
    if (!InvArtikel.Active()) return;
    // A count still being typed is settled on its article before index and filter change, since
    // these can move the cursor.
    InvArtikel.CheckBrowseMode();
    const bool leer = !Inventuren.Active() || Inventuren.IsEmpty();
    const AnsiString sortierung = leer ? AnsiString() : Inventuren.FieldByName("Sortierung")->AsString();
    const AnsiString gruppen = leer ? AnsiString() : Inventuren.FieldByName("Artikelgruppen")->AsString();
    InvArtikel.SetIndexName(sortierung == "Bezeichnung" ? "ABezeichnung" : "ANummer");
    InvArtikel.SetFilter(InventurFilter(InvArtikel, gruppen));
    InvArtikel.SetFiltered(true);
}

// Holds the cursor in the count column: entering another cell sends it to column 4 of the same
// row. Setting it there fires currentChanged once more, now with column 4, and the first line ends
// that call; a negative column is an invalid index without a cell.
void TFArtikelstamm::DBGrid2ColEnter(int column) {
    if (column == kZaehlSpalte || column < 0) return;
    const QModelIndex ziel = ui->DBGrid2->model()->index(ui->DBGrid2->currentIndex().row(), kZaehlSpalte);
    ui->DBGrid2->setCurrentIndex(ziel);
    ui->DBGrid2->setFocus();
}

bool TFArtikelstamm::InventurGewaehlt() {
    if (Inventuren.Active() && !Inventuren.IsEmpty()) return true;
    ::ui::MessageDlg("Achtung ...",
                     AnsiString("Es ist keine Inventur gewählt.\r\nBitte oben in der Liste eine Inventur wählen oder mit "
                                "\"Neue Inventur erstellen\" eine anlegen."_ansi),
                     ::ui::mtWarning, ::ui::mbOK);
    return false;
}

// Common course of the three inventory reports: Report is built from the article table, the
// inventory's head and today's date, and then previewed. The head is copied into kopf beforehand,
// as the report is not given Inventuren.
template <class Report>
void TFArtikelstamm::InventurBericht() {
    if (!InventurGewaehlt() || !InvArtikel.Active()) return;
    // A report needs the inventory's number: a typed row is numbered first.
    if (Inventuren.State() == db::dsInsert && !NeueInventurAnlegen()) return;
    // Settled first, so the head and the counts read below are those of the tables, not of an
    // unfinished edit.
    Inventuren.CheckBrowseMode();
    InvArtikel.CheckBrowseMode();
    TInventurKopf kopf;
    kopf.Nummer = Inventuren.FieldByName("Nummer")->AsInteger();
    kopf.Beginn = Inventuren.FieldByName("Beginn")->AsDateTime();
    kopf.Artikelgruppen = Inventuren.FieldByName("Artikelgruppen")->AsString();
    kopf.BewertPreis = Inventuren.FieldByName("BewertPreis")->AsString();
    kopf.BewertProzent = Betrag(Inventuren, "BewertProzent");
    // The report works on InvArtikel itself, so the grid is taken off while the cursor may move.
    // The catch below ends normally, so the grid is attached again after a failure too.
    ui->DBGrid2->SetDataSource(nullptr);
    try {
        Report bericht(InvArtikel, kopf, shell::Today());
        bericht.Preview();
    } catch (const std::exception& e) {
        ::ui::ShowException(e);
    }
    ui->DBGrid2->SetDataSource(&DSInvArtikel);
    InvArtikel.First();
}

void TFArtikelstamm::SpeedButton2Click() { InventurBericht<TFZaehlliste>(); }

void TFArtikelstamm::SpeedButton6Click() { InventurBericht<TFInventurdifferenz>(); }

void TFArtikelstamm::SpeedButton4Click() {
    // Asked here already, because the price basis is read from the current inventory before
    // InventurBericht makes its own check.
    if (!InventurGewaehlt()) return;
    // Without a price basis every price would be 0: the user chooses one.
    if (!Bewertungsgrundlage(Inventuren.FieldByName("BewertPreis")->AsString())) {
        ::ui::MessageDlg("Achtung ...",
                         AnsiString("Für die Lagerbewertung ist keine Preisgrundlage gewählt.\r\nBitte im Feld "
                                    "\"Preisgrundlage\" eine wählen: EK, EK-Durchschnitt, VK1, VK2 oder VK3."_ansi),
                         ::ui::mtWarning, ::ui::mbOK);
        ui->DBComboBox3->setFocus();
        return;
    }
    InventurBericht<TFLagerbewertung>();
}

void TFArtikelstamm::SpeedButton5Click() {
    if (::ui::MessageDlg("Frage ...", AnsiString("Zählmengen jetzt auf 0 setzen?"_ansi), ::ui::mtConfirmation,
                         ::ui::mbYes | ::ui::mbNo) != ::ui::mrYes) {
        return;
    }
    if (!ZaehlmengenZuruecksetzen(haupt_.Datenbank, InvArtikel)) {
        ::ui::MessageDlg("Fehler ...", AnsiString("Fehler beim Zurücksetzen der Zählmengen! Es wurde nichts geändert."_ansi),
                         ::ui::mtError, ::ui::mbOK);
        return;
    }
    InvArtikel.First();
    ::ui::MessageDlg("Meldung ...", "Fertig!", ::ui::mtInformation, ::ui::mbOK);
}

void TFArtikelstamm::SBAbschlussClick() {
    // A count still in the edit state would be missing from what the closing dialog finds, so it
    // is settled first.
    InvArtikel.CheckBrowseMode();
    ::ui::Dialogs().ShowModal(haupt_.Formular<TFInventurabschluss>());
}

}  // namespace masterdata
