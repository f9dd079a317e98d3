/*
 * Lets the user choose the kind of the next line and, for an article from the master data, search
 * for it and pick it. A search fills liste_, whose current row reaches the grid and the long-text
 * preview through quelle_. FormShow sets the controls while fuellt_ is true, so that their signals
 * start no searches, and then builds the list once. Every ending through done, cancelling
 * included, runs FormClose, which leaves the choices in the globals, in Artikel and in the main
 * form. Some of these choices are read again at the next opening.
 */
#include "app/shell/new_position_form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "app/shell/colours.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "ui_TFNeuePosition.h"

namespace shell {

// Set by FormClose: 0 for an article or manual line, 1 for text, 2 for a subtotal, 3 for a page
// break.
int Positionsart = 0;
// The price level chosen, 1 to 3, matching the columns VK, VK2 and VK3.
int Preisstufe = 1;
// ID of the article last picked, 0 when there was none. FormShow returns to it if the settings ask
// for that.
int LetztArtikelID = 0;
AnsiString Suchfeld = "Bezeichnung";

namespace {

using namespace rtl::literals;

constexpr int32_t kHellblau = 16774631;

// Every second row light blue from the second column on; the selected cell
// blue with white text.
class TListenZeichner : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if ((opt.state & QStyle::State_Selected) != 0) {
            painter->fillRect(opt.rect, QColor(Qt::blue));
            opt.palette.setColor(QPalette::Text, Qt::white);
            opt.palette.setColor(QPalette::HighlightedText, Qt::white);
            // Without the selected state the style does not paint its own highlight over the blue,
            // and the colours set here show on every platform style.
            opt.state &= ~QStyle::State_Selected;
            opt.backgroundBrush = QBrush(Qt::blue);
        } else if (index.row() % 2 == 1 && index.column() >= 1) {
            opt.backgroundBrush = QBrush(Farbe(kHellblau));
        }
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
};

// The article row current in the table.
TArtikeldaten ArtikelLesen(dac::TZadTable& t) {
    TArtikeldaten a;
    a.Nummer = t.FieldByName("Nummer")->AsString();
    a.Bezeichnung = t.FieldByName("Bezeichnung")->AsString();
    a.ME = t.FieldByName("ME")->AsString();
    a.Ust = t.FieldByName("UST")->AsInteger();
    // The order is that of the price levels 1, 2 and 3.
    a.VK = {t.FieldByName("VK")->AsCurrency(), t.FieldByName("VK2")->AsCurrency(), t.FieldByName("VK3")->AsCurrency()};
    a.EK = t.FieldByName("EK")->AsCurrency();
    a.KeinRabatt = t.FieldByName("KeinRabatt")->AsBoolean();
    a.Langtext = t.FieldByName("Langtext")->AsString();
    a.BestNr = t.FieldByName("BestNr")->AsString();
    return a;
}

}  // namespace

TFNeuePosition::TFNeuePosition(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFNeuePosition>()) {
    ui->setupUi(this);
    // The chain is query, data source, grid: moving in liste_ moves the grid's current row and the
    // other way round.
    quelle_.SetDataSet(&liste_);
    ui->DBGrid1->SetColumns({{"Nummer", "Nummer", 90},
                             {"Bezeichnung", "Bezeichnung", 240},
                             {"ME", "ME", 50},
                             {"VK", "VK 1", 80, Qt::AlignRight | Qt::AlignVCenter},
                             {"VK2", "VK 2", 80, Qt::AlignRight | Qt::AlignVCenter},
                             {"VK3", "VK 3", 80, Qt::AlignRight | Qt::AlignVCenter}});
    ui->DBGrid1->SetDataSource(&quelle_);
    ui->DBGrid1->setItemDelegate(new TListenZeichner(ui->DBGrid1));
    quelle_.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        // A null field means that the row as a whole changed, not a single value, so the preview
        // has to follow.
        if (feld == nullptr) LangtextZeigen();
    };
    for (QRadioButton* rb : {ui->RBMaterial, ui->RBmanuell, ui->RBZwischensumme, ui->RBText, ui->RBSeitenwechsel}) {
        connect(rb, &QRadioButton::toggled, this, [this](bool an) {
            // Switching fires toggled twice, once for the button going off and once for the one
            // going on. Testing an makes ArtClick run once per switch.
            if (an && !fuellt_) ArtClick();
        });
    }
    connect(ui->CBAlternativ, &QCheckBox::toggled, this, [this](bool an) {
        if (an) ui->CBEventual->setChecked(false);
    });
    connect(ui->CBEventual, &QCheckBox::toggled, this, [this](bool an) {
        if (an) ui->CBAlternativ->setChecked(false);
    });
    connect(ui->EdSuche, &QLineEdit::textChanged, this, [this] {
        if (!fuellt_) ListeAufbauen();
    });
    connect(ui->CBSuchfeld, &QComboBox::currentTextChanged, this, [this] {
        if (!fuellt_) ListeAufbauen();
    });
    connect(ui->CBAGR, &QComboBox::currentTextChanged, this, [this] {
        if (!fuellt_) ListeAufbauen();
    });
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        // A double click can take a row only while articles come from the master data.
        if (AusStamm()) done(ui::mrOk);
    });
    connect(ui->BOK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BAbbruch, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    ui->DBGrid1->installEventFilter(this);
    // The viewport needs the filter as well, because wheel events go there and not to the grid
    // itself.
    ui->DBGrid1->viewport()->installEventFilter(this);
    ui->EdSuche->installEventFilter(this);
    ui->EdAnz->installEventFilter(this);
    // After the dialog's own filter, so it is asked first: a quantity that
    // is refused keeps Enter from taking the choice.
    anzahl_ = new ui::TZahlfeld(*ui->EdAnz, "Anzahl");
}

TFNeuePosition::~TFNeuePosition() {
    // The callback holds this, so it is unhooked before closing the list can report a data change
    // to a form being destroyed.
    quelle_.OnDataChange = nullptr;
    liste_.Close();
}

bool TFNeuePosition::AusStamm() const { return ui->RBMaterial->isChecked(); }
bool TFNeuePosition::Alternativ() const { return ui->CBAlternativ->isChecked(); }
bool TFNeuePosition::Eventual() const { return ui->CBEventual->isChecked(); }
bool TFNeuePosition::AlterPreis() const { return ui->CBalterPreis->isChecked(); }
AnsiString TFNeuePosition::Anzahl() const { return ui::FromQt(ui->EdAnz->text()); }
AnsiString TFNeuePosition::Suchfeldtext() const { return ui::FromQt(ui->CBSuchfeld->currentText()); }

void TFNeuePosition::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

bool TFNeuePosition::eventFilter(QObject* watched, QEvent* event) {
    // The wheel moves the current article by the system's lines per notch.
    if (event->type() == QEvent::Wheel && watched == ui->DBGrid1->viewport()) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // With 3 lines per notch, turning the wheel down moves 3 articles on and turning it up 3
        // back. The size of delta plays no part, just its sign.
        if (delta != 0 && liste_.Active()) liste_.MoveBy((delta < 0 ? 1 : -1) * QApplication::wheelScrollLines());
        return true;
    }
    // Enter takes the choice wherever the cursor is.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Goes through done, so the quantity is checked here too. Returning true keeps the key
            // from also acting on the focused widget.
            done(ui::mrOk);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFNeuePosition::FormShow() {
    // Held until the controls are filled; without it each change of a combo box, radio button or
    // search text below would start its own query.
    fuellt_ = true;
    if (haupt_.Positionsansicht.HinweisVerbergen) haupt_.Positionsansicht.HinweisVerbergen();
    ui->CBAGR->clear();
    ui->CBAGR->addItem(QStringLiteral("alle"));
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(haupt_.Datenbank.DatabaseName());
        SqlSetzen(q, "SELECT * FROM AGR ORDER BY KurzBez");
        q.Open();
        for (; !q.Eof(); q.Next()) {
            // The entry text, number and short name joined by " - ", is what ListeAufbauen hands
            // to the search as the group, so its format must match what ArtikelsucheSql reads.
            ui->CBAGR->addItem(
                ui::ToQt(q.FieldByName("Nummer")->AsString() + " - " + q.FieldByName("KurzBez")->AsString()));
        }
        q.Close();
    }
    ui->CBEventual->setChecked(false);
    ui->CBAlternativ->setChecked(false);
    const int vkNr = haupt_.DokKopf.VKNr;
    // Level 0 counts as the first price. A value outside 0 to 3 leaves the radio buttons as they
    // were.
    if (vkNr == 0 || vkNr == 1) ui->RBVK1->setChecked(true);
    if (vkNr == 2) ui->RBVK2->setChecked(true);
    if (vkNr == 3) ui->RBVK3->setChecked(true);
    ui->CBAuto->setChecked(haupt_.DokKopf.ManNum == 0);
    // Material and manual entry survive from the last use. Text, subtotal or page break fall back
    // to whichever of the two the main form remembers.
    if (!ui->RBMaterial->isChecked() && !ui->RBmanuell->isChecked()) {
        (haupt_.ArtikelAusStamm ? ui->RBMaterial : ui->RBmanuell)->setChecked(true);
    }
    const bool bestellung = haupt_.DokKopf.DokArt == 'C';
    for (QWidget* w : {static_cast<QWidget*>(ui->RBVK1), static_cast<QWidget*>(ui->RBVK2),
                       static_cast<QWidget*>(ui->RBVK3), static_cast<QWidget*>(ui->CBalterPreis)}) {
        // Sales prices and the old-price option do not apply to a purchase order.
        w->setEnabled(!bestellung);
    }
    ui->EdAnz->setText(QStringLiteral("1"));
    anzahl_->SetStellen(haupt_.GlobEinst.NKSMenge);
    // Any remembered field other than "Nummer" opens as "Bezeichnung", so a word search is not
    // carried over.
    ui->CBSuchfeld->setCurrentText(ui::ToQt(Suchfeld == "Nummer" ? AnsiString("Nummer") : AnsiString("Bezeichnung")));
    const bool merken = haupt_.GlobEinst.LetztArtikelMerken && LetztArtikelID != 0;
    // When the last article is to be found again the search text stays too, so that the rebuilt
    // list can still contain it.
    if (!merken) ui->EdSuche->clear();
    fuellt_ = false;
    if (AusStamm()) {
        ListeAufbauen();
        if (liste_.Active() && liste_.IsEmpty()) {
            // fuellt_ is false again by now, so this switch runs ArtClick, which hides the grid
            // and closes the empty list.
            ui->RBmanuell->setChecked(true);
        } else if (merken && liste_.Active()) {
            liste_.Locate("ID", db::TVariant(LetztArtikelID), {});
            ui->DBGrid1->setFocus();
        } else {
            ui->EdSuche->setFocus();
        }
    } else {
        ui->DBGrid1->hide();
        ui->BOK->setFocus();
    }
}

// Runs the search afresh from text, search field and article group. Every change of one of them
// ends up here.
void TFNeuePosition::ListeAufbauen() {
    ui->DBGrid1->show();
    if (!haupt_.GlobEinst.WordsuchNeupos && Suchfeldtext() == "Wortsuche") {
        ui::MessageDlg("Achtung",
                       AnsiString("Bitte aktivieren Sie erst unter\r\n\"Einstellungen\"\r\ndie Wortsuche für "
                                  "Langtexte\r\nfür - neue Position -"_ansi),
                       ui::mtWarning, ui::mbOK | ui::mbCancel);
        const bool vorher = fuellt_;
        // Setting the combo box would call this method again through its signal. The flag prevents
        // that, and its former value is restored because FormShow may have it raised.
        fuellt_ = true;
        ui->CBSuchfeld->setCurrentText(QStringLiteral("Bezeichnung"));
        fuellt_ = vorher;
    }
    const TArtikelsuche suche =
        ArtikelsucheSql(ui::FromQt(ui->EdSuche->text()), Suchfeldtext(), ui::FromQt(ui->CBAGR->currentText()));
    // Closed before its text and parameters are replaced, and opened again further down.
    liste_.Close();
    liste_.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    SqlSetzen(liste_, suche.Sql);
    // The search values are bound as parameters and not put into the SQL text, so quotes in them
    // do no harm to the statement.
    for (const auto& [name, wert] : suche.Parameter) liste_.Params().ParamByName(name)->SetAsString(wert);
    try {
        liste_.Open();
    } catch (const std::exception&) {
        // A search the engine refuses (a full-text search without its
        // index) shows an empty list.
        liste_.Close();
    }
    // Called directly so that the preview is cleared as well when the query could not be opened.
    LangtextZeigen();
}

void TFNeuePosition::LangtextZeigen() {
    QTextDocument& doc = *ui->RE1->document();
    if (liste_.Active() && !liste_.IsEmpty()) {
        ui::RtfToDocument(liste_.FieldByName("Langtext")->AsString(), doc);
    } else {
        doc.clear();
    }
}

// Remembers the source in the main form at once. Leaving the master data closes the list, which
// AusStamm and Active later tell FormClose not to read.
void TFNeuePosition::ArtClick() {
    haupt_.ArtikelAusStamm = AusStamm();
    if (AusStamm()) {
        ListeAufbauen();
    } else {
        ui->DBGrid1->hide();
        liste_.Close();
        ui->RE1->clear();
    }
}

void TFNeuePosition::done(int result) {
    // A refused quantity must stop before FormClose, which closes the list and would leave the
    // open dialog without articles.
    if (result == ui::mrOk && !anzahl_->Pruefen()) return;
    FormClose();
    // Escape and the window's close button arrive as QDialog::Rejected, which is 0. Callers get
    // mrCancel for them, the same as from the cancel button.
    QDialog::done(result == QDialog::Rejected ? static_cast<int>(ui::mrCancel) : result);
}

// Stores the results for the caller. It has to run before the base class ends the dialog, and it
// reads everything from liste_ before closing it.
void TFNeuePosition::FormClose() {
    const AnsiString feld = Suchfeldtext();
    Suchfeld = feld;
    Preisstufe = ui->RBVK3->isChecked() ? 3 : (ui->RBVK2->isChecked() ? 2 : 1);
    if (ui->RBMaterial->isChecked() || ui->RBmanuell->isChecked()) haupt_.ArtikelAusStamm = AusStamm();
    // Checked from the special kinds down; material and manual entry both end as 0 and differ
    // through ArtikelAusStamm.
    Positionsart = ui->RBZwischensumme->isChecked() ? 2 : (ui->RBText->isChecked() ? 1 : (ui->RBSeitenwechsel->isChecked() ? 3 : 0));
    // The box means automatic numbering while ManNum means manual, hence the inversion here and in
    // FormShow.
    haupt_.DokKopf.ManNum = ui->CBAuto->isChecked() ? 0 : 1;
    for (const char* name : {"CBAutoNum", "CBAutoNum1"}) {
        // The main form's numbering boxes are looked up by object name, and one that does not
        // exist is skipped.
        if (auto* cb = haupt_.findChild<QCheckBox*>(QString::fromLatin1(name))) cb->setChecked(ui->CBAuto->isChecked());
    }
    // Both are reset first, so a manual line or an empty list does not hand over the article of an
    // earlier opening.
    LetztArtikelID = 0;
    Artikel.reset();
    if (AusStamm() && liste_.Active() && !liste_.IsEmpty()) {
        try {
            LetztArtikelID = liste_.FieldByName("ID")->AsInteger();
            const AnsiString nummer = liste_.FieldByName("Nummer")->AsString();
            dac::TZadTable& t = haupt_.Artikel;
            if (!t.Active()) {
                t.SetDatabaseName(haupt_.Datenbank.DatabaseName());
                t.SetTableName("Artikel");
            }
            // FindKey searches by the current index, so the one for the number has to be set. The
            // filter is switched off because it could hide the article.
            t.SetIndexName("ANummer");
            t.SetFiltered(false);
            t.Open();
            if (t.FindKey({db::TVariant(nummer)})) {
                // The full record comes from the main form's table, found by number; the list
                // supplies just the ID and the number. If nothing is found, Artikel stays empty.
                Artikel = ArtikelLesen(t);
            } else {
                ui::MessageDlg("Achtung ...", "Artikel nicht gefunden!", ui::mtWarning, ui::mbOK);
            }
        } catch (const std::exception&) {
            // The dialog closes with its result whatever the lookup did.
        }
    }
    liste_.Close();
}

}  // namespace shell
