/*
 * Filters, sorts, draws and edits the document list of the main window. Tree presses, the year box
 * and title clicks lead to Dokumentfilter, whose index and filter FilterSetzen puts on Rechnungen,
 * and SortspalteMarkieren colours the title of the sort field. For painting, the delegate asks
 * GAuswZelle about each cell and leaves it to the grid where that declines. AktDokArt, the year
 * box and UserEinst.SortierungGAusw are the state behind the filter. ListeEinrichten connects it
 * all, including wheel and keys.
 */
#include "app/shell/main_list.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWheelEvent>

#include <memory>

#include "app/shell/main_form.h"
#include "app/shell/prot_log.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/currency.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using namespace rtl::literals;
using ui::FromQt;
using ui::ToQt;

// Kind "R", year "2024" and sort field "Datum" give index NumDatDesc and filter DokArt='R' AND
// YEAR(Datum)=2024. A sort field other than "Datum" falls back to NumDesc.
TListenfilter Dokumentfilter(const rtl::AnsiString& art, const QString& jahr, const rtl::AnsiString& sortfeld) {
    TListenfilter f;
    f.Index = sortfeld == "Datum" ? "NumDatDesc" : "NumDesc";
    // Drafts are told by their negative number, whatever their kind, so "Z" is not compared with
    // DokArt.
    f.Filter = art == "Z" ? rtl::AnsiString("Nummer<0") : "DokArt='" + art + "'";
    bool istJahr = false;
    const int year = jahr.toInt(&istJahr);
    // Text that is no number, such as "alle", fails toInt and adds no year clause, so all years
    // stay in.
    if (istJahr) f.Filter += " AND YEAR(Datum)=" + std::to_string(year);
    return f;
}

namespace {

// Index and filter in one change: the list reads its rows once.
void FilterSetzen(dac::TZadTable& liste, const TListenfilter& f) {
    liste.DisableControls();
    try {
        liste.SetIndexName(f.Index);
        liste.SetFilter(f.Filter);
        liste.SetFiltered(true);
    } catch (...) {
        // DisableControls and EnableControls must stay paired when a setter throws, or the grid
        // would no longer follow the table.
        liste.EnableControls();
        throw;
    }
    liste.EnableControls();
}

// The low byte is red, the reverse of the usual 0xRRGGBB: 16500223 is 0xFBC5FF and gives red 255,
// green 197, blue 251.
QColor FarbeAusBgr(unsigned bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// Null for a column out of range, including the -1 of an invalid index. Use the pointer before the
// grid's columns can change.
const rtl::AnsiString* SpaltenFeld(const ui::TDBGrid& grid, int spalte) {
    const auto& spalten = grid.Columns();
    if (spalte < 0 || spalte >= static_cast<int>(spalten.size())) return nullptr;
    return &spalten[static_cast<size_t>(spalte)].FieldName;
}

class TGAuswZeichner : public QStyledItemDelegate {
public:
    explicit TGAuswZeichner(ui::TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TZelle zelle = GAuswZelle(grid_, index);
        if (!zelle.Eigen) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // With the text emptied the style still draws background and selection, and the cell's own
        // text is not painted twice.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        painter->save();
        const bool gewaehlt = (opt.state & QStyle::State_Selected) != 0;
        painter->setPen(opt.palette.color(gewaehlt ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(opt.rect.adjusted(zelle.Links, zelle.Oben, -zelle.Rechts, 0), zelle.Ausrichtung,
                          zelle.Text);
        painter->restore();
    }

private:
    ui::TDBGrid& grid_;
};

}  // namespace

// Eigen stays false where the grid shall draw the cell: no such column, a closed dataset, an empty
// or unreadable amount. A draft's number and PosAnker are settled by field name before the amount
// rule looks at the type.
TZelle GAuswZelle(const ui::TDBGrid& grid, const QModelIndex& index) {
    TZelle zelle;
    const rtl::AnsiString* feld = SpaltenFeld(grid, index.column());
    db::TDataSet* ds = grid.DataSet();
    if (feld == nullptr || ds == nullptr || !ds->Active()) return zelle;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (rtl::AnsiSameText(*feld, "Nummer") && text.startsWith(QLatin1Char('-'))) {
        zelle = {QStringLiteral(" Neu               "), Qt::AlignLeft | Qt::AlignTop, 2, 2, 0, true};
        return zelle;
    }
    if (rtl::AnsiSameText(*feld, "PosAnker")) {
        // Both cases set Eigen, so an unlocked row shows a blank instead of its stored value.
        zelle = {text.trimmed() == QStringLiteral("1") ? QStringLiteral("*") : QStringLiteral(" "),
                 Qt::AlignLeft | Qt::AlignVCenter, 2, 0, 0, true};
        return zelle;
    }
    const db::TField* f = ds->FindField(*feld);
    if (f != nullptr && (f->DataType() == db::ftFloat || f->DataType() == db::ftCurrency ||
                         f->DataType() == db::ftBCD)) {
        if (text.isEmpty()) return zelle;
        rtl::Currency wert;
        if (!rtl::Currency::TryParse(ui::FromQt(text), wert)) return zelle;
        zelle = {ui::ToQt(wert.Format(2, true)), Qt::AlignRight | Qt::AlignVCenter, 0, 0, 4, true};
    }
    return zelle;
}

// A setting other than "Datum" counts as "Nummer", as in Dokumentfilter, so mark and index agree.
// Titles already in their colour are skipped.
void TFormHaupt::SortspalteMarkieren() {
    ui::TDBGrid& grid = *ui->GAusw;
    const QColor knopf = grid.palette().color(QPalette::Button);
    const QColor violett = FarbeAusBgr(kSortspaltenFarbe);
    const rtl::AnsiString sortfeld = UserEinst.SortierungGAusw == "Datum" ? "Datum" : "Nummer";
    for (int c = 0; c < grid.columnCount(); ++c) {
        const rtl::AnsiString* feld = SpaltenFeld(grid, c);
        const QColor farbe = feld != nullptr && rtl::AnsiSameText(*feld, sortfeld) ? violett : knopf;
        if (grid.TitleColor(c) != farbe) grid.SetTitleColor(c, farbe);
    }
}

// Filters by the kind passed in without storing it in AktDokArt. If several nodes bear the text,
// the last one found ends up current.
void TFormHaupt::ListeFiltern(const AnsiString& kind, const AnsiString& nodeText) {
    FilterSetzen(Rechnungen, Dokumentfilter(kind, ui->CBJahresfilter->currentText(), UserEinst.SortierungGAusw));
    SortspalteMarkieren();
    QTreeWidget& tw = *ui->TW;
    for (QTreeWidgetItem* item : tw.findItems(ToQt(nodeText), Qt::MatchExactly | Qt::MatchRecursive)) {
        tw.setCurrentItem(item);
    }
}

void TFormHaupt::DokumentlisteFiltern() {
    FilterSetzen(Rechnungen, Dokumentfilter(AktDokArt, ui->CBJahresfilter->currentText(), UserEinst.SortierungGAusw));
}

// The table is closed first so that the new index and filter take effect in one Open. A closed
// list needs nothing, since DokumentlisteFiltern reads the year box itself.
void TFormHaupt::CBJahresfilterChange() {
    if (!Rechnungen.Active()) return;
    Rechnungen.Close();
    DokumentlisteFiltern();
    SortspalteMarkieren();
    Rechnungen.Open();
    SortspalteMarkieren();
}

void TFormHaupt::GAuswTitleClick(int column) {
    const rtl::AnsiString* feld = SpaltenFeld(*ui->GAusw, column);
    if (feld != nullptr && (rtl::AnsiSameText(*feld, "Nummer") || rtl::AnsiSameText(*feld, "Datum"))) {
        // Stored in this exact spelling because the other comparisons with "Datum" do not use
        // AnsiSameText. A closed list keeps the choice for later.
        UserEinst.SortierungGAusw = rtl::AnsiSameText(*feld, "Datum") ? "Datum" : "Nummer";
        CBJahresfilterChange();
    }
    SortspalteMarkieren();
}

// Puts the current project on top: its old entry goes, the new one is inserted, and entries past
// the ninth drop off the end.
void TFormHaupt::LetzteProjekteAktualisieren() {
    QComboBox& box = *ui->CBLetztPrj;
    if (AktProjektnummer < 1) {
        box.setCurrentIndex(-1);
        return;
    }
    for (int i = 0; i < box.count(); ++i) {
        // Only the part before the first " - " counts: "12 - Dach - Nord" gives 12, so a renamed
        // project replaces its old entry.
        if (box.itemText(i).section(QStringLiteral(" - "), 0, 0).trimmed().toInt() == AktProjektnummer) {
            box.removeItem(i);
            break;
        }
    }
    box.insertItem(0, QString::number(AktProjektnummer) + QStringLiteral(" - ") + ToQt(AktProjektname));
    box.setCurrentIndex(0);
    while (box.count() > 9) box.removeItem(box.count() - 1);
    int breite = box.width();
    const QFontMetrics metrics(box.font());
    for (int i = 0; i < box.count(); ++i) breite = std::max(breite, metrics.horizontalAdvance(box.itemText(i)) + 24);
    box.view()->setMinimumWidth(breite);
}

void TFormHaupt::Image7Click() {
    const int nummer = ui->CBLetztPrj->currentText().section(QStringLiteral(" - "), 0, 0).trimmed().toInt();
    if (nummer <= 0) return;
    // The command receives just its name, so the project number must be in AktProjektnummer before
    // the call.
    AktProjektnummer = nummer;
    Kommando("Projekte2");
}

// Keeps a fixed order: question, copy of the key fields, opening the log, transaction, log line,
// refresh. A refusal or a failure up to the commit returns without a log line.
void ListeLoeschen(TFormHaupt& h) {
    dac::TZadTable& liste = h.Rechnungen;
    if (!liste.Active() || liste.IsEmpty()) return;
    if (ui::MessageDlg("Achtung !!!",
                       AnsiString("Beachten Sie die gesetzlichen Aufbewahrungsfristen. Wirklich löschen?"_ansi),
                       ui::mtConfirmation, ui::mbOK | ui::mbCancel) != ui::mrOk) {
        return;
    }
    // Copied now because the row is gone by the time the log line needs them.
    const AnsiString art = liste.FieldByName("DokArt")->AsString();
    const int nummer = liste.FieldByName("Nummer")->AsInteger();
    const AnsiString kurz = liste.FieldByName("KurzBez")->AsString();

    // The log comes first: no log, no deletion.
    TProtokoll protokoll;
    if (!protokoll.Oeffnen(h.DBPfad)) {
        ui::MessageDlg("Fehler ...", "Die Datei " + h.DBPfad + "/prot.log kann nicht geschrieben werden.",
                       ui::mtError, ui::mbOK);
        return;
    }
    // Positions and header go together or not at all: a header another
    // workstation holds must not lose its positions.
    try {
        h.Datenbank.StartTransaction();
        h.TmpQuery.Close();
        h.TmpQuery.SQL().Clear();
        h.TmpQuery.SQL().Add("DELETE FROM Positionen WHERE DokArt=:Art AND Dokument=:Nummer");
        h.TmpQuery.Params().ParamByName("Art")->SetAsString(art);
        h.TmpQuery.Params().ParamByName("Nummer")->SetAsInteger(nummer);
        h.TmpQuery.ExecSQL();
        h.TmpQuery.Close();
        liste.Delete();
        h.Datenbank.Commit();
    } catch (const std::exception& fehler) {
        h.TmpQuery.Close();
        try {
            h.Datenbank.Rollback();
        } catch (const std::exception&) {
            // The transaction's own failure is the one to show.
        }
        if (liste.State() != db::dsBrowse) liste.Cancel();
        ui::MessageDlg("Fehler ...", fehler.what(), ui::mtError, ui::mbOK);
        return;
    }
    // Written after the commit, so a rolled-back deletion is not logged. Kind R, number 1024 and
    // short text Dach start the line with "Löschen:R1024 - Dach durch".
    const AnsiString zeile = AnsiString("Löschen:"_ansi) + art + std::to_string(nummer) + " - " + kurz + " durch " +
                             h.AktBenutzer + " am " + TProtokoll::Zeitstempel(rtl::Now());
    if (!protokoll.Schreiben(zeile)) {
        ui::MessageDlg("Fehler ...", "Die Datei " + h.DBPfad + "/prot.log kann nicht geschrieben werden.",
                       ui::mtError, ui::mbOK);
    }
    liste.Refresh();
}

// PosAnker 1 means locked; another value counts as unlocked and becomes 1. gesperrt holds the
// state before the change, so the message names the opposite.
void SperreUmschalten(TFormHaupt& h) {
    dac::TZadTable& liste = h.Rechnungen;
    if (!liste.Active() || liste.IsEmpty()) return;
    liste.Edit();
    const bool gesperrt = liste.FieldByName("PosAnker")->AsInteger() == 1;
    liste.FieldByName("PosAnker")->SetAsInteger(gesperrt ? 0 : 1);
    try {
        liste.Post();
    } catch (...) {
        liste.Cancel();
        throw;
    }
    ui::MessageDlg("Achtung ...", gesperrt ? "Rechnung entsperrt!" : "Rechnung gesperrt!", ui::mtInformation,
                   ui::mbOK);
}

// One notch is 120 units. With 3 lines per notch, 240 gives -6 and -120 gives 3; a touchpad's 40
// divides to 0, is raised to one notch and gives -3.
int RadZeilen(int angleDelta) {
    if (angleDelta == 0) return 0;
    const int zeilen = QApplication::wheelScrollLines() * std::max(1, std::abs(angleDelta) / 120);
    return angleDelta > 0 ? -zeilen : zeilen;
}

namespace {

// Wheel and keys of the list, before the grid sees them.
class TListenFilter : public QObject {
public:
    explicit TListenFilter(TFormHaupt& haupt) : QObject(&haupt), haupt_(haupt) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            const int zeilen = RadZeilen(static_cast<QWheelEvent*>(event)->angleDelta().y());
            if (zeilen == 0) return false;
            if (haupt_.Rechnungen.Active()) haupt_.Rechnungen.MoveBy(zeilen);
            return true;
        }
        if (event->type() == QEvent::KeyPress && watched == haupt_.Controls().GAusw) {
            auto* taste = static_cast<QKeyEvent*>(event);
            // Arrow keys can carry KeypadModifier by themselves, so it is let through; with Shift,
            // Ctrl or Alt the key stays the grid's own.
            if (taste->modifiers() != Qt::NoModifier && taste->modifiers() != Qt::KeypadModifier) return false;
            if (taste->key() == Qt::Key_Delete) {
                ListeLoeschen(haupt_);
                return true;
            }
            if (taste->key() == Qt::Key_Right) {
                SperreUmschalten(haupt_);
                return true;
            }
        }
        return false;
    }

private:
    TFormHaupt& haupt_;
};

}  // namespace

void ListeEinrichten(TFormHaupt& h) {
    Ui::TFormHaupt& c = h.Controls();
    // The table view's side panel stands where the tree's panel stands.
    c.LayoutErfassungAlt->setAlignment(c.PErfassung, Qt::AlignLeft);
    ui::TDBGrid& grid = *c.GAusw;
    h.DSAusw.SetDataSet(&h.Rechnungen);
    grid.setItemDelegate(new TGAuswZeichner(grid));
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.horizontalHeader()->setSectionsClickable(true);
    QObject::connect(grid.horizontalHeader(), &QHeaderView::sectionClicked, &h,
                     [&h](int column) { h.GAuswTitleClick(column); });
    // The grid makes its titles anew whenever its columns change.
    auto markiert = std::make_shared<bool>(false);
    // Marking changes title colours, which can raise this signal again; the flag stops the
    // recursion. It is shared so that it lives as long as the lambda.
    QObject::connect(grid.model(), &QAbstractItemModel::headerDataChanged, &h,
                     [&h, markiert](Qt::Orientation o, int, int) {
                         if (o != Qt::Horizontal || *markiert) return;
                         *markiert = true;
                         h.SortspalteMarkieren();
                         *markiert = false;
                     });
    auto* filter = new TListenFilter(h);
    grid.installEventFilter(filter);
    // Wheel events arrive at the viewport, key presses at the grid itself, so both need the
    // filter.
    grid.viewport()->installEventFilter(filter);

    QObject::connect(c.TW, &QTreeWidget::itemPressed, &h, [&h](QTreeWidgetItem* item, int) {
        if (item == nullptr) return;
        const QTreeWidgetItem* eltern = item->parent();
        h.TWMouseDown(FromQt(item->text(0)), eltern != nullptr ? FromQt(eltern->text(0)) : AnsiString());
    });
    QObject::connect(c.CBJahresfilter, &QComboBox::activated, &h, [&h](int) { h.CBJahresfilterChange(); });
    // activated fires on a user's choice only, so the setCurrentIndex calls in
    // LetzteProjekteAktualisieren do not start the command.
    QObject::connect(c.CBLetztPrj, &QComboBox::activated, &h, [&h](int) { h.Image7Click(); });
    QObject::connect(c.Image7, &QToolButton::clicked, &h, [&h] { h.Image7Click(); });
}

}  // namespace shell
