/*
 * Shows a rendered document on screen and prints it, with all content supplied through the
 * callbacks in Quelle. Showing the dialog loads the layout, renders into seiten_, and lets the
 * page view, navigator and thumbnails display that one page set. Rendering reads the inputs afresh
 * each time, so printing renders again before every pass and the copy number reaches the page. The
 * form owns the layout, rows and preview values that the renderer's inputs point to, so these must
 * stay unchanged while a rendering runs. Most callbacks may be unset; without inputs or a layout
 * name the form stays without pages.
 */
#include "app/print/print_preview_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/print/document_layout.h"
#include "app/print/layout_choice.h"
#include "app/print/layout_list.h"
#include "app/print/main_form_layouts.h"
#include "app/print/named_widget.h"
#include "app/print/print_service.h"
#include "platform/report/page_view.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace print {

using namespace rtl::literals;

namespace {

QToolButton* Knopf(QWidget* parent, const char* name, const QString& text) {
    auto* b = Neu<QToolButton>(parent, name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// A page field as an integer; 0 when it is none.
int AlsZahl(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The copies field: how many times the pages are printed (the first print
// and its copies); 1 when it holds no number.
int Drucke(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // A typed 0 or negative number is returned as it is, which lets PrintButton1Click stop before
    // anything happens.
    return ok ? n : 1;
}

// The hourglass while a job is sent.
class Sanduhr {
public:
    // Qt stacks override cursors, so each set needs exactly one restore. The destructor does it
    // even when an exception leaves the block, and copying is deleted because a copy would restore
    // twice.
    Sanduhr() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Sanduhr() { QApplication::restoreOverrideCursor(); }
    Sanduhr(const Sanduhr&) = delete;
    Sanduhr& operator=(const Sanduhr&) = delete;
};

}  // namespace

TFPreview::TFPreview(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFPreview"));
    setWindowTitle(QStringLiteral("Druckvorschau"));
    setWindowState(windowState() | Qt::WindowMaximized);
    resize(1024, 768);

    auto* spalte = new QVBoxLayout(this);
    auto* leiste = new QHBoxLayout;
    spalte->addLayout(leiste);
    SBZoomMinus = Knopf(this, "SBZoomMinus", QStringLiteral("kleiner"));
    SBZoomPlus = Knopf(this, "SBZoomPlus", QStringLiteral("größer"));
    SBZoomBreite = Knopf(this, "SBZoomBreite", QStringLiteral("breit"));
    SBZoomHoehe = Knopf(this, "SBZoomHoehe", QStringLiteral("hoch"));
    SBZoomGanz = Knopf(this, "SBZoomGanz", QStringLiteral("ganz"));
    PrintButton = Knopf(this, "PrintButton", QStringLiteral("drucken"));
    SBDruckerwahl = Knopf(this, "SBDruckerwahl", QStringLiteral("wählen"));
    CBalle = Neu<QCheckBox>(this, "CBalle");
    CBalle->setText(QStringLiteral("alle Seiten"));
    Evon = Neu<QLineEdit>(this, "Evon");
    Ebis = Neu<QLineEdit>(this, "Ebis");
    EdKopien = Neu<QLineEdit>(this, "EdKopien");
    for (QLineEdit* e : {Evon, Ebis, EdKopien}) e->setMaximumWidth(50);
    for (QWidget* w : std::initializer_list<QWidget*>{SBZoomMinus, SBZoomPlus, SBZoomBreite, SBZoomHoehe, SBZoomGanz})
        leiste->addWidget(w);
    leiste->addSpacing(20);
    leiste->addWidget(PrintButton);
    leiste->addWidget(SBDruckerwahl);
    leiste->addSpacing(20);
    leiste->addWidget(CBalle);
    leiste->addWidget(new QLabel(QStringLiteral("von"), this));
    leiste->addWidget(Evon);
    leiste->addWidget(new QLabel(QStringLiteral("bis"), this));
    leiste->addWidget(Ebis);
    leiste->addWidget(new QLabel(QStringLiteral("Kopien"), this));
    leiste->addWidget(EdKopien);
    leiste->addStretch(1);

    PrintPreview = new report::PageView(this);
    PageNavigator = new report::PageNavigator(this);
    PageNavigator->setObjectName(QStringLiteral("PageNavigator"));
    ThumbnailPreview1 = new report::ThumbnailPreview(this);
    ThumbnailPreview1->setObjectName(QStringLiteral("ThumbnailPreview1"));
    ThumbnailPreview1->setFixedWidth(170);
    // The navigator and the thumbnails get their pages through PrintPreview, so the page set is
    // handed over only here.
    PrintPreview->SetPages(&seiten_);
    PageNavigator->SetPageView(PrintPreview);
    ThumbnailPreview1->SetPageView(PrintPreview);
    spalte->addWidget(PageNavigator);
    auto* mitte = new QHBoxLayout;
    mitte->addWidget(ThumbnailPreview1);
    mitte->addWidget(PrintPreview, 1);
    spalte->addLayout(mitte, 1);

    // Created at 100 %; the printable area shows on the screen only.
    PrintPreview->SetZoom(100);
    PrintPreview->SetShowPrintableArea(true);

    connect(SBZoomPlus, &QToolButton::clicked, this, [this] { SBZoomPlusClick(); });
    connect(SBZoomMinus, &QToolButton::clicked, this, [this] { SBZoomMinusClick(); });
    connect(SBZoomBreite, &QToolButton::clicked, this, [this] { PrintPreview->ZoomToWidth(); });
    connect(SBZoomHoehe, &QToolButton::clicked, this, [this] { PrintPreview->ZoomToHeight(); });
    connect(SBZoomGanz, &QToolButton::clicked, this, [this] { PrintPreview->ZoomToPage(); });
    connect(PrintButton, &QToolButton::clicked, this, [this] { PrintButton1Click(); });
    connect(SBDruckerwahl, &QToolButton::clicked, this, [this] { SBDruckerwahlClick(); });
    connect(PrintPreview, &report::PageView::PageCountChanged, this, [this] { PrintButtonFreigeben(); });
    // The pressed point is kept for the double click below, which ignores its own point and
    // reports this one in whole units.
    connect(PrintPreview, &report::PageView::PaperPressed, this,
            [this](const QPointF& papier, Qt::MouseButton) { maus_ = papier; });
    connect(PrintPreview, &report::PageView::PaperDoubleClicked, this, [this](const QPointF&, Qt::MouseButton) {
        ui::MessageDlg("Test ...",
                       "X:" + std::to_string(qRound(maus_.x())) + ", Y:" + std::to_string(qRound(maus_.y())),
                       ui::mtInformation, ui::mbOK);
    });
    // Sets the button's initial state without waiting for the first page count signal.
    PrintButtonFreigeben();
}

TFPreview::~TFPreview() = default;

void TFPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. They must not reload the layout and reset the page and copy fields.
    if (event->spontaneous()) return;
    // Maximised by the window manager where there is one; without one (or
    // one that ignores the state) the window still covers the screen
    // rather than keep a few pixels of its own.
    if (const QScreen* bildschirm = screen()) {
        const QRect platz = bildschirm->availableGeometry();
        // On a screen of 1920 x 1080 a window of 1024 x 768 stays, as it reaches 960 and 540. On
        // 2560 x 1440 it is narrower than 1280 and is set to the available area.
        if (width() < platz.width() / 2 || height() < platz.height() / 2) setGeometry(platz);
    }
    FormShow();
}

// In Qt, accepting, rejecting and closing a visible dialog all end here, so FormClose runs
// whichever way the user leaves.
void TFPreview::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFPreview::FormShow() {
    if (Quelle.Anzeigen) Quelle.Anzeigen();
    kopieNr_ = 0;
    zeilen_.clear();
    // The inputs are read here just for the document kind, which decides the number of extra
    // copies; without a source the kind is 'R'. FormularLaden and DokumentZeichnen read them
    // again.
    const char art = Quelle.Eingaben ? Quelle.Eingaben(zeilen_).Daten.DokArt : 'R';
    // The number of prints the button makes: the first and the kind's
    // extra copies.
    EdKopien->setText(QString::number(1 + (Quelle.Kopien ? Quelle.Kopien(art) : 0)));
    setWindowTitle(QStringLiteral("Druckvorschau [") + Drucker().Name() + QLatin1Char(']'));
    // A layout that cannot be read leaves the form without pages.
    seiten_.Clear();
    PrintPreview->PagesChanged();
    ThumbnailPreview1->Refresh();
    if (!FormularLaden()) {
        PrintButtonFreigeben();
        return;
    }
    // Paints at once, because the rendering below blocks the event loop and the window would stay
    // blank until it ends.
    repaint();
    DokumentZeichnen();
    Evon->setText(QStringLiteral("1"));
    // The last page is known only after rendering, so the range is filled in here.
    Ebis->setText(QString::number(seiten_.PageCount()));
    CBalle->setChecked(true);
    EdKopien->setFocus();
}

// Returns true only with a usable layout in formular_. Starting from an empty one keeps objects of
// the previous layout out when loading stops early.
bool TFPreview::FormularLaden() {
    formular_ = TDokumentFormular{};
    if (!Quelle.Eingaben || !Quelle.FormularName) return false;
    zeilen_.clear();
    const TDokumentEingaben e = Quelle.Eingaben(zeilen_);
    AnsiString name = Quelle.FormularName(e.Daten.DokArt);
    // An empty box or its placeholder names no file: the user picks one.
    if (!FormularGewaehlt(name)) {
        const AnsiString ordner = rtl::Utf8ToCp1252(e.Mandantenordner);
        name = FormularWaehlen(this, e.Daten.DokArt == 'M' ? Mahnformulare(ordner) : FormularListe(ordner),
                               AnsiString("Für diesen Druck ist kein Formular gewählt. Bitte wählen Sie eines."_ansi));
        // Cancelling the choice is no error, so no message follows.
        if (name.empty()) return false;
    }
    TLayoutMeldung meldung;
    if (DokumentFormularLaden(e.Mandantenordner, name, formular_, meldung, TLeseArt::Vorschau)) {
        // A layout can load and still carry a message, which is shown without stopping the
        // preview.
        if (!meldung.Text.empty()) MeldungZeigen(meldung);
        return true;
    }
    // A failed read may have left some objects behind; a later rendering must not draw half a
    // layout.
    formular_.Modell.Objekte.clear();
    MeldungZeigen(meldung);
    return false;
}

void TFPreview::DokumentZeichnen() {
    if (!Quelle.Eingaben) return;
    zeilen_.clear();
    eingaben_ = Quelle.Eingaben(zeilen_);
    werte_ = Quelle.Werte ? Quelle.Werte() : TVorschauWerte{};
    eingaben_.DokumentGeladen = true;
    eingaben_.Formular = &formular_;
    // Positionen is only a view of zeilen_, so it is set after the source has filled the rows, and
    // zeilen_ must not change until the rendering is done.
    eingaben_.Daten.Positionen = zeilen_;
    eingaben_.Daten.KopieNr = kopieNr_;
    eingaben_.Daten.AlsKopie = false;
    eingaben_.Daten.Vorschau = &werte_;
    try {
        renderer_.DokumentZeichnen(eingaben_);
    } catch (const TVorschauFehler& fehler) {
        ui::MessageDlg("Fehler ...", fehler.what(), ui::mtError, ui::mbOK);
    } catch (const std::exception& fehler) {
        ui::MessageDlg("Fehler ...", ui::FromQt(QString::fromUtf8(fehler.what())), ui::mtError, ui::mbOK);
    }
    // Reached after an error as well, so the views show the pages drawn up to that point.
    PrintPreview->PagesChanged();
    ThumbnailPreview1->Refresh();
    PrintButtonFreigeben();
}

void TFPreview::PrintButtonFreigeben() {
    // There is always a printer: a CUPS queue or "PDF-Datei".
    PrintButton->setEnabled(seiten_.State() == report::PageSetState::Idle && seiten_.PageCount() > 0);
}

// Runs one pass per print: with 3 in the copies field the pages are rendered and sent with copy
// numbers 0, 1 and 2. The order matters: number first, then title and file name, then the passes,
// and the stock booking last.
void TFPreview::PrintButton1Click() {
    const int drucke = Drucke(EdKopien->text());
    // No print asked for: nothing is numbered, printed or booked.
    if (drucke < 1) return;
    // The source can stop the print here by returning false, before a title is asked for or a page
    // is sent.
    if (Quelle.NaechsteNummer && !Quelle.NaechsteNummer()) return;
    const QString titel = Quelle.Titel ? Quelle.Titel() : QString();
    const QString dateiname = Quelle.Dateiname ? Quelle.Dateiname() : QString();
    if (seiten_.State() != report::PageSetState::Idle) {
        ui::MessageDlg("Achtung ...", "Drucker nicht bereit", ui::mtWarning, ui::mbOK);
        return;
    }
    PrintPreview->PagesChanged();
    // Used only while "alle Seiten" is unchecked; a field without a number gives 0.
    const int von = AlsZahl(Evon->text());
    const int bis = AlsZahl(Ebis->text());
    kopieNr_ = 0;
    for (int durchgang = 0; durchgang < drucke; ++durchgang) {
        // Renders again in every pass, because the copy number is part of the inputs and pages
        // already drawn would still show the previous one.
        DokumentZeichnen();
        bool gedruckt = false;
        {
            // The button stays disabled while the job is sent. The block ends the hourglass before
            // the button is released.
            PrintButton->setEnabled(false);
            Sanduhr sanduhr;
            // Copies get a file name of their own, so a copy does not use the first print's name.
            const QString datei = kopieNr_ > 0 ? Kopiedateiname(dateiname) : dateiname;
            gedruckt = CBalle->isChecked() ? Drucken(seiten_, 1, seiten_.PageCount(), titel, false, datei)
                                           : Drucken(seiten_, von, bis, titel, false, datei);
        }
        PrintButtonFreigeben();
        // A refused job has been told; the follow-up (raising the dunning
        // levels) belongs to a letter that was printed.
        if (!gedruckt) {
            // Back to the first print, so a later redraw does not come out as a copy.
            kopieNr_ = 0;
            return;
        }
        ++kopieNr_;
    }
    kopieNr_ = 0;
    // Called once per click, after the last pass, however many copies were printed.
    if (Quelle.Lagerbuchung) Quelle.Lagerbuchung();
}

void TFPreview::SBDruckerwahlClick() {
    if (!DruckerAuswaehlen(this)) return;
    setWindowTitle(QStringLiteral("Druckvorschau [") + Drucker().Name() + QLatin1Char(']'));
    // The pages on screen were rendered before the change of printer, so they are drawn again. A
    // cancelled choice returns earlier and keeps them.
    DokumentZeichnen();
}

void TFPreview::SBZoomPlusClick() {
    const int zoom = PrintPreview->Zoom();
    // The limit is tested before the step: 190 goes to 200, and from 200 upwards a click does
    // nothing.
    if (zoom < 200) PrintPreview->SetZoom(zoom + 10);
}

void TFPreview::SBZoomMinusClick() {
    const int zoom = PrintPreview->Zoom();
    if (zoom > 50) PrintPreview->SetZoom(zoom - 10);
}

// Drops the layout's objects before the source is told; the next FormShow loads the layout again.
void TFPreview::FormClose() {
    formular_.Modell.Objekte.clear();
    if (Quelle.Schliessen) Quelle.Schliessen();
}

}  // namespace print
