/*
 * Books receipts, issues and opening stock for one article and lets its movement list be edited in
 * the grid. The caller hands over the article table first; showing the dialog then copies the
 * article's number and reads its movements. A booking goes from the typed numbers through
 * questions about odd input to a pure calculation, whose result is written together with the
 * movement in one transaction. Edited grid cells take another way: a delegate posts them straight
 * into the live query. Closing posts or drops an unfinished edit, and the next show starts afresh.
 */
#include "app/masterdata/stock_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "app/masterdata/inventory.h"
#include "app/masterdata/project_card.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFLagerfuehrung.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

class TZellenSchreiber : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's parent and deletes it, because setItemDelegate does not take
    // ownership. The reference to the grid is therefore valid for the delegate's whole life.
    TZellenSchreiber(::ui::TDBGrid& grid, TZellenFarbe faerben)
        : QStyledItemDelegate(&grid), grid_(grid), faerben_(std::move(faerben)) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Runs after the base class has filled the option, so the colours set here win over the
        // default ones.
        if (faerben_) faerben_(*option, index);
    }

    // Takes only the column from index; the row written is the record the dataset stands on. The
    // dataset's cursor therefore has to be on the edited row when the editor closes.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        db::TDataSet* ds = grid_.DataSet();
        auto* zeile = qobject_cast<QLineEdit*>(editor);
        const auto spalte = static_cast<size_t>(index.column());
        if (ds == nullptr || !ds->Active() || ds->IsEmpty() || zeile == nullptr || spalte >= grid_.Columns().size()) {
            return;
        }
        const ::ui::TColumn& s = grid_.Columns()[spalte];
        db::TField* feld = ds->FindField(s.FieldName);
        if (feld == nullptr) return;
        // A quantity or an amount is read as typed; one that is no number
        // is refused by its column's name and not stored.
        const AnsiString text = ::ui::FromQt(zeile->text());
        // The field's type decides how the text is read: a float field takes a checked number, any
        // other field the text as it is.
        const bool zahl = dynamic_cast<db::TFloatField*>(feld) != nullptr;
        const AnsiString fehler =
            zahl ? rtl::TypedNumberError(s.Title.empty() ? s.FieldName : s.Title, text, 4) : "";
        if (!fehler.empty()) {
            ::ui::MessageDlg("Fehler ...", fehler, ::ui::mtError, ::ui::mbOK);
            return;
        }
        try {
            // A record already being edited or inserted stays in that state, and the Post below
            // then stores its earlier changes too.
            if (ds->State() == db::dsBrowse) ds->Edit();
            Currency wert;
            if (!zahl) {
                feld->SetAsString(text);
            } else if (rtl::ReadTypedAmount(text, wert)) {
                feld->SetAsFloat(wert.ToDouble());
            } else {
                // A text that passed the check but yields no amount empties the field instead of
                // storing 0.
                feld->Clear();
            }
            ds->Post();
            // Comes after Post, so a record the engine refuses leaves the old text in the cell.
            model->setData(index, zeile->text());
        } catch (const std::exception& e) {
            // Brings the dataset back to browsing, otherwise the refused change would stay
            // pending. The exception ends here because Qt's event handling must not be left by
            // one.
            if (ds->State() != db::dsBrowse) ds->Cancel();
            ::ui::MessageDlg("Fehler ...", e.what(), ::ui::mtError, ::ui::mbOK);
        }
    }

private:
    ::ui::TDBGrid& grid_;
    TZellenFarbe faerben_;
};

}  // namespace

void ZellenSchreibenLassen(::ui::TDBGrid& grid, TZellenFarbe faerben) {
    grid.setItemDelegate(new TZellenSchreiber(grid, std::move(faerben)));
    // A double click, the edit key or plain typing opens a cell; a single click just selects it.
    grid.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
}

TLagerstand Lagerstand(TBuchungsart art, const TLagerstand& alt, Currency menge, Currency preis) {
    TLagerstand neu = alt;
    if (art == TBuchungsart::Abgang) {
        // An issue leaves EK and average alone and ignores preis. There is no lower limit: 3 less
        // 5 gives a stock of -2.
        neu.Bestand = alt.Bestand - menge;
        return neu;
    }
    neu.Bestand = art == TBuchungsart::Zugang ? alt.Bestand + menge : menge;
    neu.EK = preis;
    // Uses the old stock for an opening stock too, although that one replaces Bestand.
    const Currency teiler = alt.Bestand + menge;
    if (teiler != Currency()) {
        // Stock 10 at 2.00 plus 5 at 3.50 gives raw (100000 x 20000 + 50000 x 35000) / 150000 =
        // 25000, which is 2.5000. The products carry the scale of 10000 twice and the division
        // takes one away; 128 bits keep them from overflowing.
        neu.EKSchnitt = Currency::FromQuotient(static_cast<__int128>(alt.Bestand.Raw()) * alt.EKSchnitt.Raw() +
                                                   static_cast<__int128>(menge.Raw()) * preis.Raw(),
                                               teiler.Raw());
    }
    return neu;
}

// Both questions can come up for one booking, and a No to the first skips the second. Any answer
// other than Yes counts as No.
bool Nachgefragt(TBuchungsart art, const TLagerstand& alt, Currency menge, Currency preis) {
    auto frage = [](const AnsiString& text) {
        return ::ui::MessageDlg("Frage ...", text + "\r\nTrotzdem buchen?", ::ui::mtConfirmation,
                                ::ui::mbYes | ::ui::mbNo) == ::ui::mrYes;
    };
    if (menge < Currency() &&
        !frage("Die Menge " + menge.ToString() +
               " ist negativ. Mengen werden positiv eingegeben, die Buchungsart gibt die Richtung an.")) {
        return false;
    }
    // Issues are left out because Lagerstand does not use their price.
    if (art != TBuchungsart::Abgang && preis == Currency() && alt.EK != Currency() &&
        !frage(AnsiString("Der EK ist 0. Damit wird der EK des Artikels von "_ansi) + alt.EK.FormatMoney() +
               AnsiString(" überschrieben."_ansi))) {
        return false;
    }
    return true;
}

TFLagerfuehrung::TFLagerfuehrung(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFLagerfuehrung>()), haupt_(*haupt) {
    ui->setupUi(this);
    Lbw.SetDatabaseName("Datenbank");
    // The grid writes into this query's result, so it has to be updatable. New movements go
    // through TblLbw instead.
    Lbw.RequestLive = true;
    DSLbw.SetDataSet(&Lbw);
    TblLbw.SetDatabaseName("Datenbank");
    TblLbw.SetTableName("Lagerbewegungen");
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 80},
                             {"Menge", "Menge", 80},
                             {"Buchungsart", "Buchungsart", 100},
                             {"Buchungstext", "Buchungstext", 200},
                             {"Belegnummer", "Belegnummer", 100},
                             {"EK", "EK", 80}});
    ui->DBGrid1->SetDataSource(&DSLbw);
    ZellenSchreibenLassen(*ui->DBGrid1);
    menge_ = new ::ui::TZahlfeld(*ui->EdMenge, "Menge");
    ek_ = new ::ui::TZahlfeld(*ui->EdEK, "EK");
    connect(ui->SBBuchen, &QPushButton::clicked, this, [this] { SBBuchenClick(); });
}

TFLagerfuehrung::~TFLagerfuehrung() {
    // The grid is a child widget and is deleted by the base class after the members are gone, so
    // it must let go of DSLbw here.
    ui->DBGrid1->SetDataSource(nullptr);
    bestand_.reset();
}

void TFLagerfuehrung::ArtikelSetzen(dac::TZadTable& artikel) {
    artikel_ = &artikel;
    // The old binding goes before its data source is pointed at another table. The table itself is
    // not owned and must outlive its use here.
    bestand_.reset();
    DSArtikel.SetDataSet(&artikel);
    bestand_ = std::make_unique<::ui::TFieldBinding>(*ui->DBEdit1, &DSArtikel, "Bestand");
    // The stock changes through a booking, not by typing into this field.
    bestand_->SetReadOnly(true);
}

void TFLagerfuehrung::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt also sends a show event when a minimised window comes back. The flag keeps that from
    // wiping what has been typed so far.
    if (!offen_) FormShow();
}

void TFLagerfuehrung::FormShow() {
    offen_ = true;
    ui->EdMenge->setText(QStringLiteral("0"));
    ui->EdEK->setText(QStringLiteral("0"));
    ui->EdNummer->clear();
    ui->EdText->clear();
    ui->DateTimePicker1->setDate(shell::AlsQDate(shell::Today()));
    nummer_.clear();
    bezeichnung_.clear();
    if (artikel_ != nullptr && artikel_->Active() && !artikel_->IsEmpty()) {
        artikel_->CheckBrowseMode();
        // This copy is what later bookings write as ArtikelNr, while the stock is changed in the
        // table's current record. The table must not move to another article while the dialog is
        // open.
        nummer_ = artikel_->FieldByName("Nummer")->AsString();
        bezeichnung_ = artikel_->FieldByName("Bezeichnung")->AsString();
    }
    ui->Panel1->setText(::ui::ToQt("Artikel: " + nummer_ + " - " + bezeichnung_));
    if (!TblLbw.Active()) TblLbw.Open();
    BewegungenLesen();
}

void TFLagerfuehrung::BewegungenLesen() {
    if (Lbw.Active()) {
        // Settles a cell edit still open in the list before closing the query would discard it.
        Lbw.CheckBrowseMode();
        Lbw.Close();
    }
    shell::SqlSetzen(Lbw,
                     "select Datum,Menge,Buchungsart,Buchungstext,Belegnummer,EK from Lagerbewegungen "
                     "where ArtikelNr=:Nr ORDER BY Datum");
    Lbw.Params().ParamByName("Nr")->SetAsString(nummer_);
    Lbw.Open();
}

bool TFLagerfuehrung::SBBuchenClick() {
    if (!menge_->Pruefen() || !ek_->Pruefen()) return false;
    Currency menge, preis;
    if (!menge_->Betrag(menge) || !ek_->Betrag(preis)) {
        ::ui::MessageDlg("Achtung!", "Eingabefehler ...", ::ui::mtWarning, ::ui::mbOK);
        return false;
    }
    if (artikel_ == nullptr || !artikel_->Active() || artikel_->IsEmpty()) return false;
    const AnsiString artText = ::ui::FromQt(ui->CBba->currentText());
    // Any text other than the two named here books as a receipt.
    const TBuchungsart art = artText == "Abgang"           ? TBuchungsart::Abgang
                             : artText == "Anfangsbestand" ? TBuchungsart::Anfangsbestand
                                                           : TBuchungsart::Zugang;
    const char* kuerzel = art == TBuchungsart::Abgang ? "AB" : art == TBuchungsart::Anfangsbestand ? "AN" : "ZU";
    dac::TZadTable& artikel = *artikel_;
    // Settles a pending edit of the article first, so the old stock is read from the stored record
    // and a later Cancel drops nothing but the booking.
    artikel.CheckBrowseMode();
    const TLagerstand alt{Betrag(artikel, "Bestand"), Betrag(artikel, "EK"), Betrag(artikel, "EKSchnitt")};
    if (!Nachgefragt(art, alt, menge, preis)) return false;
    const TLagerstand neu = Lagerstand(art, alt, menge, preis);
    // Done before the transaction starts, so a rollback does not take an edited movement with it.
    if (Lbw.Active()) Lbw.CheckBrowseMode();
    try {
        haupt_.Datenbank.StartTransaction();
        try {
            TblLbw.Append();
            TblLbw.FieldByName("ArtikelNr")->SetAsString(nummer_);
            TblLbw.FieldByName("Datum")->SetAsDateTime(shell::AlsDatum(ui->DateTimePicker1->date()));
            TblLbw.FieldByName("Buchungsart")->SetAsString(kuerzel);
            TblLbw.FieldByName("Belegnummer")->SetAsString(::ui::FromQt(ui->EdNummer->text()));
            TblLbw.FieldByName("Buchungstext")->SetAsString(::ui::FromQt(ui->EdText->text()));
            TblLbw.FieldByName("Menge")->SetAsCurrency(menge);
            TblLbw.FieldByName("EK")->SetAsCurrency(preis);
            TblLbw.Post();
            artikel.Edit();
            artikel.FieldByName("Bestand")->SetAsCurrency(neu.Bestand);
            artikel.FieldByName("EK")->SetAsCurrency(neu.EK);
            artikel.FieldByName("EKSchnitt")->SetAsCurrency(neu.EKSchnitt);
            artikel.Post();
            haupt_.Datenbank.Commit();
        } catch (...) {
            // A failed Post leaves its table in edit or insert state, which has to end before the
            // rollback. The refresh afterwards replaces values that were posted but rolled back.
            for (db::TDataSet* d : {static_cast<db::TDataSet*>(&TblLbw), static_cast<db::TDataSet*>(&artikel)}) {
                if (d->State() != db::dsBrowse) d->Cancel();
            }
            haupt_.Datenbank.Rollback();
            TblLbw.Refresh();
            artikel.Refresh();
            // Passed on to the outer handler, which shows the message. The input fields keep their
            // contents for another try.
            throw;
        }
    } catch (const std::exception& e) {
        ::ui::MessageDlg("Fehler ...", e.what(), ::ui::mtError, ::ui::mbOK);
        return false;
    }
    BewegungenLesen();
    ui->EdMenge->setText(QStringLiteral("0"));
    ui->EdEK->setText(QStringLiteral("0"));
    ui->EdNummer->clear();
    ui->EdText->clear();
    return true;
}

void TFLagerfuehrung::FormClose() {
    if (Lbw.Active()) {
        try {
            Lbw.CheckBrowseMode();
        } catch (const std::exception& e) {
            // A movement that cannot be posted is dropped, so the dialog can still close.
            Lbw.Cancel();
            ::ui::MessageDlg("Fehler ...", e.what(), ::ui::mtError, ::ui::mbOK);
        }
        Lbw.Close();
    }
    if (TblLbw.Active()) TblLbw.Close();
    offen_ = false;
}

// OK, Cancel, Escape and the window's close button all end here, so the tables are closed
// whichever way the dialog is left.
void TFLagerfuehrung::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace masterdata
