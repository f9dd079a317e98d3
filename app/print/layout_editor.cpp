/*
 * Lets the user edit a print layout one area at a time. Modell holds the whole layout, while
 * Bereichsobjekte is a working copy of the current area's objects that BereichLaden fills and
 * BereichSpeichern writes back, so the copy must be stored before the area changes or the file is
 * written. Markiert runs parallel to that copy. Handlers change the copy or the marks and call
 * SeiteZeichnen, which computes page size and scale and schedules the painting done by SeiteMalen.
 * Geaendert and LayoutGeaendert decide what has to be stored and whether closing asks to save.
 */
#include "app/print/layout_editor.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "app/print/area_replacement.h"
#include "app/print/document_renderer.h"
#include "app/print/frm_import.h"
#include "app/print/layout_file.h"
#include "app/print/layout_height_dialog.h"
#include "app/print/layout_longtext_dialog.h"
#include "app/print/layout_picture_dialog.h"
#include "app/print/layout_reader.h"
#include "app/print/layout_rectangle_dialog.h"
#include "app/print/layout_richtext_dialog.h"
#include "app/print/layout_text_dialog.h"
#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFFormulareditor.h"

namespace print {

namespace {

constexpr double kSeitenVerhaeltnis = 1.4142857;  // 2970 / 2100
constexpr int kZoomMin = 10;
const char* const kMeldungCaption = "Meldung ...";
const QString kFrmxFilter = QStringLiteral("Formular-XML(*.FRMX) (*.frmx)");

// Colours of the grid and the outlines (0x00BBGGRR).
constexpr int32_t kRaster = 16772075;
constexpr int32_t kRaster10 = 16753571;
constexpr int32_t kLineal = 16711680;
constexpr int32_t kGrau = 8421504;
constexpr int32_t kRot = 255;

// The page painter is scaled from layout units to pixels. A cosmetic pen ignores that scale, so
// grid and outlines stay one pixel thin at any zoom.
QPen Stift(int32_t bgr) {
    QPen pen(AlsQColor(bgr));
    pen.setCosmetic(true);
    pen.setWidth(0);
    return pen;
}

// The drawing surface: paints the page in layout units and hands the mouse
// to the editor.
class TSeite : public QWidget {
public:
    TSeite(TFFormulareditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
        setObjectName(QStringLiteral("Seite"));
        // Without tracking, Qt reports moves only while a button is down, and the coordinate
        // labels would stand still otherwise.
        setMouseTracking(true);
        // Qt need not clear the background, since SeiteMalen first fills the whole page with
        // white.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (width() <= 0 || height() <= 0) return;
        QPainter p(this);
        // From here on one painter unit is one layout unit: a surface 1050 pixels wide showing
        // 2100 units gets the factor 0.5.
        p.scale(static_cast<double>(width()) / editor_.SeitenBreite,
                static_cast<double>(height()) / editor_.SeitenHoehe);
        editor_.SeiteMalen(p);
    }
    void mousePressEvent(QMouseEvent* e) override { editor_.SeiteMouseDown(e->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* e) override { editor_.SeiteMouseMove(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        editor_.SeiteMouseUp(e->position().toPoint(), e->modifiers());
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { editor_.SeiteDblClick(); }

private:
    TFFormulareditor& editor_;
};

// Hit test for a click, with the edges excluded: X 100 and Width 300 match from just above 100 to
// just below 400, and an object without width or height is not hit. The sums are formed as double
// so that large coordinates cannot overflow.
bool Innen(const TFormularObjekt& o, double x, double y) {
    return o.X < x && x < static_cast<double>(o.X) + o.Width && o.Y < y && y < static_cast<double>(o.Y) + o.Height;
}

// The same test with the edges included, as the double click uses it. The sums are formed with 64
// bits against overflow.
bool MitRand(const TFormularObjekt& o, int64_t x, int64_t y) {
    return o.X <= x && x <= int64_t{o.X} + o.Width && o.Y <= y && y <= int64_t{o.Y} + o.Height;
}

// div 10 truncating towards zero, then a millimetre on or off.
int32_t Schritt(int32_t wert, int richtung) { return (wert / 10) * 10 + richtung * 10; }

QRect ObjektRechteck(const TFormularObjekt& o) { return QRect(o.X, o.Y, o.Width, o.Height); }

QFont ObjektSchrift(const TFormularObjekt& o) {
    QFont f(ui::ToQt(o.FontName));
    // Points become tenths of a millimetre, the painter's unit here: size 10 gives 10 * 0.3527778
    // * 10 = 35.28, so 35. The lower bound of 1 is needed because Qt accepts only pixel sizes
    // above zero.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(std::clamp(o.FontSize, 0, 1000) * 0.3527778 * 10))));
    f.setBold(o.FontStyle & fsBold);
    f.setItalic(o.FontStyle & fsItalic);
    f.setUnderline(o.FontStyle & fsUnderline);
    f.setStrikeOut(o.FontStyle & fsStrikeOut);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void TextMalen(QPainter& p, const TFormularObjekt& o) {
    p.setFont(ObjektSchrift(o));
    p.setPen(AlsQColor(o.LinienFarbe));
    // Any alignment other than centre or right is drawn left. No wrap flag is given, so only line
    // breaks in the text itself start a new line.
    const Qt::Alignment a = o.Align == taMitte ? Qt::AlignHCenter : o.Align == taRechts ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(ObjektRechteck(o), static_cast<int>(a | Qt::AlignTop), ui::ToQt(o.Text));
}

void Umrandung(QPainter& p, const TFormularObjekt& o, int32_t farbe) {
    p.setPen(Stift(farbe));
    // A brush left over from a shape drawn before would otherwise fill the rectangle and cover the
    // object.
    p.setBrush(Qt::NoBrush);
    p.drawRect(ObjektRechteck(o));
}

}  // namespace

TFFormulareditor::TFFormulareditor(QWidget* parent, TEditorUmgebung umgebung)
    : QDialog(parent), ui(std::make_unique<Ui::TFFormulareditor>()), umgebung_(std::move(umgebung)) {
    ui->setupUi(this);
    // The property dialogs derive from TEigenschaftsDialog, which keeps a reference to the
    // environment. They must therefore get the member umgebung_, because the parameter has been
    // moved from and ends with the constructor. The unique_ptr members are destroyed before the
    // QDialog base deletes its children, so having this as parent causes no second delete.
    textfeld_ = std::make_unique<TFFormular_Textfeld>(this, umgebung_);
    rechteck_ = std::make_unique<TFFormular_Rechteck>(this, umgebung_);
    bild_ = std::make_unique<TFFormular_Bild>(this, umgebung_);
    richtext_ = std::make_unique<TFFormular_Richtext>(this, umgebung_);
    hoehe_ = std::make_unique<TFFormulareditor_Hoehe>(this);
    langtext_ = std::make_unique<TFLangtextInfo>(this);

    // The surface stands 10 pixels in from the scroll box's left and top.
    auto* traeger = new QWidget;
    traeger->setObjectName(QStringLiteral("Traeger"));
    // seite_ belongs to traeger, and setWidget below hands traeger to the scroll box, so neither
    // is deleted by hand.
    seite_ = new TSeite(*this, traeger);
    seite_->move(10, 10);
    ui->ScrollBox1->setWidget(traeger);
    ui->ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* bereiche = new QButtonGroup(this);
    bereiche->setExclusive(true);
    for (int i = 0; i < kBereichAnzahl; ++i) {
        // The form must contain a button SB0, SB1 and so on for each index of kBereiche, since the
        // pointer is used unchecked.
        QAbstractButton* b = Bereichsknopf(i);
        bereiche->addButton(b, i);
        connect(b, &QAbstractButton::clicked, this, [this, i] { SB0Click(i); });
    }
    const auto knopf = [this](QAbstractButton* b, void (TFFormulareditor::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    knopf(ui->SBOeffnen, &TFFormulareditor::SBOeffnenClick);
    // Connected separately because this handler returns bool and so does not fit the void member
    // pointer that knopf takes.
    connect(ui->SBSpeichern, &QAbstractButton::clicked, this, [this] { SBSpeichernClick(); });
    knopf(ui->SBKopieren, &TFFormulareditor::SBKopierenClick);
    knopf(ui->SBNeuerText, &TFFormulareditor::SBNeuerTextClick);
    knopf(ui->SBNeuerRichtext, &TFFormulareditor::SBNeuerRichtextClick);
    knopf(ui->SBNeuesBild, &TFFormulareditor::SBNeuesBildClick);
    knopf(ui->SBNeuesRechteck, &TFFormulareditor::SBNeuesRechteckClick);
    knopf(ui->SBNeueElipse, &TFFormulareditor::SBNeueElipseClick);
    knopf(ui->SBPlus, &TFFormulareditor::SBPlusClick);
    knopf(ui->SBMinus, &TFFormulareditor::SBMinusClick);
    knopf(ui->CBHochformat, &TFFormulareditor::CBHochformatClick);
    knopf(ui->SpeedButton5, &TFFormulareditor::SpeedButton5Click);
    knopf(ui->SBBearb, &TFFormulareditor::SBBearbClick);
    knopf(ui->SBKopie1, &TFFormulareditor::SBKopie1Click);
    knopf(ui->SBInsert, &TFFormulareditor::SBInsertClick);
    knopf(ui->SBnachOben1, &TFFormulareditor::SBnachOben1Click);
    knopf(ui->SBnachOben, &TFFormulareditor::SBnachObenClick);
    knopf(ui->SBnachUnten, &TFFormulareditor::SBnachUntenClick);
    knopf(ui->SBnachUnten1, &TFFormulareditor::SBnachUnten1Click);
    knopf(ui->SBNext, &TFFormulareditor::SBNextClick);
    knopf(ui->SBBack, &TFFormulareditor::SBBackClick);

    // The form sees the keys before the focused edit and the scroll box.
    for (QObject* o : std::initializer_list<QObject*>{this, ui->Edit1, ui->ScrollBox1, seite_}) {
        // The filter on ScrollBox1 also catches its resize events, on which the page is laid out
        // again.
        o->installEventFilter(this);
    }
    setWindowState(Qt::WindowMaximized);
    // This leaves redrawing on resize suppressed until FormShow has run.
    FormularLeeren();
}

TFFormulareditor::~TFFormulareditor() = default;

QAbstractButton* TFFormulareditor::Bereichsknopf(int i) const {
    return findChild<QAbstractButton*>(QStringLiteral("SB%1").arg(i));
}

int TFFormulareditor::BereichIndex() const {
    for (int i = 0; i < kBereichAnzahl; ++i) {
        if (kBereiche[static_cast<size_t>(i)] == AktuellerBereich) return i;
    }
    // A name that matches no area falls back to the first one.
    return 0;
}

AnsiString TFFormulareditor::Ordner() const {
    return umgebung_.Mandantenordner ? umgebung_.Mandantenordner() : AnsiString();
}

// Finds the member of a that stores an area's height. The table is parallel to kBereiche, so both
// must keep the same order; inserting an area in one alone would give later areas the wrong
// height. The pointer leads into a itself, so writing through it changes the layout, and it is
// null for an unknown name.
int32_t* TFFormulareditor::HoehenSlot(TFormularAllgemein& a, std::string_view bereich) {
    static const std::array<int32_t TFormularAllgemein::*, kBereichAnzahl> hoehen = {
        &TFormularAllgemein::HoeheKopf1,          &TFormularAllgemein::HoeheKopf2,
        &TFormularAllgemein::HoeheVortext,        &TFormularAllgemein::HoeheSpaltenueberschrift,
        &TFormularAllgemein::HoeheMaterialposition, &TFormularAllgemein::HoeheLangtext,
        &TFormularAllgemein::HoeheFreierText,     &TFormularAllgemein::HoeheZwischensumme,
        &TFormularAllgemein::HoeheNettosumme,     &TFormularAllgemein::HoeheMWSt,
        &TFormularAllgemein::HoeheBruttosumme,    &TFormularAllgemein::HoeheEndtext,
        &TFormularAllgemein::HoeheFuss,           &TFormularAllgemein::HoeheZahlungsbedingungen,
        &TFormularAllgemein::HoeheWasserzeichen,
    };
    for (size_t i = 0; i < hoehen.size(); ++i) {
        if (kBereiche[i] == bereich) return &(a.*hoehen[i]);
    }
    return nullptr;
}

// ---- Operations ---------------------------------------------------------------

void TFFormulareditor::FormularLeeren() {
    // Stays set when this method ends. FormShow clears it, so resizes before showing and after
    // closing draw nothing.
    zeichnenUnterdrueckt_ = true;
    Zoom = 100;
    {
        const QSignalBlocker block(ui->CBHochformat);
        ui->CBHochformat->setChecked(true);
    }
    Querformat = false;
    // Layout units are tenths of a millimetre: 2100 by 2970 is an upright A4 page.
    SeitenBreite = 2100;
    SeitenHoehe = 2970;
    Bereichshoehe = 2970;
    ui->EdHoehe->setText(QString::number(Bereichshoehe));
    Bereichsobjekte.clear();
    Markiert.clear();
    AktuellesObjekt = -1;
    Geaendert = false;
    LayoutGeaendert = false;
    Ziehen = false;
    DialogGeschlossen = false;
    Modell = TFormularModell{};
    for (const TAllgemeinSlot& slot : kAllgemeinSlotTabelle) {
        // Slots without a field in the general block have a null member pointer and are skipped. A
        // height left at 0 later makes BereichLaden show 500.
        if (slot.Feld != nullptr) Modell.Allgemein.*slot.Feld = 0;
    }
    Modell.Allgemein.Querformat = false;
    Modell.Name = "unbekannt";
    AktuellerBereich = AnsiString(kKopf1);
    Bereichsknopf(0)->setChecked(true);
    ui->ScrollBox1->verticalScrollBar()->setValue(0);
    ui->Label1->setText(QStringLiteral("Zoom: 100 %"));
    for (QLabel* l : {ui->LrX, ui->LrY, ui->Lrw, ui->LrH}) l->clear();
    // Pictures are cached by name, so without this a later layout could show an old image.
    bilder_.clear();
    KopfzeileSetzen();
}

void TFFormulareditor::KopfzeileSetzen() {
    AnsiString titel = "Formulareditor V " + AnsiString(kEditorVersion) + " [" + Modell.Name + "]";
    // An empty layout has no version yet, and its title ends after the name.
    if (!Modell.Version.empty()) {
        titel += " Formularversion: " + Modell.Version + "  vom: " + AnsiString(kEditorDatum);
    }
    setWindowTitle(ui::ToQt(titel));
}

// Fills the working copy from the model for AktuellerBereich, which must be set before, as must
// the orientation box, because it decides the largest height allowed. The model itself is not
// changed.
void TFFormulareditor::BereichLaden() {
    Bereichsobjekte.clear();
    for (const TFormularObjekt& o : Modell.Objekte) {
        if (o.Bereich == AktuellerBereich && Bereichsobjekte.size() < static_cast<size_t>(kMaxObjekteJeBereich)) {
            Bereichsobjekte.push_back(o);
        }
    }
    // Markiert needs exactly one entry per object, since both vectors are read with the same
    // index.
    Markiert.assign(Bereichsobjekte.size(), false);
    const int32_t* slot = HoehenSlot(Modell.Allgemein, AktuellerBereich);
    const int32_t seitenhoehe = ui->CBHochformat->isChecked() ? 2970 : 2100;
    // A missing slot, a height of 0 or less, or one above the page gives 500. A stored 2970 is
    // kept on an upright page but shown as 500 on a landscape one, where the limit is 2100; the
    // slot keeps its value.
    Bereichshoehe = slot == nullptr || *slot <= 0 || *slot > seitenhoehe ? 500 : *slot;
    // Marks the last object. In an empty area the index is -1, which clears the selection.
    NurMarkieren(static_cast<int>(Bereichsobjekte.size()) - 1);
    ui->EdHoehe->setText(QString::number(Bereichshoehe));
}

// Counts the model's objects in the other areas. The current area is left out because the working
// copy will replace its objects there, and callers add the size of that copy instead.
int TFFormulareditor::AnzahlAusserhalb() const {
    return static_cast<int>(std::count_if(Modell.Objekte.begin(), Modell.Objekte.end(),
                                          [this](const TFormularObjekt& o) { return o.Bereich != AktuellerBereich; }));
}

// Writes the working copy back into the model. The limit is checked before anything is erased, so
// a refusal leaves the model as it was. The area's old objects are removed and the copy is
// appended: from A1, B1, A2 with area A edited down to A1 the model becomes B1, A1. The order
// inside an area survives, and it is the drawing order.
bool TFFormulareditor::BereichSpeichern() {
    if (AktuellerBereich == kLangtext) return true;
    if (AnzahlAusserhalb() + static_cast<int>(Bereichsobjekte.size()) > kMaxObjekte) {
        ui::MessageDlg(kMeldungCaption, "Es sind nur 511 Objekte pro Formular erlaubt!", ui::mtInformation, ui::mbOK);
        return false;
    }
    std::erase_if(Modell.Objekte, [this](const TFormularObjekt& o) { return o.Bereich == AktuellerBereich; });
    Modell.Objekte.insert(Modell.Objekte.end(), Bereichsobjekte.begin(), Bereichsobjekte.end());
    return true;
}

// Two flags, because they are cleared at different times. Geaendert concerns the working copy and
// is cleared once an area has been stored and another loaded. LayoutGeaendert concerns the file
// and outlasts that change, so closing still asks.
void TFFormulareditor::AenderungMerken() {
    Geaendert = true;
    LayoutGeaendert = true;
}

void TFFormulareditor::NeuesObjekt(int32_t typ, const AnsiString& bilddatei) {
    AenderungMerken();
    // Both limits are tested with >= because one object is about to be added: with 254 in the area
    // the 255th is still accepted, with 255 the next is refused.
    if (static_cast<int>(Bereichsobjekte.size()) >= kMaxObjekteJeBereich) {
        ui::MessageDlg(kMeldungCaption, "Es sind nur 255 Objekte pro Bereich erlaubt!", ui::mtInformation, ui::mbOK);
        return;
    }
    if (AnzahlAusserhalb() + static_cast<int>(Bereichsobjekte.size()) >= kMaxObjekte) {
        ui::MessageDlg(kMeldungCaption, "Es sind nur 511 Objekte pro Formular erlaubt!", ui::mtInformation, ui::mbOK);
        return;
    }
    TFormularObjekt o;
    o.Typ = typ;
    o.Bereich = AktuellerBereich;
    switch (typ) {
    case otBild: {
        o.FuellFarbe = 16777215;
        o.ImagePath = bilddatei;
        // Read afresh: the file may have come since it was last drawn.
        bilder_.erase(bilddatei);
        const auto bild = BildLaden(bilddatei);
        if (bild && !bild->isNull()) {
            // The picture is sized so that one of its pixels covers one screen pixel at the
            // present zoom: 200 pixels at 2.5 units per pixel give a width of 500. If it cannot be
            // read, the message appears and the object is added all the same with its default
            // size.
            o.Width = static_cast<int32_t>(std::lround(bild->width() * EinheitenProPixelX));
            o.Height = static_cast<int32_t>(std::lround(bild->height() * EinheitenProPixelY));
        } else {
            ui::MessageDlg(AnsiString(kFehlerCaption), "Bilder m\xfcssen im Datenpfad liegen!", ui::mtError, ui::mbOK);
        }
        break;
    }
    case otRechteck:
    case otEllipse:
        o.Width = 500;
        o.Height = 100;
        // As 0x00BBGGRR values these are grey for a rectangle and yellow for an ellipse.
        o.FuellFarbe = typ == otRechteck ? 8421504 : 65535;
        break;
    case otTextfeld:
    case otRichtext:
        o.Width = typ == otTextfeld ? 300 : 800;
        o.Height = typ == otTextfeld ? 80 : 50;
        o.FuellFarbe = typ == otTextfeld ? 16777215 : 12632256;
        o.Text = typ == otTextfeld ? "Text" : "Richtext";
        o.FontName = "Arial";
        o.FontSize = 10;
        break;
    default:
        break;
    }
    Bereichsobjekte.push_back(std::move(o));
    // Markiert must grow together with Bereichsobjekte before NurMarkieren is called, which checks
    // the index against its size.
    Markiert.push_back(false);
    NurMarkieren(static_cast<int>(Bereichsobjekte.size()) - 1);
}

// Removes one object and its mark together and keeps AktuellesObjekt on the same object: with 5
// current, deleting 2 makes it 4, and deleting 5 itself makes it -1. An index out of range is
// ignored.
void TFFormulareditor::BereichObjektLoeschen(int n) {
    if (n < 0 || n >= static_cast<int>(Bereichsobjekte.size())) return;
    Bereichsobjekte.erase(Bereichsobjekte.begin() + n);
    Markiert.erase(Markiert.begin() + n);
    if (AktuellesObjekt == n) AktuellesObjekt = -1;
    else if (AktuellesObjekt > n) --AktuellesObjekt;
}

// Makes n the sole marked and current object. Any index outside the vector, such as -1, clears the
// selection.
void TFFormulareditor::NurMarkieren(int n) {
    std::fill(Markiert.begin(), Markiert.end(), false);
    if (n >= 0 && n < static_cast<int>(Markiert.size())) {
        Markiert[static_cast<size_t>(n)] = true;
        AktuellesObjekt = n;
    } else {
        AktuellesObjekt = -1;
    }
}

int TFFormulareditor::AnzahlMarkiert() const {
    return static_cast<int>(std::count(Markiert.begin(), Markiert.end(), true));
}

// In these areas the handlers for text, picture, rectangle and ellipse do nothing. They take a
// rich text instead, and only while they are empty.
bool TFFormulareditor::IstTextBereich() const {
    return AktuellerBereich == kVortext || AktuellerBereich == kEndtext || AktuellerBereich == kLangtext ||
           AktuellerBereich == kFreierText || AktuellerBereich == kZahlungsbedingungen;
}

// Brings page size, scale and labels up to date and then asks for a repaint; to be called after
// each change of objects, marks, zoom or orientation. The mouse handlers rely on the units per
// pixel computed here.
void TFFormulareditor::SeiteZeichnen() {
    Querformat = !ui->CBHochformat->isChecked();
    SeitenBreite = Querformat ? 2970 : 2100;
    SeitenHoehe = Querformat ? 2100 : 2970;
    const double verhaeltnis = Querformat ? 1.0 / kSeitenVerhaeltnis : kSeitenVerhaeltnis;
    int breite = 0;
    int hoehe = 0;
    if (Zoom == 100) {
        // The base width is measured only at zoom 100, leaving 10 pixels on either side. Other
        // zooms scale this stored width, so resizing the window does not change a zoomed page. A
        // viewport of 820 gives a base of 800; at zoom 150 the upright page is 1200 wide and 1697
        // high, and one pixel covers 2100 / 1200 = 1.75 units.
        basisBreite_ = std::max(1, ui->ScrollBox1->viewport()->width() - 20);
        breite = basisBreite_;
        hoehe = static_cast<int>(std::lround(breite * verhaeltnis));
    } else {
        breite = static_cast<int>(std::lround(basisBreite_ * Zoom / 100.0));
        hoehe = static_cast<int>(std::lround(basisBreite_ * verhaeltnis * Zoom / 100.0));
    }
    // Width and height are divisors below and so must not be 0.
    breite = std::max(1, breite);
    hoehe = std::max(1, hoehe);
    seite_->resize(breite, hoehe);
    ui->ScrollBox1->widget()->resize(breite + 20, hoehe + 20);
    EinheitenProPixelX = static_cast<double>(SeitenBreite) / breite;
    EinheitenProPixelY = static_cast<double>(SeitenHoehe) / hoehe;

    // With several objects marked, the labels describe the last of them in drawing order. If the
    // area has objects but none is marked, the labels keep their previous values.
    int letztes = -1;
    for (size_t i = 0; i < Bereichsobjekte.size(); ++i) {
        if (Markiert[i]) letztes = static_cast<int>(i);
    }
    if (Bereichsobjekte.empty()) {
        for (QLabel* l : {ui->LrX, ui->LrY, ui->Lrw, ui->LrH}) l->setText(QStringLiteral("0"));
    } else if (letztes >= 0) {
        const TFormularObjekt& o = Bereichsobjekte[static_cast<size_t>(letztes)];
        ui->LrX->setText(QString::number(o.X));
        ui->LrY->setText(QString::number(o.Y));
        ui->Lrw->setText(QString::number(o.Width));
        ui->LrH->setText(QString::number(o.Height));
    }
    ui->LAnzObj->setText(QStringLiteral("aktueller Bereich [%1]").arg(Bereichsobjekte.size()));
    // Only schedules the painting; SeiteMalen runs later from the paint event.
    seite_->update();
}

std::shared_ptr<const QImage> TFFormulareditor::BildLaden(const AnsiString& imagePath) {
    auto it = bilder_.find(imagePath);
    if (it != bilder_.end()) return it->second;
    auto bild = BildLesen(rtl::Cp1252ToUtf8(Ordner()), imagePath);
    // The result is stored whatever it is, a null pointer included, so a missing picture is not
    // looked for again at every repaint. NeuesObjekt drops a single entry, while clearing or
    // opening a layout drops them all.
    bilder_.emplace(imagePath, bild);
    return bild;
}

// Paints in layout units; the caller has already scaled the painter. The grid ends at
// Bereichshoehe, so the unused page below the area stays white.
void TFFormulareditor::SeiteMalen(QPainter& p) {
    p.fillRect(QRect(0, 0, SeitenBreite, SeitenHoehe), Qt::white);
    // The millimetre grid: a line every 10 units, darker every 100.
    for (int x = 10; x < SeitenBreite; x += 10) {
        p.setPen(Stift(x % 100 == 0 ? kRaster10 : kRaster));
        p.drawLine(x, 0, x, Bereichshoehe);
    }
    for (int y = 10; y <= Bereichshoehe; y += 10) {
        p.setPen(Stift(y % 100 == 0 ? kRaster10 : kRaster));
        p.drawLine(0, y, SeitenBreite, y);
    }
    QFont lineal(QStringLiteral("Arial"));
    // Measured in layout units, so the ruler's digits grow and shrink with the zoom.
    lineal.setPixelSize(21);
    lineal.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(lineal);
    p.setPen(AlsQColor(kLineal));
    // Each number stands 10 units past its line: at x = 110 the text is (110 - 10) / 10 = 10, the
    // millimetres of the line at 100.
    for (int x = 110; x < SeitenBreite; x += 100) p.drawText(QPoint(x, 21), QString::number((x - 10) / 10));
    for (int y = 110; y < Bereichshoehe; y += 100) p.drawText(QPoint(0, y + 21), QString::number((y - 10) / 10));

    // Later objects cover earlier ones, which is why the mouse handlers search from the end to
    // find the topmost.
    for (size_t i = 0; i < Bereichsobjekte.size(); ++i) {
        const TFormularObjekt& o = Bereichsobjekte[i];
        const QRect r = ObjektRechteck(o);
        switch (o.Typ) {
        case otBild:
            if (auto bild = BildLaden(o.ImagePath)) p.drawImage(r, *bild);
            break;
        case otRechteck:
        case otEllipse:
            p.setPen(Stift(o.LinienFarbe));
            p.setBrush(AlsQColor(o.FuellFarbe));
            if (o.Typ == otRechteck) p.drawRect(r);
            else p.drawEllipse(r);
            break;
        case otTextfeld:
            TextMalen(p, o);
            Umrandung(p, o, kGrau);
            break;
        case otRichtext:
            p.setPen(Stift(o.LinienFarbe));
            p.setBrush(AlsQColor(o.FuellFarbe));
            p.drawRect(r);
            TextMalen(p, o);
            Umrandung(p, o, o.LinienFarbe);
            break;
        default:
            break;
        }
        // Drawn right after its object, so an object further back in the vector can still cover
        // the red outline.
        if (Markiert[i]) Umrandung(p, o, kRot);
    }
}

// ---- Handlers -----------------------------------------------------------------

void TFFormulareditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Each showing starts with an empty layout and an empty clipboard. Redrawing is released only
// after FormularLeeren, when the state is consistent again.
void TFFormulareditor::FormShow() {
    Zwischenablage.clear();
    ui->SBInsert->setEnabled(false);
    FormularLeeren();
    zeichnenUnterdrueckt_ = false;
    SeiteZeichnen();
    ui->Edit1->setFocus();
}

// Returns whether the editor may close. With No the changes are dropped, because FormularLeeren
// then resets the model.
bool TFFormulareditor::FormClose() {
    if (Geaendert || LayoutGeaendert) {
        const int antwort = ui::MessageDlg("Frage...", "Soll das Formular \"" + Modell.Name + "\" gespeichert werden?",
                                           ui::mtConfirmation, ui::mbYes | ui::mbNo);
        // A cancelled or failed save keeps the editor open with its changes.
        if (antwort == ui::mrYes && !SBSpeichernClick()) return false;
    }
    FormularLeeren();
    return true;
}

void TFFormulareditor::done(int result) {
    // Qt's accept and reject both end in done, so this one test also covers Escape and the
    // window's close button.
    if (!FormClose()) return;
    QDialog::done(result);
}

void TFFormulareditor::SB0Click(int bereich) {
    // The old area has to be stored while AktuellerBereich still names it, because
    // BereichSpeichern selects by that name.
    if (AktuellerBereich != kLangtext && !BereichSpeichern()) {
        // The click has already checked the new button in the exclusive group, so after a refusal
        // the old one is set again.
        Bereichsknopf(BereichIndex())->setChecked(true);
        return;
    }
    AktuellerBereich = AnsiString(kBereiche[static_cast<size_t>(bereich)]);
    Bereichsknopf(bereich)->setChecked(true);
    if (AktuellerBereich != kLangtext) {
        // The working copy now equals the model. LayoutGeaendert stays as it is, so earlier edits
        // are still offered for saving.
        Geaendert = false;
        BereichLaden();
        NurMarkieren(Bereichsobjekte.empty() ? -1 : 0);
        SeiteZeichnen();
        ui->Edit1->setFocus();
        return;
    }
    // This area has no objects of its own: its dialog gets a pointer to the model's general block
    // and is not followed by any copying back, so the layout counts as changed beforehand.
    AenderungMerken();
    Bereichsobjekte.clear();
    Markiert.clear();
    AktuellesObjekt = -1;
    Bereichshoehe = 9;
    ui->EdHoehe->setText(QString::number(Bereichshoehe));
    SeiteZeichnen();
    langtext_->Allgemein = &Modell.Allgemein;
    ui::Dialogs().ShowModal(*langtext_);
}

void TFFormulareditor::SBNeuerTextClick() {
    if (IstTextBereich()) return;
    NeuesObjekt(otTextfeld);
    SeiteZeichnen();
}

void TFFormulareditor::SBNeueElipseClick() {
    if (IstTextBereich()) return;
    NeuesObjekt(otEllipse);
    SeiteZeichnen();
}

void TFFormulareditor::SBNeuesRechteckClick() {
    if (IstTextBereich()) return;
    NeuesObjekt(otRechteck);
    SeiteZeichnen();
}

void TFFormulareditor::SBNeuerRichtextClick() {
    // Allows a single rich text per text area: once the area holds an object, the button does
    // nothing.
    if (!IstTextBereich() || !Bereichsobjekte.empty()) return;
    NeuesObjekt(otRichtext);
    SeiteZeichnen();
}

void TFFormulareditor::SBNeuesBildClick() {
    if (IstTextBereich()) return;
    AnsiString name;
    if (!BilddateiWaehlen(this, Ordner(), name)) return;
    NeuesObjekt(otBild, name);
    SeiteZeichnen();
}

void TFFormulareditor::SBPlusClick() {
    // There is no upper bound here, while SBMinusClick stops at kZoomMin. Coming back to 100
    // measures the base width again.
    Zoom += 10;
    SeiteZeichnen();
    ui->Label1->setText(QStringLiteral("Zoom: %1 %").arg(Zoom));
}

void TFFormulareditor::SBMinusClick() {
    Zoom = std::max(kZoomMin, Zoom - 10);
    SeiteZeichnen();
    ui->Label1->setText(QStringLiteral("Zoom: %1 %").arg(Zoom));
}

void TFFormulareditor::CBHochformatClick() {
    Querformat = !ui->CBHochformat->isChecked();
    // The base width is measured only at zoom 100, so the turned page starts from there. The check
    // box carries the orientation; the model receives it when saving.
    Zoom = 100;
    ui->Label1->setText(QStringLiteral("Zoom: 100 %"));
    AenderungMerken();
    SeiteZeichnen();
}

void TFFormulareditor::SpeedButton5Click() {
    hoehe_->Hoehe = Bereichshoehe;
    if (ui::Dialogs().ShowModal(*hoehe_) != ui::mrOk) return;
    const int32_t h = hoehe_->Ergebnis();
    // Heights outside the page are dropped without a message: on an upright page 2970 is taken and
    // 2971 is not.
    if (h < 1 || h > SeitenHoehe) return;
    ui->EdHoehe->setText(QString::number(h));
    // The height goes straight into the model and does not wait for BereichSpeichern, which
    // handles objects only.
    if (int32_t* slot = HoehenSlot(Modell.Allgemein, AktuellerBereich)) *slot = h;
    Bereichshoehe = h;
    AenderungMerken();
    SeiteZeichnen();
}

void TFFormulareditor::ObjektBearbeiten(int n) {
    // The reference is held while the dialog is open, so nothing may add or remove objects in
    // Bereichsobjekte until the record has been copied back.
    TFormularObjekt& o = Bereichsobjekte[static_cast<size_t>(n)];
    TEigenschaftsDialog* dialog = nullptr;
    switch (o.Typ) {
    case otTextfeld:
        textfeld_->AktuellerBereich = AktuellerBereich;
        dialog = textfeld_.get();
        break;
    case otRechteck:
    case otEllipse:
        dialog = rechteck_.get();
        break;
    case otBild:
        dialog = bild_.get();
        break;
    case otRichtext:
        dialog = richtext_.get();
        break;
    default:
        return;
    }
    dialog->Objekt = o;
    ui::Dialogs().ShowModal(*dialog);
    o = dialog->Objekt;
    // Makes the next mouse press on the page start no drag, so a click following the dialog cannot
    // shift the object.
    DialogGeschlossen = true;
    SeiteZeichnen();
}

void TFFormulareditor::SBBearbClick() {
    if (AnzahlMarkiert() != 1 || AktuellesObjekt < 0) return;
    ObjektBearbeiten(AktuellesObjekt);
    AenderungMerken();
}

// Starts a drag of whatever is marked already. The object under the pointer is marked only on
// release, so it has to be clicked once before it can be dragged.
void TFFormulareditor::SeiteMouseDown(const QPoint& punkt) {
    if (!DialogGeschlossen) Ziehen = true;
    DialogGeschlossen = false;
    LetzterPunkt = punkt;
}

void TFFormulareditor::SeiteMouseMove(const QPoint& punkt) {
    // SeiteDblClick reads its position back from these two labels, so they must be updated on each
    // move, dragging or not.
    ui->Lx->setText(QString::number(std::lround(punkt.x() * EinheitenProPixelX)));
    ui->Ly->setText(QString::number(std::lround(punkt.y() * EinheitenProPixelY)));
    if (!Ziehen || AnzahlMarkiert() == 0) return;
    // The distance is taken from the previous move, not from the press, hence LetzterPunkt is
    // advanced below. At 1.75 units per pixel, a step of 4 pixels moves the marked objects by 7
    // units.
    const auto dx = static_cast<int32_t>(std::lround((punkt.x() - LetzterPunkt.x()) * EinheitenProPixelX));
    const auto dy = static_cast<int32_t>(std::lround((punkt.y() - LetzterPunkt.y()) * EinheitenProPixelY));
    for (size_t i = 0; i < Bereichsobjekte.size(); ++i) {
        if (!Markiert[i]) continue;
        Bereichsobjekte[i].X += dx;
        Bereichsobjekte[i].Y += dy;
    }
    LetzterPunkt = punkt;
    AenderungMerken();
    SeiteZeichnen();
}

// Ends the drag and marks the topmost object under the pointer. Shift or Ctrl toggles its mark and
// leaves the others; a plain click marks it alone. A click beside all objects leaves the marks
// unchanged.
void TFFormulareditor::SeiteMouseUp(const QPoint& punkt, Qt::KeyboardModifiers modifiers) {
    Ziehen = false;
    const double x = punkt.x() * EinheitenProPixelX;
    const double y = punkt.y() * EinheitenProPixelY;
    for (int i = static_cast<int>(Bereichsobjekte.size()) - 1; i >= 0; --i) {
        if (!Innen(Bereichsobjekte[static_cast<size_t>(i)], x, y)) continue;
        if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
            Markiert[static_cast<size_t>(i)] = !Markiert[static_cast<size_t>(i)];
            AktuellesObjekt = i;
        } else {
            NurMarkieren(i);
        }
        SeiteZeichnen();
        return;
    }
}

void TFFormulareditor::SeiteDblClick() {
    if (AnzahlMarkiert() != 1) return;
    const int64_t x = ui->Lx->text().toLongLong();
    const int64_t y = ui->Ly->text().toLongLong();
    // Searches from the top, so the uppermost object at that position is edited even if the marked
    // one lies beneath it.
    for (int i = static_cast<int>(Bereichsobjekte.size()) - 1; i >= 0; --i) {
        if (MitRand(Bereichsobjekte[static_cast<size_t>(i)], x, y)) {
            ObjektBearbeiten(i);
            break;
        }
    }
    AenderungMerken();
}

// Returns true when the key is used up. Arrows and Delete are swallowed even with nothing marked,
// so the focused edit and the scroll box do not react to them; other keys pass on.
bool TFFormulareditor::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const bool pfeil = key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
    if (!pfeil && key != Qt::Key_Delete) return false;
    if (AnzahlMarkiert() == 0) return true;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const int richtung = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
    const bool waagerecht = key == Qt::Key_Left || key == Qt::Key_Right;
    if (pfeil && (shift || ctrl)) {
        for (size_t i = 0; i < Bereichsobjekte.size(); ++i) {
            if (!Markiert[i]) continue;
            TFormularObjekt& o = Bereichsobjekte[i];
            // Schritt first cuts to full millimetres: a width of 304 becomes 310 with Right and
            // 290 with Left. Holding Shift and Ctrl together changes size and position at once.
            if (shift) (waagerecht ? o.Width : o.Height) = Schritt(waagerecht ? o.Width : o.Height, richtung);
            if (ctrl) (waagerecht ? o.X : o.Y) = Schritt(waagerecht ? o.X : o.Y, richtung);
        }
    }
    if (key == Qt::Key_Delete) {
        // Runs backwards so that an erased entry does not shift the indices still to be visited.
        for (int i = static_cast<int>(Bereichsobjekte.size()) - 1; i >= 0; --i) {
            if (Markiert[static_cast<size_t>(i)]) BereichObjektLoeschen(i);
        }
    }
    // A plain arrow moves the mark to the nearest object in that direction. Left and Right
    // consider objects whose vertical extent overlaps the start object's; Up and Down consider
    // horizontal overlap, where touching edges count too.
    if (pfeil && !shift && !ctrl && AnzahlMarkiert() == 1) {
        const int s = EinzigMarkiert();
        const TFormularObjekt S = Bereichsobjekte[static_cast<size_t>(s)];
        // Starts at the far limit and closes in on the start object: going left from X = 500 past
        // objects at 100 and 300, best runs 0, 100, 300 and the mark ends on the one at 300.
        int64_t best = key == Qt::Key_Right ? 2100 : key == Qt::Key_Down ? 2970 : 0;
        for (size_t i = 0; i < Bereichsobjekte.size(); ++i) {
            if (static_cast<int>(i) == s) continue;
            const TFormularObjekt& o = Bereichsobjekte[i];
            const bool senkrechtUeber = int64_t{o.Y} + o.Height > S.Y && int64_t{S.Y} + S.Height > o.Y;
            const bool waagerechtUeber = int64_t{o.X} + o.Width >= S.X && int64_t{S.X} + S.Width >= o.X;
            bool besser = false;
            switch (key) {
            case Qt::Key_Left: besser = o.X < S.X && o.X > best && senkrechtUeber; break;
            case Qt::Key_Right: besser = o.X > S.X && o.X < best && senkrechtUeber; break;
            case Qt::Key_Up: besser = o.Y < S.Y && o.Y > best && waagerechtUeber; break;
            default: besser = o.Y > S.Y && o.Y < best && waagerechtUeber; break;
            }
            if (!besser) continue;
            best = waagerecht ? o.X : o.Y;
            // The mark may move several times in this loop; s and S keep describing the start
            // object, so comparisons are unaffected.
            NurMarkieren(static_cast<int>(i));
        }
    }
    AenderungMerken();
    SeiteZeichnen();
    return true;
}

bool TFFormulareditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Returning true stops the event here, before the watched widget sees it.
        if (FormKeyDown(k->key(), k->modifiers())) return true;
    } else if (event->type() == QEvent::Resize && watched == ui->ScrollBox1 && !zeichnenUnterdrueckt_) {
        SeiteZeichnen();
    }
    return QDialog::eventFilter(watched, event);
}

void TFFormulareditor::SBKopie1Click() {
    Zwischenablage.clear();
    for (size_t i = 0; i < Bereichsobjekte.size(); ++i) {
        // Stores copies, so later edits do not reach the clipboard. It outlasts a change of area
        // and the opening of another layout, which lets objects be carried over.
        if (Markiert[i]) Zwischenablage.push_back(Bereichsobjekte[i]);
    }
    ui->SBInsert->setEnabled(!Zwischenablage.empty());
}

void TFFormulareditor::SBInsertClick() {
    const int neu = static_cast<int>(Zwischenablage.size());
    // All or nothing: with 250 objects in the area, inserting 6 would make 256, so none is
    // inserted.
    if (static_cast<int>(Bereichsobjekte.size()) + neu > kMaxObjekteJeBereich) {
        ui::MessageDlg(kMeldungCaption, "Es sind nur 255 Objekte pro Bereich erlaubt!", ui::mtInformation, ui::mbOK);
        return;
    }
    if (AnzahlAusserhalb() + static_cast<int>(Bereichsobjekte.size()) + neu > kMaxObjekte) {
        ui::MessageDlg(kMeldungCaption, "Es sind nur 511 Objekte pro Formular erlaubt!", ui::mtInformation, ui::mbOK);
        return;
    }
    for (TFormularObjekt o : Zwischenablage) {
        o.Bereich = AktuellerBereich;
        // An object that would start below the area is pulled in: with a height of 500, a Y of 800
        // becomes 490.
        if (o.Y > Bereichshoehe) o.Y = Bereichshoehe - 10;
        Bereichsobjekte.push_back(std::move(o));
        Markiert.push_back(false);
    }
    AenderungMerken();
    SeiteZeichnen();
}

// Exchanges two places and lets the mark follow the object from n to m. Both indices must be
// valid.
void TFFormulareditor::Tauschen(int n, int m) {
    std::swap(Bereichsobjekte[static_cast<size_t>(n)], Bereichsobjekte[static_cast<size_t>(m)]);
    NurMarkieren(m);
    SeiteZeichnen();
    AenderungMerken();
}

// Gives the index of the marked object, or -1 unless exactly one is marked; the order and step
// buttons then do nothing.
int TFFormulareditor::EinzigMarkiert() const {
    if (AnzahlMarkiert() != 1) return -1;
    return static_cast<int>(std::find(Markiert.begin(), Markiert.end(), true) - Markiert.begin());
}

void TFFormulareditor::SBnachOben1Click() {
    const int n = EinzigMarkiert();
    if (n < 0) return;
    const int c = static_cast<int>(Bereichsobjekte.size());
    // The end of the vector is drawn on top. The object trades places with the last one, and those
    // between stay put: A, B, C, D with A marked becomes D, B, C, A.
    if (n < c - 1) Tauschen(n, c - 1);
    else AenderungMerken();
}

void TFFormulareditor::SBnachObenClick() {
    const int n = EinzigMarkiert();
    if (n < 0) return;
    const int c = static_cast<int>(Bereichsobjekte.size());
    if (n < c - 1) Tauschen(n, n + 1);
    else AenderungMerken();
}

void TFFormulareditor::SBnachUntenClick() {
    const int n = EinzigMarkiert();
    if (n < 0) return;
    if (n >= 1) Tauschen(n, n - 1);
    else AenderungMerken();
}

void TFFormulareditor::SBnachUnten1Click() {
    const int n = EinzigMarkiert();
    if (n < 0) return;
    // Trades places with the bottom object in the same way; the ones between keep their order.
    if (n >= 1) Tauschen(n, 0);
    else AenderungMerken();
}

void TFFormulareditor::SBNextClick() {
    const int n = EinzigMarkiert();
    if (n < 0) return;
    const int c = static_cast<int>(Bereichsobjekte.size());
    // Moves the mark, not the object, and stays on the last one without wrapping round.
    if (n < c - 1) NurMarkieren(n + 1);
    AenderungMerken();
    SeiteZeichnen();
}

void TFFormulareditor::SBBackClick() {
    const int n = EinzigMarkiert();
    if (n < 0) return;
    if (n >= 1) NurMarkieren(n - 1);
    AenderungMerken();
    SeiteZeichnen();
}

// Shows a model that has just been put into Modell. The orientation box must be set before
// BereichLaden, which reads the page height from it.
void TFFormulareditor::NachOeffnen() {
    {
        const QSignalBlocker block(ui->CBHochformat);
        ui->CBHochformat->setChecked(!Modell.Allgemein.Querformat);
    }
    Querformat = Modell.Allgemein.Querformat;
    AktuellerBereich = AnsiString(kKopf1);
    Bereichsknopf(0)->setChecked(true);
    bilder_.clear();
    BereichLaden();
    KopfzeileSetzen();
    SeiteZeichnen();
    ui->Edit1->setFocus();
}

void TFFormulareditor::SBOeffnenClick() {
    AnsiString ordner = Ordner();
    QString name = ui::ToQt(ordner) + QStringLiteral("/Standard.frmx");
    if (!ui::Dialogs().OpenFileName(this, QStringLiteral("\u00d6ffnen"),
                                    kFrmxFilter + QStringLiteral(";;Formular-alt(*.FRM) (*.frm)"), name) ||
        name.isEmpty()) {
        return;
    }
    const AnsiString pfad = ui::FromQt(name);
    const AnsiString dateiname(OhneOrdner(pfad));
    bool konvertiert = false;
    // The file name, not the content, chooses between the XML reader and the import of the older
    // format.
    if (FrmxPosition(dateiname) != std::string_view::npos) {
        TLeseErgebnis r = LayoutDateiLesen(pfad, TLeseArt::Editor);
        if (r.Status != TLeseStatus::Gelesen) {
            // Modell is replaced only after a successful read, so a failure leaves the open layout
            // untouched.
            MeldungZeigen(r.Status == TLeseStatus::Fehlt ? FehltMeldung(pfad) : r.Meldung);
            return;
        }
        Modell = std::move(r.Modell);
        Modell.Name = dateiname;
        Modell.Version = "005";
    } else {
        TFrmErgebnis r = FrmDateiImportieren(pfad, FrmDialoge());
        // The status Leer passes on purpose: a declined conversion opens the empty layout it
        // returned.
        if (r.Status == TFrmStatus::Abgelehnt) return;
        Modell = std::move(r.Modell);
        // A converted layout differs from its file, so it counts as changed and closing will offer
        // to save it.
        konvertiert = r.Geaendert;
    }
    Geaendert = konvertiert;
    LayoutGeaendert = konvertiert;
    NachOeffnen();
}

// Returns true only after the file has been written; FormClose relies on this to keep the editor
// open after a cancelled or failed save.
bool TFFormulareditor::SBSpeichernClick() {
    Modell.Allgemein.Querformat = !ui->CBHochformat->isChecked();
    // The writer gets Modell only, so edits in the working copy must be stored first.
    if (Geaendert && !BereichSpeichern()) return false;
    AnsiString vorschlag = Modell.Name;
    AnsiString klein = vorschlag;
    // Lowers ASCII letters only and keeps the length, so the position found here also fits
    // vorschlag: "Rechnung.FRMX" is suggested as "Rechnung".
    std::transform(klein.begin(), klein.end(), klein.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    const size_t frm = klein.find(".frm");
    if (frm != AnsiString::npos) vorschlag.resize(frm);
    QString name = ui::ToQt(Ordner()) + QStringLiteral("/") + ui::ToQt(vorschlag);
    if (!ui::Dialogs().SaveFileName(this, QStringLiteral("Speichern"), kFrmxFilter, name) || name.isEmpty()) {
        return false;
    }
    const AnsiString gewaehlt = ui::FromQt(name);
    const std::string_view datei = OhneOrdner(gewaehlt);
    // The file name is the tail of the chosen path, so cutting off its length leaves the folder
    // with its separator: 15 characters of "x/Rechnung.frmx" less 13 leave "x/".
    const AnsiString pfad = gewaehlt.substr(0, gewaehlt.size() - datei.size()) + LayoutDateiname(datei);
    TLayoutMeldung meldung;
    if (!LayoutSpeichern(Modell, pfad, meldung)) {
        MeldungZeigen(meldung);
        return false;
    }
    ui::MessageDlg(kMeldungCaption, "Formular gespeichert", ui::mtInformation, ui::mbOK);
    // The file now holds the writer's version.
    if (Modell.Version.empty()) Modell.Version = "005";
    Geaendert = false;
    LayoutGeaendert = false;
    KopfzeileSetzen();
    return true;
}

void TFFormulareditor::SBKopierenClick() {
    QString name = ui::ToQt(Ordner()) + QStringLiteral("/");
    if (!ui::Dialogs().OpenFileName(this, QStringLiteral("Kopieren"), kFrmxFilter, name) || name.isEmpty()) return;
    TLayoutMeldung meldung;
    // Of the possible outcomes only Fehler shows a message here.
    if (BereichErsetzen(ui::FromQt(name), Modell, AktuellerBereich, meldung) == TErsetzStatus::Fehler) {
        MeldungZeigen(meldung);
    }
}

}  // namespace print
