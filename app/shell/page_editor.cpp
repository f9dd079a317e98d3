/*
 * Edits a position directly in the drawn page: a panel of input fields is laid over the position's
 * block in the page view, and its contents go into the position grid. The fields are built from
 * the print layout, filled from the current row and placed by the renderer's position table, which
 * ties grid rows to blocks on the pages. Leaving a position checks the numbers, writes the row,
 * hides the panel and draws the page again before the next block is looked up. Three flags steer
 * this: geaendert_ marks unwritten input, fuellen_ marks filling by the program, and beschaeftigt_
 * holds back page and resize handling during a drawing.
 */
#include "app/shell/page_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "app/print/main_form_layouts.h"
#include "app/shell/align_edit.h"
#include "app/shell/client_structure.h"
#include "app/shell/document_totals.h"
#include "app/shell/main_form.h"
#include "app/shell/position_grid_view.h"
#include "platform/report/page_view.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/application.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using namespace rtl::literals;

namespace {

// The panel's contents are laid out for a page this wide.
constexpr double kBasisBreite = 800.0;
// Height of a line field on the 800-wide base, scaled with the paper later; unscaled it is also
// the least height of the long text on screen.
constexpr int kFeldHoehe = 22;
// Least panel height in screen pixels, so a block of one printed line still leaves room for the
// fields; also the base height from which the long text's first height is taken.
constexpr int kPanelMindesthoehe = 80;
constexpr int kKnopf = 13;
// A4 portrait in 0.1 mm, while no page is drawn.
constexpr double kA4Breite = 2100.0;

// The row kinds the panel can edit. Subtotals and free texts are sent to PositionenDblClick
// instead, and PositionseditorOeffnen ignores whatever this refuses.
bool IstEditorzeile(const AnsiString& art) {
    return art == kPosArtMaterial || art == kPosArtEventual || art == kPosArtAlternativ;
}

// Compares the amount read, not the text; a cell that does not read as an amount is not 999.
bool Ist999(const AnsiString& text) {
    rtl::Currency wert;
    return rtl::ReadTypedAmount(text, wert) && wert == rtl::Currency::FromInt(999);
}

int Rund(double x) { return static_cast<int>(std::lround(x)); }

}  // namespace

TSeiteneditor::TSeiteneditor(TFormHaupt& haupt) : QObject(&haupt), h_(haupt) {
    // Seiteneditor() finds the editor by this name among the main form's direct children.
    setObjectName(QStringLiteral("Seiteneditor"));
}

TSeiteneditor::~TSeiteneditor() = default;

// Needs a page view named PrintPreview in the main form; the result of the search is dereferenced
// at once.
report::PageView& TSeiteneditor::Ansicht() const {
    return *h_.findChild<report::PageView*>(QStringLiteral("PrintPreview"));
}

QFrame& TSeiteneditor::Panel() const { return *h_.Controls().PPosition; }

bool TSeiteneditor::Gesperrt() const { return h_.Editor.NurLesen || h_.DokKopf.Gesperrt; }

bool TSeiteneditor::VorschauSichtbar() const { return h_.Controls().PErfassungNeu->isVisible(); }

// The panel's visibility is the open state, with no flag beside it. Qt counts a widget as not
// visible while a parent is hidden, so the editor also counts as closed when the preview is
// hidden.
bool TSeiteneditor::Offen() const { return Panel().isVisible(); }

// Null when the current layout has no such field, which callers have to expect: the set of fields
// changes with the layout.
QWidget* TSeiteneditor::Feld(const char* name) const {
    for (const TFeldWidget& f : felder_) {
        if (f.Widget->objectName() == QLatin1String(name)) return f.Widget;
    }
    return nullptr;
}

QString TSeiteneditor::Text(const char* name) const {
    const auto* edit = qobject_cast<QLineEdit*>(Feld(name));
    return edit ? edit->text() : QString();
}

// Hides the panel without writing its fields. Input still pending has to go through
// PositionseditorUebernehmen first, because a hidden panel counts as closed and is not written
// later.
void TSeiteneditor::Zeichnen() {
    PanelVerbergen();
    SeiteZeichnen();
}

void TSeiteneditor::PanelVerbergen() {
    QFrame& panel = Panel();
    // Asked before hiding, since Qt moves the focus away from a widget that is hidden. The page
    // view then takes it, so the keyboard stays with the page.
    const bool fokus = panel.isAncestorOf(h_.focusWidget());
    panel.hide();
    if (fokus) Ansicht().setFocus(Qt::OtherFocusReason);
}

// Returns the first field whose number the row would not take, or null. Passing no meldung makes
// it a silent test, as Panel14Resize uses it.
QLineEdit* TSeiteneditor::Abgelehnt(AnsiString* meldung) const {
    const TPositionsRechnung rechnung = h_.Positionsrechnung();
    for (const TFeldWidget& f : felder_) {
        auto* edit = qobject_cast<QLineEdit*>(f.Widget);
        // The modified mark of a line edit is set by typing and cleared by setText, so values
        // filled from the grid are not questioned, only what the user entered.
        if (edit == nullptr || !edit->isEnabled() || !edit->isModified()) continue;
        const AnsiString fehler = Zahleingabefehler(f.Feld->Spalte, ui::FromQt(edit->text()), rechnung);
        if (fehler.empty()) continue;
        if (meldung != nullptr) *meldung = fehler;
        return edit;
    }
    return nullptr;
}

// True when the panel is closed or its numbers are acceptable. Otherwise it shows the message and
// puts the user back into the refused field, so callers simply return and leave the editor open.
bool TSeiteneditor::FelderGeprueft() {
    if (!Offen()) return true;
    AnsiString meldung;
    QLineEdit* feld = Abgelehnt(&meldung);
    if (feld == nullptr) return true;
    ui::MessageDlg("Fehler...", meldung, ui::mtError, ui::mbOK);
    feld->setFocus(Qt::OtherFocusReason);
    feld->selectAll();
    return false;
}

void TSeiteneditor::SeiteZeichnen() {
    report::PageView& ansicht = Ansicht();
    const int seite = ansicht.CurrentPage();
    const QPoint scroll = ansicht.ScrollPosition();
    // Restored rather than cleared at the end, so a drawing started while the flag was already set
    // does not release it too early for its caller.
    const bool vorher = beschaeftigt_;
    beschaeftigt_ = true;
    h_.DokumentZeichnen();
    ++Zeichnungen;
    ansicht.SetCurrentPage(seite);
    ansicht.SetScrollPosition(scroll);
    beschaeftigt_ = vorher;
}

void TSeiteneditor::ErfassungAktualisieren() {
    if (!h_.Bearbeitung || !VorschauSichtbar()) return;
    Zeichnen();
}

// ---- Building and opening -----------------------------------------------------

void TSeiteneditor::PositionseditorEntfernen() {
    // Deleting the widgets also takes them out of the panel. With gebaut_ false, the next opening
    // builds the fields anew.
    for (TFeldWidget& f : felder_) delete f.Widget;
    felder_.clear();
    gebaut_ = false;
    letztesFeld_.clear();
}

void TSeiteneditor::PositionseditorAufbauen() {
    PositionseditorEntfernen();
    QFrame& panel = Panel();
    const report::PageSet& seiten = h_.Druckseiten;
    const double papierBreite = seiten.PageCount() > 0 ? seiten.GetPage(0).width : kA4Breite;
    // Turns 0.1 mm on paper into the 800-wide base. On A4 that is 800 / 2100, so a field 210 from
    // the left edge begins at 80.
    const double b = kBasisBreite / papierBreite;
    const print::TDokumentFormular& formular = h_.DruckFormular;
    QWidget* vorher = nullptr;
    for (const print::TFeldPlan& p : print::PositionseditorPlan(formular)) {
        const bool langtext = p.Feld->Spalte == 8;
        QWidget* w = nullptr;
        QRect basis(Rund(p.Links * b), Rund(p.Oben * b), Rund(p.Breite * b), kFeldHoehe);
        double schrift = p.FontSize > 0 ? p.FontSize : 9;
        if (langtext) {
            auto* text = new QTextEdit(&panel);
            // The long text takes its font from the global settings, with Arial in size 10 when
            // they are empty, and not from the layout as the line fields do.
            QFont font(ui::ToQt(h_.GlobEinst.RichtextSchrift.empty() ? AnsiString("Arial")
                                                                       : h_.GlobEinst.RichtextSchrift));
            schrift = h_.GlobEinst.RichtextGroesse > 0 ? h_.GlobEinst.RichtextGroesse : 10;
            font.setPointSizeF(schrift);
            text->document()->setDefaultFont(font);
            text->setTextColor(Qt::black);
            // The long text goes below the planned field's bottom edge, unless the layout puts it
            // in the description's place; then it keeps the planned top.
            if (!formular.LangtextErsetzt) basis.moveTop(Rund((p.Unten + 1) * b));
            // Fills the base panel down to 3 above its lower edge: a top of 30 gives 80 - 3 - 30 =
            // 47. A top too far down falls back to 22.
            basis.setHeight(std::max(kFeldHoehe, kPanelMindesthoehe - 3 - basis.top()));
            // textChanged also fires when the program loads the text, so fuellen_ keeps filling
            // from counting as input. The line fields use textEdited, which answers to the user
            // alone and needs no such guard.
            connect(text, &QTextEdit::textChanged, this, [this, text] {
                if (!fuellen_) Geaendert(text);
            });
            w = text;
        } else {
            auto* edit = new TAlignEdit(&panel);
            edit->setFrame(false);
            edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(173, 237, 254); color: black; }"));
            edit->SetAlignment(p.Align == 2 ? eaRight : (p.Align == 1 ? eaCenter : eaLeft));
            QFont font(ui::ToQt(p.FontName));
            font.setPointSizeF(schrift);
            edit->setFont(font);
            // Quantity, price and discount are read as the grid's cells are
            // when the field is left (Zahleingabefehler).
            connect(edit, &QLineEdit::textEdited, this, [this, edit] { Geaendert(edit); });
            // A text cell takes what its column holds, as in the grid.
            if (const char* feld = Positionsfeld(p.Feld->Spalte)) {
                ui::FeldgrenzeSetzen(*edit, Feldbreite("Positionen", feld),
                                     p.Feld->Spalte == kSpBezeichnung ? QString::fromUtf8(kLangtextHinweis) : QString());
            }
            w = edit;
        }
        w->setObjectName(QString::fromLatin1(p.Feld->Name));
        // Brings the field's Tab, Enter and focus events to eventFilter, where moving between the
        // cells is decided.
        w->installEventFilter(this);
        if (vorher) QWidget::setTabOrder(vorher, w);
        vorher = w;
        // The unscaled rectangle and font size are kept, so each placing scales from the base and
        // rounding does not build up over repeated zooms.
        felder_.push_back({p.Feld, w, basis, schrift});
        // After the loop this names the last field of the plan, where Enter goes on to the next
        // position.
        letztesFeld_ = w->objectName();
    }
    h_.DruckFormular.PositionseditorNeuAufbauen = false;
    gebaut_ = true;
}

// The tree's root holds one child per grid row in the same order, so the row number is the child
// index. A row without a node is ignored.
void TSeiteneditor::BaumknotenWaehlen(int zeile) {
    auto* baum = h_.findChild<QTreeWidget*>(QStringLiteral("PosTW"));
    if (!baum || baum->topLevelItemCount() == 0) return;
    QTreeWidgetItem* knoten = baum->topLevelItem(0)->child(zeile);
    if (!knoten) return;
    // The tree only follows the grid here; its signals are held back so that this selection is not
    // taken for a user's choice.
    const QSignalBlocker still(baum);
    baum->setCurrentItem(knoten);
}

// Opens the panel over the grid's current row. The caller has to set that row first and pass its
// block from the position table as last drawn. The tree follows even when the layout or the row
// kind then refuses the editor.
void TSeiteneditor::PositionseditorOeffnen(int element) {
    TPositionGrid& g = h_.Dokument.Positionen;
    const int zeile = g.AktZeile();
    BaumknotenWaehlen(zeile);
    const auto* formularBox = h_.findChild<QComboBox*>(QStringLiteral("CBFormular"));
    const QString formular = formularBox ? formularBox->currentText() : QString();
    // Compares the first seven letters without regard to case, so a layout whose name merely
    // begins with Aufmass is refused as well.
    if (formular.left(7).toUpper() == QLatin1String("AUFMASS")) {
        ui::MessageDlg("Achtung ...",
                       AnsiString("In Formular \"Aufmass\" ist keine direkte Bearbeitung möglich! (F4 benutzen)"_ansi),
                       ui::mtWarning, ui::mbOK);
        return;
    }
    if (!IstEditorzeile(g.Cell(kSpPosArt, zeile))) return;
    if (!gebaut_ || h_.DruckFormular.PositionseditorNeuAufbauen) PositionseditorAufbauen();
    element_ = element;

    // Filled and placed while still hidden, so the panel does not appear with the previous row's
    // values or at its old place.
    FelderFuellen(zeile);
    PanelPlatzieren();
    Panel().show();
    Panel().raise();
    // A new row begins where its Enter order begins (the description);
    // a row with a text at the quantity, or the number by hand. The focus
    // is there before the waiting events run, so keys typed ahead land in
    // the field.
    QWidget* fokus = Feld(h_.DokKopf.ManNum == 0 ? "PEMenge" : "PEPosNr");
    if (g.Cell(kSpBezeichnung, zeile).empty() && g.Cell(kSpLangtext, zeile).empty()) {
        const std::vector<QWidget*> weg = Tabweg();
        if (!weg.empty()) fokus = weg.front();
    }
    // Its text selected, so what is typed replaces it.
    const auto betreten = [fokus] {
        if (fokus == nullptr || !fokus->isEnabled()) return;
        fokus->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(fokus)) edit->selectAll();
    };
    betreten();
    ui::TApplication::ProcessMessages();
    // The events just run can have moved the focus elsewhere; it is fetched back once.
    if (fokus && fokus->isEnabled() && !fokus->hasFocus()) betreten();
    geaendert_ = false;
}

void TSeiteneditor::FelderFuellen(int zeile) {
    const TPositionGrid& g = h_.Dokument.Positionen;
    fuellen_ = true;
    for (const TFeldWidget& f : felder_) {
        const AnsiString& zelle = g.Cell(f.Feld->Spalte, zeile);
        if (auto* text = qobject_cast<QTextEdit*>(f.Widget)) {
            // The text is loaded only if its RTF differs from the cell, so a long text that
            // already matches is not replaced under the user's cursor.
            if (ui::DocumentToRtf(*text->document()) != zelle) ui::RtfToDocument(zelle, *text->document());
            continue;
        }
        auto* edit = static_cast<QLineEdit*>(f.Widget);
        const QLatin1String name(f.Feld->Name);
        // 999 as discount stands for a row without one: the field shows "---" and is locked, and
        // FelderSchreiben leaves the cell alone.
        if (name == QLatin1String("PERabatt") && Ist999(zelle)) {
            edit->setText(QStringLiteral("---"));
            edit->setEnabled(false);
            continue;
        }
        // Money as everywhere, its thousands grouped; it reads back as typed.
        const bool geld =
            name == QLatin1String("PEEinzelpreis") || name == QLatin1String("PEPreis");
        edit->setText(ui::ToQt(geld ? rtl::ThousandsGrouped(zelle) : zelle));
        // The price is computed from the other fields by Geaendert, so it is shown but takes no
        // input and no focus.
        if (name == QLatin1String("PEPreis")) {
            edit->setEnabled(false);
        } else if (name == QLatin1String("PEPosNr")) {
            edit->setEnabled(h_.DokKopf.ManNum == 1);
        } else {
            edit->setEnabled(true);
        }
    }
    fuellen_ = false;
}

// Writes the fields back whether changed or not, the locked price and number included. The numbers
// are not checked here; callers have run FelderGeprueft before.
void TSeiteneditor::FelderSchreiben(int zeile) {
    TPositionGrid& g = h_.Dokument.Positionen;
    for (const TFeldWidget& f : felder_) {
        if (auto* text = qobject_cast<QTextEdit*>(f.Widget)) {
            g.Cell(f.Feld->Spalte, zeile) = ui::DocumentToRtf(*text->document());
            continue;
        }
        // The disabled "---" of a row without discount keeps the row's 999.
        if (!f.Widget->isEnabled() && QLatin1String(f.Feld->Name) == QLatin1String("PERabatt")) continue;
        g.Cell(f.Feld->Spalte, zeile) = ui::FromQt(static_cast<QLineEdit*>(f.Widget)->text());
    }
}

// Lays the panel over the block element_ and scales the fields with the paper. With A4 shown 1200
// pixels wide, a unit is 1200 / 2100 of a pixel and the base factor is 1.5: a block from 700 to
// 910 begins 400 pixels below the paper's top and is 120 high, and a field at base 80 moves to
// 120.
void TSeiteneditor::PanelPlatzieren() {
    const std::vector<print::PosTabelleTyp>& tabelle = h_.Renderer().PosTabelle();
    // An element outside the table, such as the -1 of a row without a block, leaves the panel
    // where it was.
    if (element_ < 0 || element_ >= static_cast<int>(tabelle.size())) return;
    report::PageView& ansicht = Ansicht();
    const QRectF papier = ansicht.PaperOnScreen();
    const report::PageSet& seiten = h_.Druckseiten;
    const double papierBreite = seiten.PageCount() > 0 ? seiten.GetPage(0).width : kA4Breite;
    const double proEinheit = papier.width() / papierBreite;
    const double f = papier.width() / kBasisBreite;
    const print::PosTabelleTyp& e = tabelle[static_cast<size_t>(element_)];
    const int64_t seitenende = h_.Renderer().Zustand().Seitenende;
    // A block that began on an earlier page starts at this page's top.
    const int64_t oben = e.Seite == ansicht.CurrentPage() ? e.Oben : 0;
    // The block reaches down to the next block on the same page, or to the page end when the next
    // one is on another page or there is none.
    int64_t unten = seitenende;
    const size_t naechstes = static_cast<size_t>(element_) + 1;
    if (naechstes < tabelle.size() && tabelle[naechstes].Seite == ansicht.CurrentPage()) {
        unten = tabelle[naechstes].Oben;
    }
    const int hoehe = std::max(kPanelMindesthoehe, Rund(static_cast<double>(unten - oben) * proEinheit));
    QFrame& panel = Panel();
    panel.setGeometry(Rund(papier.left()), Rund(papier.top() + static_cast<double>(oben) * proEinheit),
                      Rund(papier.width()), hoehe);
    for (const TFeldWidget& fw : felder_) {
        QRect r(Rund(fw.Basis.left() * f), Rund(fw.Basis.top() * f), Rund(fw.Basis.width() * f),
                Rund(fw.Basis.height() * f));
        // The long text takes the height left in the real panel, which can be much taller than the
        // base, and ends 2 pixels above its edge.
        if (qobject_cast<QTextEdit*>(fw.Widget)) r.setHeight(std::max(kFeldHoehe, hoehe - 2 - r.top()));
        fw.Widget->setGeometry(r);
        QFont font = fw.Widget->font();
        // Qt wants a point size above zero, so a strongly reduced page stops at 1.
        font.setPointSizeF(std::max(1.0, fw.Schrift * f));
        if (auto* text = qobject_cast<QTextEdit*>(fw.Widget)) {
            text->document()->setDefaultFont(font);
        } else {
            fw.Widget->setFont(font);
        }
    }
    if (auto* knopf = h_.Controls().SBPosSchliessen) {
        knopf->setGeometry(panel.width() - kKnopf, 0, kKnopf, kKnopf);
        // Raised because fields that reach into the upper right corner would otherwise cover the
        // close button.
        knopf->raise();
    }
}

// ---- While editing --------------------------------------------------------------

void TSeiteneditor::Geaendert(QWidget* feld) {
    geaendert_ = true;
    if (feld->objectName() == QLatin1String("PEPreis")) return;
    if (auto* preis = qobject_cast<QLineEdit*>(Feld("PEPreis"))) {
        preis->setText(ui::ToQt(print::EditorPreis(ui::FromQt(Text("PEMenge")), ui::FromQt(Text("PEEinzelpreis")),
                                                   ui::FromQt(Text("PERabatt")))));
    }
}

// Serves three kinds of objects: Panel14 for its size, the panel for the double click, and the
// fields for focus and keys. Returning true keeps an event from its widget.
bool TSeiteneditor::eventFilter(QObject* objekt, QEvent* ereignis) {
    if (ereignis->type() == QEvent::Resize && objekt == h_.Controls().Panel14) {
        // The event is passed on after the page has been fitted, so the panel still handles its
        // own resize.
        Panel14Resize();
        return false;
    }
    if (ereignis->type() == QEvent::MouseButtonDblClick && objekt == &Panel()) {
        PPositionDblClick();
        return true;
    }
    // A field entered otherwise than by the mouse has its text selected, so
    // what is typed replaces it (a click puts the cursor where it points).
    if (ereignis->type() == QEvent::FocusIn) {
        auto* edit = qobject_cast<QLineEdit*>(objekt);
        // The widget found under the name must be this very object, which keeps out other line
        // edits that reach the filter.
        if (edit != nullptr && Feld(edit->objectName().toLatin1().constData()) == edit &&
            static_cast<QFocusEvent*>(ereignis)->reason() != Qt::MouseFocusReason) {
            edit->selectAll();
        }
        return false;
    }
    if (ereignis->type() != QEvent::KeyPress) return false;
    auto* taste = static_cast<QKeyEvent*>(ereignis);
    // Tab is taken from the long text too, where Qt would by default insert a tab character. With
    // Ctrl or Alt held the key passes through.
    if ((taste->key() == Qt::Key_Tab || taste->key() == Qt::Key_Backtab) && Offen() &&
        !(taste->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        auto* feld = qobject_cast<QWidget*>(objekt);
        if (feld == nullptr || Feld(feld->objectName().toLatin1().constData()) != feld) return false;
        TabTaste(feld, taste->key() == Qt::Key_Backtab || (taste->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (taste->key() != Qt::Key_Return && taste->key() != Qt::Key_Enter) return false;
    if (!Offen()) return false;
    auto* feld = qobject_cast<QWidget*>(objekt);
    // Enter with Shift or Ctrl stays with the widget; Shift+Enter is thus the way to a line break
    // in the long text.
    if (!feld || (taste->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) return false;
    EnterTaste(feld, taste->modifiers());
    return true;
}

// Enter walks the fields in layout order, while Tab follows Tabweg. It also leaves the row
// unwritten between fields; NaechstePosition writes it at the end, whereas Tab writes a changed
// row at each step.
void TSeiteneditor::EnterTaste(QWidget* feld, Qt::KeyboardModifiers) {
    auto it = std::find_if(felder_.begin(), felder_.end(), [feld](const TFeldWidget& f) { return f.Widget == feld; });
    if (it == felder_.end() || !FelderGeprueft()) return;
    // The next field in tab order that takes the focus; after the last
    // field (or the last one that takes the focus: the price never does)
    // the next position.
    if (feld->objectName() != letztesFeld_) {
        for (++it; it != felder_.end(); ++it) {
            if (it->Widget->isEnabled()) {
                it->Widget->setFocus(Qt::TabFocusReason);
                if (auto* edit = qobject_cast<QLineEdit*>(it->Widget)) edit->selectAll();
                return;
            }
        }
    }
    NaechstePosition();
}

// The Tab order: first the cells in the grid's own input order, then the layout's remaining
// fields. Locked fields are left out and each field enters once. If the grid goes from description
// to quantity and the layout shows quantity, unit, description, the way is description, quantity,
// unit.
std::vector<QWidget*> TSeiteneditor::Tabweg() const {
    std::vector<QWidget*> weg;
    const auto dazu = [&weg](QWidget* w) {
        if (w != nullptr && w->isEnabled() && std::find(weg.begin(), weg.end(), w) == weg.end()) weg.push_back(w);
    };
    const TPositionGrid& g = h_.Dokument.Positionen;
    for (int spalte : h_.Positionen().Eingabeweg(g.AktZeile())) {
        // Where the long text takes the description's place, it is the
        // description's cell.
        if (spalte == kSpBezeichnung && h_.DruckFormular.LangtextErsetzt) spalte = kSpLangtext;
        for (const TFeldWidget& f : felder_) {
            if (f.Feld->Spalte == spalte) dazu(f.Widget);
        }
    }
    for (const TFeldWidget& f : felder_) dazu(f.Widget);
    return weg;
}

void TSeiteneditor::TabTaste(QWidget* feld, bool zurueck) {
    const std::vector<QWidget*> weg = Tabweg();
    const auto hier = std::find(weg.begin(), weg.end(), feld);
    // A field not on the way or a refused number keeps the focus where it is; the key is used up
    // all the same.
    if (hier == weg.end() || !FelderGeprueft()) return;
    if (zurueck) {
        if (hier == weg.begin()) {
            // The empty name asks for the last field of the previous row, so going backwards
            // continues where that row ends.
            VorigePosition(QString());
            return;
        }
        FeldBetreten((*(hier - 1))->objectName(), Qt::BacktabFocusReason);
        return;
    }
    if (hier + 1 == weg.end()) {
        // Past the row's last cell: the next position, as Enter there.
        NaechstePosition();
        return;
    }
    FeldBetreten((*(hier + 1))->objectName(), Qt::TabFocusReason);
}

// The target comes as a name and is looked up after the update. Its enabled state is tested then
// as well, because filling the row again can lock the discount.
void TSeiteneditor::FeldBetreten(const QString& name, Qt::FocusReason grund) {
    if (geaendert_) ZeileAktualisieren();
    QWidget* ziel = Feld(name.toLatin1().constData());
    if (ziel == nullptr || !ziel->isEnabled()) return;
    ziel->setFocus(grund);
    if (auto* edit = qobject_cast<QLineEdit*>(ziel)) edit->selectAll();
}

// Needs the numbers checked by the caller. Unlike PositionseditorUebernehmen it leaves the panel
// open, for a move within the row.
void TSeiteneditor::ZeileAktualisieren() {
    TPositionGrid& g = h_.Dokument.Positionen;
    const int zeile = g.AktZeile();
    if (!Offen() || !IstEditorzeile(g.Cell(kSpPosArt, zeile))) return;
    // The cell left changed the row: into the grid and computed with the
    // sums, the page drawn again behind the open editor (keeping page and
    // scroll position), and the row's computed values shown in the fields.
    // Nothing here runs waiting events, so keys typed ahead wait for the
    // next field.
    FelderSchreiben(zeile);
    geaendert_ = false;
    h_.PositionenAnzeigen(true);
    g.Changed();
    // SeiteZeichnen and not Zeichnen, which would hide the panel and give the focus to the page
    // view.
    SeiteZeichnen();
    // The drawing may have given the row another place in the position table, so the old index
    // must not be used for placing the panel.
    element_ = print::BlockDerZeile(h_.Renderer().PosTabelle(), zeile);
    BaumknotenWaehlen(zeile);
    FelderFuellen(zeile);
    PanelPlatzieren();
    Panel().raise();
}

// Goes back one row and enters the named field, or the last one on its Tab way if the name is
// empty. It stops at the first row and before a row the panel cannot edit, where NaechstePosition
// would open a subtotal's or text's dialog.
void TSeiteneditor::VorigePosition(const QString& name) {
    TPositionGrid& g = h_.Dokument.Positionen;
    const int zeile = g.AktZeile();
    if (zeile <= 0 || !IstEditorzeile(g.Cell(kSpPosArt, zeile - 1)) || !FelderGeprueft()) return;
    // Written before the current row moves, as the fields go to whatever row is current. True
    // means the grid changed, so the page is drawn again before the block lookup below.
    if (PositionseditorUebernehmen()) Zeichnen();
    g.SetCurrent(zeile - 1, g.AktSpalte());
    g.Changed();
    ZurZeileScrollen(zeile - 1);
    const int element = print::BlockDerZeile(h_.Renderer().PosTabelle(), zeile - 1);
    if (element < 0) return;
    PositionseditorOeffnen(element);
    const std::vector<QWidget*> weg = Tabweg();
    if (name.isEmpty() && !weg.empty()) {
        FeldBetreten(weg.back()->objectName(), Qt::BacktabFocusReason);
    } else if (!name.isEmpty()) {
        FeldBetreten(name, Qt::BacktabFocusReason);
    }
}

void TSeiteneditor::NaechstePosition() {
    if (!FelderGeprueft()) return;
    TPositionGrid& g = h_.Dokument.Positionen;
    const int zeile = g.AktZeile();
    if (PositionseditorUebernehmen()) Zeichnen();
    // Past the last row a new position is appended and begun, instead of looking for a next block.
    // The cursor goes to the number when numbering is by hand, otherwise to the description.
    if (zeile == g.RowCount() - 1) {
        h_.LeerePositionAnfuegen();
        g.SetCurrent(g.AktZeile(), h_.DokKopf.ManNum == 1 ? kSpPosNr : kSpBezeichnung);
        h_.PositionEinfuegen();
        PositionBerechnen(g, g.AktZeile(), h_.Positionsrechnung());
        h_.PositionenAnzeigen(true);
        g.Changed();
        h_.ZurPositionScrollen();
        return;
    }
    const int naechste = zeile + 1;
    g.SetCurrent(naechste, g.AktSpalte());
    g.Changed();
    BaumknotenWaehlen(naechste);
    ZurZeileScrollen(naechste);
    const AnsiString art = g.Cell(kSpPosArt, naechste);
    // Subtotals and free texts have no fields in the panel, so they are opened like a double click
    // in the grid, and the page is drawn again afterwards.
    if (art == kPosArtZwischensumme || art == kPosArtText) {
        h_.Positionen().PositionenDblClick();
        ErfassungAktualisieren();
        return;
    }
    const int element = print::BlockDerZeile(h_.Renderer().PosTabelle(), naechste);
    if (element >= 0) PositionseditorOeffnen(element);
}

// Closes the panel and writes its row if something was changed. True means only that the row was
// written and the page needs a new drawing; false covers a refused number, a closed panel and
// unchanged input alike. Callers that must tell a refusal apart run FelderGeprueft first.
bool TSeiteneditor::PositionseditorUebernehmen() {
    // Read before the panel is hidden, because Offen is nothing but its visibility.
    const bool offen = Offen();
    if (offen && !FelderGeprueft()) return false;
    PanelVerbergen();
    if (!offen || !geaendert_) return false;
    TPositionGrid& g = h_.Dokument.Positionen;
    // The fields belong to the row that was current at opening, so callers have to take them over
    // before they call SetCurrent.
    const int zeile = g.AktZeile();
    if (!IstEditorzeile(g.Cell(kSpPosArt, zeile))) return false;
    FelderSchreiben(zeile);
    geaendert_ = false;
    h_.PositionenAnzeigen(true);
    g.Changed();
    return true;
}

void TSeiteneditor::SBPosSchliessenClick() {
    if (PositionseditorUebernehmen()) Zeichnen();
}

void TSeiteneditor::PPositionDblClick() {
    // Checked apart because the result below would not tell a refused number from unchanged input,
    // and the dialog must not open over a refused one.
    if (!FelderGeprueft()) return;
    PositionseditorUebernehmen();
    h_.Positionen().PositionenDblClick();
    ErfassungAktualisieren();
}

// ---- The page ------------------------------------------------------------------------

void TSeiteneditor::ZurZeileScrollen(int zeile) {
    // Taken from the table of the latest drawing; a row with no block there leaves page and scroll
    // position as they are.
    const int element = print::BlockDerZeile(h_.Renderer().PosTabelle(), zeile);
    if (element < 0) return;
    const print::PosTabelleTyp& e = h_.Renderer().PosTabelle()[static_cast<size_t>(element)];
    report::PageView& ansicht = Ansicht();
    ansicht.SetCurrentPage(e.Seite);
    QScrollBar& leiste = *ansicht.verticalScrollBar();
    const int client = ansicht.viewport()->height();
    // The scroll range plus the visible height gives the full height of the view's contents: a
    // maximum of 600 with 400 visible makes 1000. ScrollZuBlock sets the block's top against it.
    const int wert = print::ScrollZuBlock(e.Oben, leiste.maximum() + client, client,
                                          h_.Druckseiten.PrintableRect().bottom);
    ansicht.SetScrollPosition(QPoint(ansicht.ScrollPosition().x(), wert));
}

void TSeiteneditor::ZurZeile(int zeile) {
    if (!h_.Bearbeitung || !VorschauSichtbar()) return;
    // Drawn first, since the block lookups below need a position table that matches the grid.
    Zeichnen();
    BaumknotenWaehlen(zeile);
    ZurZeileScrollen(zeile);
    // A locked document, or one whose positions are edited in the dialog, is only scrolled to the
    // row.
    if (Gesperrt() || h_.PositionsdialogDirekt) return;
    const int element = print::BlockDerZeile(h_.Renderer().PosTabelle(), zeile);
    if (element >= 0) PositionseditorOeffnen(element);
}

void TSeiteneditor::PrintPreviewMouseDown(const QPointF& papier, Qt::MouseButton knopf) {
    // Kept for every press, whatever the button and before the conditions for the popup menu are
    // tested.
    klick_ = papier;
    if (knopf != Qt::RightButton || !h_.Bearbeitung || Gesperrt()) return;
    if (h_.DokArtRecht(h_.DokKopf.DokArt) != 'J') return;
    if (h_.PosPopup) h_.PosPopup->popup(QCursor::pos());
}

// After a click on the paper the focus returns to the open editor, to the quantity or, if the
// layout has none, to the number. This holds for automatic numbering only.
void TSeiteneditor::PrintPreviewMouseUp() {
    if (!Offen() || h_.DokKopf.ManNum != 0) return;
    QWidget* fokus = Feld("PEMenge");
    if (!fokus) fokus = Feld("PEPosNr");
    if (fokus) fokus->setFocus();
}

void TSeiteneditor::PrintPreviewDblClick(const QPointF& papier) {
    if (!h_.Bearbeitung || Gesperrt() || !FelderGeprueft()) return;
    // Pending input goes into its row before the hit is looked up, and a changed row is drawn
    // again, so the table searched below fits the grid.
    if (Offen() && PositionseditorUebernehmen()) Zeichnen();
    const std::vector<print::PosTabelleTyp>& tabelle = h_.Renderer().PosTabelle();
    report::PageView& ansicht = Ansicht();
    const int element = print::BlockSuchen(tabelle, ansicht.CurrentPage(), std::llround(papier.y()),
                                           h_.Renderer().Zustand().Seitenende);
    if (element < 0) return;
    const QPoint scroll = ansicht.ScrollPosition();
    TPositionGrid& g = h_.Dokument.Positionen;
    const int n = g.RowCount();
    // Row and count are copied before a dialog runs, because editing can draw again and change the
    // table. Besides the rows 0 to n-1 the table uses marks: -2 for the header data, -1 for the
    // opening text, and n to n+2 for the blocks after the rows. With five rows, 5 leads to the
    // prices and 7 to the closing text.
    const int zeile = tabelle[static_cast<size_t>(element)].Zeile;
    if (zeile == -2) {
        h_.KopfdatenBearbeiten();
    } else if (zeile == -1) {
        h_.BVortextClick();
    } else if (zeile == n) {
        ShowRegisteredForm("TFPreiseaendern");
    } else if (zeile == n + 1) {
        // The block n+1 is the payment terms if the table has a "ZBs" area, and the closing text
        // otherwise.
        const bool zahlungsbedingungen = std::any_of(tabelle.begin(), tabelle.end(),
                                                     [](const print::PosTabelleTyp& e) { return e.Bereich == "ZBs"; });
        if (zahlungsbedingungen) {
            h_.KopfdatenClick();
        } else {
            h_.BEndtextClick();
        }
    } else if (zeile == n + 2) {
        h_.BEndtextClick();
    } else if (zeile >= 0 && zeile < n) {
        g.SetCurrent(zeile, g.AktSpalte());
        const AnsiString art = g.Cell(kSpPosArt, zeile);
        if (art == kPosArtZwischensumme || art == kPosArtText) {
            h_.Positionen().PositionenDblClick();
        } else if (h_.PositionsdialogDirekt) {
            PPositionDblClick();
            return;
        } else {
            PositionseditorOeffnen(element);
            // Returns early because the common ending below draws the page again and would hide
            // the panel just opened.
            return;
        }
    } else {
        return;
    }
    h_.PositionenAnzeigen(true);
    g.Changed();
    ErfassungAktualisieren();
    ansicht.SetScrollPosition(scroll);
}

void TSeiteneditor::PosTWClick(int knoten) {
    TPositionGrid& g = h_.Dokument.Positionen;
    // Node 0 is the tree's root, so node 1 is grid row 0.
    const int zeile = knoten - 1;
    if (!h_.Bearbeitung || zeile < 0 || zeile >= g.RowCount() || !FelderGeprueft()) return;
    if (Offen() && PositionseditorUebernehmen()) Zeichnen();
    g.SetCurrent(zeile, g.AktSpalte());
    g.Changed();
    ZurZeileScrollen(zeile);
    // A locked document still follows the click with row and page; only the editing is left out.
    if (Gesperrt()) return;
    if (h_.PositionsdialogDirekt) {
        PPositionDblClick();
        return;
    }
    const int element = print::BlockDerZeile(h_.Renderer().PosTabelle(), zeile);
    if (element >= 0) PositionseditorOeffnen(element);
}

void TSeiteneditor::PageNavigatorChange(int tab) {
    // beschaeftigt_ turns away calls that arrive during a drawing, and a refused number keeps the
    // page and the open editor.
    if (!h_.Bearbeitung || beschaeftigt_ || !FelderGeprueft()) return;
    beschaeftigt_ = true;
    report::PageView& ansicht = Ansicht();
    ansicht.SetScrollPosition(QPoint(ansicht.ScrollPosition().x(), 0));
    if (Offen() && PositionseditorUebernehmen()) {
        PanelVerbergen();
        h_.DokumentZeichnen();
        ++Zeichnungen;
    }
    // Tabs count from 0 and pages from 1, so the third tab, index 2, shows page 3.
    ansicht.SetCurrentPage(tab + 1);
    beschaeftigt_ = false;
}

void TSeiteneditor::CBFormular1Change() {
    if (!h_.Bearbeitung) return;
    auto* box1 = h_.findChild<QComboBox*>(QStringLiteral("CBFormular1"));
    auto* box = h_.findChild<QComboBox*>(QStringLiteral("CBFormular"));
    if (!FelderGeprueft()) {
        // The layout in use stays, and so does its name in the box.
        if (box1 && box) box1->setCurrentText(box->currentText());
        return;
    }
    // Taken over before the new layout is loaded, while the fields and the layout they were built
    // from still belong together.
    if (Offen()) PositionseditorUebernehmen();
    if (!box1) return;
    if (box) box->setCurrentText(box1->currentText());
    print::FormularLaden(h_.DBPfad, h_.DokKopf.DokArt, ui::FromQt(box1->currentText()), "", h_.DruckFormular);
    if (!VorschauSichtbar()) return;
    PanelVerbergen();
    // repaint works at once without waiting for the event loop, so the panel is gone from the
    // screen before the page is drawn.
    h_.repaint();
    h_.DokumentZeichnen();
    ++Zeichnungen;
}

void TSeiteneditor::Panel14Resize() {
    // Zooming and drawing can change sizes themselves, for instance through a scroll bar; such a
    // resize comes back here and is dropped by beschaeftigt_.
    if (!h_.Bearbeitung || !VorschauSichtbar() || beschaeftigt_) return;
    beschaeftigt_ = true;
    report::PageView& ansicht = Ansicht();
    const int seite = ansicht.CurrentPage();
    ansicht.ZoomToWidth();
    // A number that its row would not take as typed keeps the editor open
    // over the row drawn again; the message comes when the field is left.
    const bool halten = Offen() && Abgelehnt(nullptr) != nullptr;
    if (!halten) {
        if (Offen()) PositionseditorUebernehmen();
        PanelVerbergen();
    }
    h_.DokumentZeichnen();
    ++Zeichnungen;
    ansicht.SetCurrentPage(seite);
    // The rows did not change, so element_ still points to the same block; only the scale is new
    // and the panel is fitted to it.
    if (halten) PanelPlatzieren();
    beschaeftigt_ = false;
}

// ---- Set-up -----------------------------------------------------------------------------

TSeiteneditor& Seiteneditor(TFormHaupt& haupt) {
    // Valid once SeiteneditorAnmelden has run for this form; the editor found is dereferenced
    // without a test.
    return *haupt.findChild<TSeiteneditor*>(QStringLiteral("Seiteneditor"), Qt::FindDirectChildrenOnly);
}

// Creates the editor, which the main form owns as its child, and connects the page view, tree,
// tabs and boxes to it. Meant to run once per form: a second call would add another editor of the
// same name and double every connection.
void SeiteneditorAnmelden(TFormHaupt& haupt) {
    auto* editor = new TSeiteneditor(haupt);
    Ui::TFormHaupt& c = haupt.Controls();
    auto* ansicht = haupt.findChild<report::PageView*>(QStringLiteral("PrintPreview"));
    // The panel floats over the page: placed by hand on the viewport.
    QFrame* panel = c.PPosition;
    // With its layout gone the panel's contents stay where PanelPlatzieren puts them.
    delete panel->layout();
    // As a child of the viewport the panel uses the viewport's coordinates, the ones
    // PanelPlatzieren takes from PaperOnScreen.
    panel->setParent(ansicht->viewport());
    panel->setFrameShape(QFrame::NoFrame);
    // Filled, so the printed block underneath does not show between the fields.
    panel->setAutoFillBackground(true);
    panel->hide();
    QObject::connect(c.SBPosSchliessen, &QToolButton::clicked, editor, [editor] { editor->SBPosSchliessenClick(); });
    panel->installEventFilter(editor);
    c.Panel14->installEventFilter(editor);

    QObject::connect(ansicht, &report::PageView::PaperPressed, editor,
                     [editor](const QPointF& p, Qt::MouseButton b) { editor->PrintPreviewMouseDown(p, b); });
    QObject::connect(ansicht, &report::PageView::PaperReleased, editor,
                     [editor](const QPointF&, Qt::MouseButton) { editor->PrintPreviewMouseUp(); });
    QObject::connect(ansicht, &report::PageView::PaperDoubleClicked, editor,
                     [editor](const QPointF& p, Qt::MouseButton b) {
                         if (b == Qt::LeftButton) editor->PrintPreviewDblClick(p);
                     });
    if (auto* baum = haupt.findChild<QTreeWidget*>(QStringLiteral("PosTW"))) {
        QObject::connect(baum, &QTreeWidget::itemClicked, editor, [editor, baum](QTreeWidgetItem* item, int) {
            // The absolute index: the root 0, its children 1..n.
            const QTreeWidgetItem* wurzel = baum->topLevelItem(0);
            const int knoten = item == wurzel ? 0 : (item->parent() == wurzel ? wurzel->indexOfChild(item) + 1 : -1);
            // The root and nodes deeper than a row, which get -1, open nothing.
            if (knoten > 0) editor->PosTWClick(knoten);
        });
    }
    if (auto* tabs = haupt.findChild<QTabBar*>(QStringLiteral("PageNavigator"))) {
        // tabBarClicked answers to the mouse and not to a tab set by the program, so a page change
        // made in code does not come back. Its index is -1 beside the tabs.
        QObject::connect(tabs, &QTabBar::tabBarClicked, editor, [editor](int tab) {
            if (tab >= 0) editor->PageNavigatorChange(tab);
        });
    }
    if (auto* box1 = haupt.findChild<QComboBox*>(QStringLiteral("CBFormular1"))) {
        // activated is sent for a user's choice only, so the handler can put the old name back
        // into the box without calling itself.
        QObject::connect(box1, &QComboBox::activated, editor, [editor] { editor->CBFormular1Change(); });
    }
    // The twin check boxes follow each other; the page follows them.
    const auto zwilling = [&haupt, editor](const char* von, const char* nach) {
        auto* a = haupt.findChild<QCheckBox*>(QString::fromLatin1(von));
        auto* b = haupt.findChild<QCheckBox*>(QString::fromLatin1(nach));
        if (!a || !b) return;
        // clicked is not sent by setChecked, so twins do not answer each other endlessly; the
        // blocker also keeps back the twin's toggled signal. A pair with a missing box is left
        // unconnected.
        QObject::connect(a, &QCheckBox::clicked, editor, [editor, b](bool an) {
            const QSignalBlocker still(b);
            b->setChecked(an);
            editor->ErfassungAktualisieren();
        });
    };
    zwilling("CBLangText", "CBLangText1");
    zwilling("CBLangText1", "CBLangText");
    zwilling("CBNullMenge", "CBNullMenge1");

    // The position view reaches the editor through these hooks. They hold a plain pointer, which
    // stays valid because the editor is the main form's child. PositionsbaumFuellen draws the page
    // again and does not touch the tree.
    haupt.Positionsansicht.EditorUebernehmen = [editor] { return editor->PositionseditorUebernehmen(); };
    haupt.Positionsansicht.FelderPruefen = [editor] { return editor->FelderGeprueft(); };
    haupt.Positionsansicht.PositionsbaumFuellen = [editor] { editor->ErfassungAktualisieren(); };
    haupt.Positionsansicht.ZurZeile = [editor](int zeile) { editor->ZurZeile(zeile); };
    haupt.Positionsansicht.EditorEntfernen = [editor] { editor->PositionseditorEntfernen(); };
}

}  // namespace shell
