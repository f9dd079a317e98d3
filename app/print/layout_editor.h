#pragma once
// The layout editor: one area of the layout at a time on a page-sized
// surface with a millimetre grid. Objects are added, selected by mouse and
// arrow keys, moved by dragging or Ctrl+arrows (1 mm), sized by
// Shift+arrows, edited in their property dialog, reordered, copied and
// inserted through an internal clipboard; the layout is opened (".frmx" or
// an older ".frm"), saved, and one area copied into another layout file.
// Files are read and written by the layout reader, writer, import and area
// replacement only.
//
// The surface maps the page (2100 x 2970 tenths of a millimetre, or
// 2970 x 2100 in landscape) onto its pixels, anisotropically; y grows
// downwards from the top of the current area.

#include <QDialog>
#include <QImage>
#include <QPoint>

#include <map>
#include <memory>
#include <vector>

#include "app/print/layout_dialog_support.h"
#include "app/print/layout_model.h"

namespace Ui {
class TFFormulareditor;
}

class QAbstractButton;

namespace print {

class TFFormular_Textfeld;
class TFFormular_Rechteck;
class TFFormular_Bild;
class TFFormular_Richtext;
class TFFormulareditor_Hoehe;
class TFLangtextInfo;

// "Formulareditor V 5.400"
inline constexpr std::string_view kEditorVersion = "5.400";
inline constexpr std::string_view kEditorDatum = "16.01.2022";

class TFFormulareditor : public QDialog {
    Q_OBJECT
public:
    TFFormulareditor(QWidget* parent, TEditorUmgebung umgebung);
    ~TFFormulareditor() override;

    Ui::TFFormulareditor& Controls() { return *ui; }
    QWidget& Seite() { return *seite_; }

    // The dialogs, made with the editor and living as long.
    TFFormular_Textfeld& Textfeld() { return *textfeld_; }
    TFFormular_Rechteck& Rechteck() { return *rechteck_; }
    TFFormular_Bild& Bild() { return *bild_; }
    TFFormular_Richtext& Richtext() { return *richtext_; }
    TFFormulareditor_Hoehe& HoehenDialog() { return *hoehe_; }
    TFLangtextInfo& LangtextInfo() { return *langtext_; }

    // ---- State ----------------------------------------------------------------
    TFormularModell Modell;
    AnsiString AktuellerBereich;
    // The working copy of the current area, in layout order, with one
    // selection flag each.
    std::vector<TFormularObjekt> Bereichsobjekte;
    std::vector<bool> Markiert;
    // Index into Bereichsobjekte; -1 for none.
    int AktuellesObjekt = -1;
    int32_t Bereichshoehe = 2970;
    int Zoom = 100;
    bool Querformat = false;
    int32_t SeitenBreite = 2100;
    int32_t SeitenHoehe = 2970;
    // Layout units per surface pixel, recomputed at every redraw.
    double EinheitenProPixelX = 1;
    double EinheitenProPixelY = 1;
    // The working copy holds changes not yet stored into the layout.
    bool Geaendert = false;
    // The layout holds changes not yet saved: set with every Geaendert,
    // cleared by opening and saving; closing asks while it is set.
    bool LayoutGeaendert = false;
    bool Ziehen = false;
    QPoint LetzterPunkt;
    bool DialogGeschlossen = false;
    // The internal clipboard, kept across areas until the next show.
    std::vector<TFormularObjekt> Zwischenablage;

    // ---- Operations -----------------------------------------------------------
    void FormularLeeren();
    void BereichLaden();
    // Stores the working copy into the layout; false (with a message) when
    // the layout would hold more than 511 objects.
    bool BereichSpeichern();
    void NeuesObjekt(int32_t typ, const AnsiString& bilddatei = {});
    void BereichObjektLoeschen(int n);
    // Only object n selected (and current); -1 clears the selection.
    void NurMarkieren(int n);
    void SeiteZeichnen();
    bool IstTextBereich() const;
    int AnzahlMarkiert() const;
    // The index of the one selected object; -1 unless exactly one is.
    int EinzigMarkiert() const;
    // The height slot of an area of the layout's general block.
    static int32_t* HoehenSlot(TFormularAllgemein& allgemein, std::string_view bereich);

    // ---- Handlers -------------------------------------------------------------
    void FormShow();
    // Asks to save while changes are unsaved; false keeps the editor open.
    bool FormClose();
    void SB0Click(int bereich);
    void SBNeuerTextClick();
    void SBNeueElipseClick();
    void SBNeuesRechteckClick();
    void SBNeuerRichtextClick();
    void SBNeuesBildClick();
    void SBPlusClick();
    void SBMinusClick();
    void CBHochformatClick();
    void SpeedButton5Click();
    void SBBearbClick();
    void SeiteMouseDown(const QPoint& punkt);
    void SeiteMouseMove(const QPoint& punkt);
    void SeiteMouseUp(const QPoint& punkt, Qt::KeyboardModifiers modifiers);
    void SeiteDblClick();
    // A key the form sees first; true when it was the editor's.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void SBKopie1Click();
    void SBInsertClick();
    void SBnachOben1Click();
    void SBnachObenClick();
    void SBnachUntenClick();
    void SBnachUnten1Click();
    void SBNextClick();
    void SBBackClick();
    void SBOeffnenClick();
    // true when the layout was written.
    bool SBSpeichernClick();
    void SBKopierenClick();

    // Draws the surface (the page in layout units) onto a painter already
    // scaled to them.
    void SeiteMalen(class QPainter& painter);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AenderungMerken();
    void KopfzeileSetzen();
    void NachOeffnen();
    void ObjektBearbeiten(int n);
    void Tauschen(int n, int m);
    int AnzahlAusserhalb() const;
    QAbstractButton* Bereichsknopf(int i) const;
    int BereichIndex() const;
    std::shared_ptr<const QImage> BildLaden(const AnsiString& imagePath);
    AnsiString Ordner() const;

    std::unique_ptr<Ui::TFFormulareditor> ui;
    TEditorUmgebung umgebung_;
    QWidget* seite_ = nullptr;
    std::unique_ptr<TFFormular_Textfeld> textfeld_;
    std::unique_ptr<TFFormular_Rechteck> rechteck_;
    std::unique_ptr<TFFormular_Bild> bild_;
    std::unique_ptr<TFFormular_Richtext> richtext_;
    std::unique_ptr<TFFormulareditor_Hoehe> hoehe_;
    std::unique_ptr<TFLangtextInfo> langtext_;
    bool zeichnenUnterdrueckt_ = true;
    int basisBreite_ = 0;
    // Pictures read for drawing, by ImagePath, until the next show or open.
    std::map<AnsiString, std::shared_ptr<const QImage>> bilder_;
};

}  // namespace print
