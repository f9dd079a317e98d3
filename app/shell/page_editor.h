#pragma once
// Editing the document on the preview page: a double click on a block opens
// what belongs to it (header, opening text, a position, a subtotal, a free
// text, the sum block, the payment terms, the closing text); an article,
// optional or alternative row opens the in-place editor, a panel of edit
// fields over the row on the page, one per column the layout prints.
// Enter walks through the fields and on to the next position; Tab and
// Shift+Tab walk the row's cells in the grid's Enter order (then the
// layout's other fields) and on to the next or back to the previous
// position, and a changed cell left that way brings the row, the sums and
// the page up to date; every change renders the pages again keeping page
// and scroll position.
//
// The panel ("PPosition") is a child of the page view's viewport. Its
// fields are laid out for a page 800 pixels wide and scaled to the page's
// width on the screen at each opening (geometry and font sizes).

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <vector>

#include "app/print/page_editor.h"

class QFrame;
class QLineEdit;
class QTextEdit;
class QTreeWidgetItem;
class QWidget;

namespace report {
class PageView;
}

namespace shell {

class TFormHaupt;

class TSeiteneditor : public QObject {
    Q_OBJECT
public:
    explicit TSeiteneditor(TFormHaupt& haupt);
    ~TSeiteneditor() override;

    // ---- The page --------------------------------------------------------------
    void PrintPreviewDblClick(const QPointF& papier);
    void PrintPreviewMouseDown(const QPointF& papier, Qt::MouseButton knopf);
    void PrintPreviewMouseUp();
    // The position tree: node index k (the root 0) is grid row k - 1.
    void PosTWClick(int knoten);
    void PageNavigatorChange(int tab);
    void CBFormular1Change();
    void Panel14Resize();

    // ---- The editor --------------------------------------------------------------
    void PositionseditorAufbauen();
    void PositionseditorEntfernen();
    // Shows the editor over element of the position table for the grid's
    // current row.
    void PositionseditorOeffnen(int element);
    // The fields into the grid row; true when something was taken over. The
    // panel is hidden, unless a number field holds what its row would not
    // take as typed: then it stays open, that field focused, after the
    // message (FelderGeprueft), and nothing is taken over.
    bool PositionseditorUebernehmen();
    // Whether every number field typed into (quantity, unit price,
    // discount) is taken by the row as typed (Zahleingabefehler); false,
    // after the message, with the first that is not focused and selected.
    // true while the editor is closed.
    bool FelderGeprueft();
    void SBPosSchliessenClick();
    void PPositionDblClick();

    // Renders again keeping page and scroll position and refills the tree,
    // only while a document is edited on the shown page view.
    void ErfassungAktualisieren();
    // Scrolls the page view to the row's block (its page and height).
    void ZurZeileScrollen(int zeile);
    // Render, tree, scroll and open the editor on the row.
    void ZurZeile(int zeile);

    bool Offen() const;
    bool Geaendert() const { return geaendert_; }
    // The field of that name; null when the layout gives none.
    QWidget* Feld(const char* name) const;
    // How often the editor rendered the pages (tests).
    int Zeichnungen = 0;

protected:
    bool eventFilter(QObject* objekt, QEvent* ereignis) override;

private:
    struct TFeldWidget {
        const print::TEditorFeld* Feld;
        QWidget* Widget;
        // Geometry and font size for a page 800 pixels wide.
        QRect Basis;
        double Schrift;
    };

    report::PageView& Ansicht() const;
    QFrame& Panel() const;
    bool Gesperrt() const;
    bool VorschauSichtbar() const;
    // The first number field typed into that its row would not take as
    // typed, with the message; null when there is none.
    QLineEdit* Abgelehnt(rtl::AnsiString* meldung) const;
    // Hides the panel; a focus inside it goes to the page view, where the
    // page's keys (F3, F4, Esc) work.
    void PanelVerbergen();
    // Hides the entry panel and renders again.
    void Zeichnen();
    // Renders again, restoring page and scroll position.
    void SeiteZeichnen();
    void Geaendert(QWidget* feld);
    void EnterTaste(QWidget* feld, Qt::KeyboardModifiers modifiers);
    // The fields Tab visits on the current row: the grid's Enter order of
    // its cells, then the layout's other fields; only enabled ones.
    std::vector<QWidget*> Tabweg() const;
    void TabTaste(QWidget* feld, bool zurueck);
    // The field of that name gets the focus; a changed row is brought up to
    // date first (ZeileAktualisieren).
    void FeldBetreten(const QString& name, Qt::FocusReason grund);
    // The fields into the grid row, the row and the sums computed, the
    // page drawn again; the editor stays open over the row.
    void ZeileAktualisieren();
    // The grid row's cells into the fields, and back.
    void FelderFuellen(int zeile);
    void FelderSchreiben(int zeile);
    // The field of that name on the row before (its last field when empty).
    void VorigePosition(const QString& name);
    void NaechstePosition();
    void PanelPlatzieren();
    void BaumknotenWaehlen(int zeile);
    QString Text(const char* name) const;

    TFormHaupt& h_;
    std::vector<TFeldWidget> felder_;
    bool gebaut_ = false;
    bool geaendert_ = false;
    bool fuellen_ = false;
    bool beschaeftigt_ = false;
    QString letztesFeld_;
    int element_ = -1;
    QPointF klick_;
};

// The page editor of the main form (made by SeiteneditorAnmelden).
TSeiteneditor& Seiteneditor(TFormHaupt& haupt);
// Makes the page editor, connects the page view, the tree, the tabs, the
// layout box and the check boxes, and sets the editor's page-view hooks.
void SeiteneditorAnmelden(TFormHaupt& haupt);

}  // namespace shell
