// The editor's page view and printing: showing the preview, the print dialog
// and the print run (save, passes by the tray rule, stock booking, the
// delivery note printed with an invoice), the trays, the printer choice and
// the hooks of the journal's batch printing.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/print/layout_choice.h"
#include "app/print/layout_list.h"
#include "app/print/main_form_layouts.h"
#include "app/print/print_preview_form.h"
#include "app/print/print_service.h"
#include "app/print/printer_settings_form.h"
#include "app/shell/clock.h"
#include "app/shell/document_numbers.h"
#include "app/shell/document_totals.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/new_document.h"
#include "app/shell/position_grid_view.h"
#include "platform/db/field.h"
#include "platform/report/page_view.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using namespace rtl::literals;

namespace {

report::PageView& Ansicht(TFormHaupt& h) { return *h.findChild<report::PageView*>(QStringLiteral("PrintPreview")); }

print::TFDruckereinstellungen& Dialog(TFormHaupt& h) { return h.Formular<print::TFDruckereinstellungen>(); }

QString Qt(const AnsiString& text) { return ui::ToQt(text); }

// A box of the main form's own window (other forms among its children may
// have boxes of that name).
QString Kombifeld(const TFormHaupt& h, const char* name) {
    for (const auto* box : h.findChildren<QComboBox*>(QString::fromLatin1(name)))
        if (box->window() == &h) return box->currentText();
    return {};
}

// What the main form's print holds, as the name of its file: a document
// by its kind, number and date; a dunning letter by its customer, a cash
// count and a project's costing by the day, an evaluation by its period.
QString Druckname(const TFormHaupt& h) {
    const ThKnd& k = h.DokKopf;
    const rtl::TDateTime heute = Today();
    switch (k.DokArt) {
        case 'M':
            return print::Druckdateiname(
                QStringLiteral("Mahnung ") + Qt(k.Name1.empty() ? k.Kundennummer.str() : k.Name1.str()), heute);
        case 'Z':
            return print::Druckdateiname(QStringLiteral("Kassenzählung"), heute);
        case 'N':
            return print::Druckdateiname(
                QStringLiteral("Nachkalkulation Projekt ") + QString::number(h.AktProjektnummer), heute);
        case 'F':
            return print::Druckdateiname(QStringLiteral("Auswertung ") +
                                             Qt(rtl::FormatDateTime("yyyy-mm-dd", h.DruckDatumVon)) +
                                             QStringLiteral(" bis"),
                                         h.DruckDatumBis);
        default: {
            const AnsiString art = Dokumentartname(k.DokArt);
            rtl::TDateTime datum = heute;
            if (!rtl::TryStrToDate(h.Editor.ReDat, datum)) datum = heute;
            return print::Druckdateiname(Qt(art.empty() ? AnsiString(1, k.DokArt) : art) + u' ' + Qt(h.Editor.ReNr),
                                         datum);
        }
    }
}

// Runs lesen over the open Globals row (opened for it when closed).
template <typename F>
void MitGlobals(TFormHaupt& h, F&& lesen) {
    const bool offen = h.Globals.Active();
    if (!offen) h.Globals.Open();
    try {
        lesen(h.Globals);
    } catch (...) {
        if (!offen) h.Globals.Close();
        throw;
    }
    if (!offen) h.Globals.Close();
}

// A Globals integer; a failing read gives sonst.
int GlobalsZahl(TFormHaupt& h, const char* feld, int sonst) {
    int wert = sonst;
    try {
        MitGlobals(h, [&](dac::TZadTable& g) {
            db::TField* f = g.FieldByName(feld);
            if (!f->IsNull()) wert = f->AsInteger();
        });
    } catch (const std::exception&) {
        wert = sonst;
    }
    return wert;
}

// A Globals flag; a failing read counts as off.
bool GlobalsSchalter(TFormHaupt& h, const char* feld) {
    bool wert = false;
    try {
        MitGlobals(h, [&](dac::TZadTable& g) {
            db::TField* f = g.FieldByName(feld);
            wert = !f->IsNull() && f->AsBoolean();
        });
    } catch (const std::exception&) {
        wert = false;
    }
    return wert;
}

QString GlobalsText(TFormHaupt& h, const char* feld) {
    QString text;
    try {
        MitGlobals(h, [&](dac::TZadTable& g) { text = Qt(g.FieldByName(feld)->AsString()); });
    } catch (const std::exception&) {
        text.clear();
    }
    return text;
}

// The tray choice of the current printer written to Globals at once.
void SchaechteSpeichern(TFormHaupt& h) {
    print::TFDruckereinstellungen& d = Dialog(h);
    const QString neu = print::SchaechteMerken(GlobalsText(h, "Druckerschacht"), print::Drucker().Name(),
                                               d.ComboBox1->currentText(), d.ComboBox2->currentText());
    MitGlobals(h, [&](dac::TZadTable& g) {
        g.Edit();
        g.FieldByName("Druckerschacht")->SetAsString(ui::FromQt(neu));
        g.Post();
    });
}

// The default extra copies of the kind (Globals), "0" for other kinds.
const char* KopienFeld(char art) {
    switch (art) {
    case 'A': return "KopienA";
    case 'B': return "KopienB";
    case 'C': return "KopienC";
    case 'L': return "KopienL";
    case 'R': return "Kopien";
    case 'G': return "KopienG";
    default: return nullptr;
    }
}

int AlsZahl(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// A text module's text; empty when there is none.
AnsiString Textbaustein(TFormHaupt& h, const AnsiString& kurzbez) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(h.Datenbank.DatabaseName());
    q.SQL().Clear();
    q.SQL().Add("SELECT Text FROM Textbausteine WHERE KurzBez = :KurzBez");
    q.Params().ParamByName("KurzBez")->SetAsString(kurzbez);
    q.Open();
    const AnsiString text = q.IsEmpty() ? AnsiString() : q.Fields()[0]->AsString();
    q.Close();
    return text;
}

// Page 1 on white paper with a thin frame, as large as the picture allows.
QPixmap Seite1Bild(const report::PageSet& seiten, QSize platz) {
    if (seiten.PageCount() == 0) return QPixmap();
    const report::Page& seite = seiten.GetPage(0);
    const double dpi = std::min(platz.width() * report::kUnitsPerInch / static_cast<double>(seite.width),
                                platz.height() * report::kUnitsPerInch / static_cast<double>(seite.height));
    QImage bild = seiten.RenderImage(0, dpi);
    QPainter p(&bild);
    p.setPen(QPen(Qt::darkGray, 0));
    p.drawRect(0, 0, bild.width() - 1, bild.height() - 1);
    p.end();
    return QPixmap::fromImage(bild);
}

// "Schnellerf.": from the page view back to the table view, only while
// editing.
void SBVorschSchliessenClick(TFormHaupt& h) {
    if (!h.Bearbeitung) return;
    if (h.Positionsansicht.EditorUebernehmen) h.Positionsansicht.EditorUebernehmen();
    h.VorschauBeenden();
    Ui::TFormHaupt& c = h.Controls();
    c.PStartbild->setVisible(false);
    c.PErfassungAlt->setVisible(true);
    TPositionenAnsicht& grid = h.Positionen();
    grid.Gehe(0, kSpBezeichnung);
    grid.setFocus();
}

// The text of a line edit or box of another form among the main form's
// children, found by objectNames; empty when there is none.
QString FremdesFeld(TFormHaupt& h, const char* formular, const char* feld) {
    const auto* form = h.findChild<QWidget*>(QString::fromLatin1(formular));
    if (!form) return {};
    if (const auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(feld))) return edit->text();
    if (const auto* box = form->findChild<QComboBox*>(QString::fromLatin1(feld))) return box->currentText();
    return {};
}

// "TFPreview": the print preview of what is no document, over the main
// form's header, grid and shared values.
void VorschauformAnmelden(TFormHaupt& h) {
    print::TFPreview& form = h.Formular<print::TFPreview>();
    print::TVorschauQuelle& q = form.Quelle;
    q.Eingaben = [&h](std::vector<print::TPositionsZeile>& rows) { return h.DruckEingaben(rows); };
    q.Werte = [&h] {
        print::TVorschauWerte w;
        for (int i = 0; i < print::kStueckelungen; ++i) {
            const std::string feld = "Edit" + std::to_string(i + 1);
            w.Anzahl[static_cast<size_t>(i)] = ui::FromQt(FremdesFeld(h, "TFKassenprotokoll", feld.c_str()));
        }
        w.Bargeldsummen = h.Bargeldsummen;
        if (EditorDienste().ProjektSummen) EditorDienste().ProjektSummen(w.SummeRechnungen, w.SummeKosten);
        return w;
    };
    q.FormularName = [&h](char art) -> AnsiString {
        if (art == 'M') return ui::FromQt(FremdesFeld(h, "TFMahnwesenStart", "CBFormular"));
        if (art == 'Z') return "Bargeld";
        return print::FormularNameFuerDruck(art, ui::FromQt(Kombifeld(h, "CBFormular")), "");
    };
    q.Kopien = [&h](char art) {
        const char* feld = KopienFeld(art);
        return feld ? GlobalsZahl(h, feld, 0) : 0;
    };
    q.Anzeigen = [&h] {
        if (auto* m2 = h.findChild<QWidget*>(QStringLiteral("M2"))) m2->setVisible(false);
        h.Globals.Close();
        h.Globals.Open();
    };
    q.Schliessen = [&h] { h.Globals.Close(); };
    q.NaechsteNummer = [&h] { return h.NaechsteNummer(); };
    q.Titel = [&h] {
        const auto* dokArt = h.findChild<QLabel*>(QStringLiteral("DokArt"));
        const QString art = dokArt ? dokArt->text() : Qt(Dokumentartname(h.DokKopf.DokArt));
        return art + QLatin1Char('_') + Qt(h.Editor.ReNr);
    };
    q.Dateiname = [&h] { return Druckname(h); };
    q.Lagerbuchung = [&h] { h.Lagerbuchung(); };
    RegisterForm("TFPreview", [&form] { ui::Dialogs().ShowModal(form); });
}

}  // namespace

void TFormHaupt::SeitenansichtAufbauen() {
    Ui::TFormHaupt& c = Controls();
    auto* ansicht = &Ansicht(*this);
    ansicht->SetPages(&Druckseiten);
    auto* navigator = new report::PageNavigator(c.Panel14);
    navigator->SetPageView(ansicht);
    c.LayoutPanel14->insertWidget(c.LayoutPanel14->indexOf(ansicht), navigator);
    c.LayoutPanel14->setStretchFactor(ansicht, 1);

    // Left: the thumbnails and the position tree, under them the print
    // options of the page beside the automatic numbering (the bar above the
    // page has no room for their captions at 1024 x 768).
    auto* links = static_cast<QVBoxLayout*>(c.Panel11->layout());
    auto* langText = new QCheckBox(QStringLiteral("mit Zusatztext drucken (@@)"), c.Panel11);
    langText->setObjectName(QStringLiteral("CBLangText1"));
    langText->setChecked(DruckMitZusatztext);
    auto* nullMenge = new QCheckBox(QStringLiteral("0 - Mengen unterdrücken"), c.Panel11);
    nullMenge->setObjectName(QStringLiteral("CBNullMenge1"));
    if (links) {
        const int nachNummerierung = links->indexOf(findChild<QCheckBox*>(QStringLiteral("CBAutoNum1"))) + 1;
        links->insertWidget(nachNummerierung, langText);
        links->insertWidget(nachNummerierung + 1, nullMenge);
    }
    if (auto* panel13 = findChild<QFrame*>(QStringLiteral("Panel13"))) {
        // Its command "SBXRechnung" (main_commands.cpp) opens the XRechnung
        // form; the command table connects the click once, so the form opens
        // once, and enables the button once the form is registered.
        auto* xRechnung = new QToolButton(panel13);
        xRechnung->setObjectName(QStringLiteral("SBXRechnung"));
        xRechnung->setText(QStringLiteral("XRechnung"));
        xRechnung->setToolTip(QStringLiteral("XRechnung erzeugen"));
        panel13->layout()->addWidget(xRechnung);
    }
    auto* daumen = new report::ThumbnailPreview(c.Panel11);
    daumen->SetPageView(ansicht);
    daumen->setMinimumHeight(200);
    auto* baum = new QTreeWidget(c.Panel11);
    baum->setObjectName(QStringLiteral("PosTW"));
    baum->setHeaderHidden(true);
    if (links) {
        links->insertWidget(0, daumen, 1);
        links->insertWidget(1, baum, 1);
    }

    // Back to the table view ("Schnellerf."), only while editing.
    if (auto* panel13 = findChild<QFrame*>(QStringLiteral("Panel13"))) {
        auto* schliessen = new QToolButton(panel13);
        schliessen->setObjectName(QStringLiteral("SBVorschSchliessen"));
        schliessen->setText(QStringLiteral("Schnellerf."));
        schliessen->setToolTip(QStringLiteral("Zur Schnellerfassung wechseln"));
        panel13->layout()->addWidget(schliessen);
        connect(schliessen, &QToolButton::clicked, this, [this] { SBVorschSchliessenClick(*this); });
        // Leaving the document unsaved, as the side panel's "Abbrechen".
        auto* abbruch = new QToolButton(panel13);
        abbruch->setObjectName(QStringLiteral("SpeedButton10"));
        abbruch->setText(QStringLiteral("Abbrechen"));
        abbruch->setToolTip(QStringLiteral("Bearbeitung ohne Speichern beenden"));
        panel13->layout()->addWidget(abbruch);
        connect(abbruch, &QToolButton::clicked, this, [this] { ReAbbruchClick(); });
        // A purchase order's goods receipt and orders per supplier.
        auto* wareneingang = new QToolButton(panel13);
        wareneingang->setObjectName(QStringLiteral("SpeedButton14"));
        wareneingang->setText(QStringLiteral("WE"));
        wareneingang->setToolTip(QStringLiteral("Wareneingang buchen"));
        wareneingang->setVisible(false);
        panel13->layout()->addWidget(wareneingang);
        connect(wareneingang, &QToolButton::clicked, this, [this] { Wareneingang1Click(); });
        auto* bestellungen = new QToolButton(panel13);
        bestellungen->setObjectName(QStringLiteral("SpeedButton15"));
        bestellungen->setText(QStringLiteral("Best."));
        bestellungen->setToolTip(QStringLiteral("Lieferantenbestellungen erzeugen"));
        bestellungen->setVisible(false);
        panel13->layout()->addWidget(bestellungen);
        connect(bestellungen, &QToolButton::clicked, this, [this] { SBBestErzeugClick(); });
    }
    // The page view's keys, only while its panel shows.
    const auto taste = [this, &c](Qt::Key key, std::function<void()> aktion) {
        auto* kurz = new QShortcut(QKeySequence(key), c.PErfassungNeu);
        kurz->setContext(Qt::WidgetWithChildrenShortcut);
        connect(kurz, &QShortcut::activated, this, [this, aktion = std::move(aktion)] {
            if (Bearbeitung && Controls().PErfassungNeu->isVisible() && EingabeGeprueft()) aktion();
        });
    };
    taste(Qt::Key_F3, [this] {
        if (Editor.NurLesen) return;
        ToolButton6Click();
        DokumentZeichnen();
    });
    taste(Qt::Key_Escape, [this] {
        if (Editor.NurLesen) return;
        if (Positionsansicht.EditorUebernehmen) Positionsansicht.EditorUebernehmen();
        DokumentZeichnen();
    });
    taste(Qt::Key_F4, [this] {
        if (Editor.NurLesen) return;
        if (Positionsansicht.EditorUebernehmen) Positionsansicht.EditorUebernehmen();
        Positionen().PositionenDblClick();
        DokumentZeichnen();
    });
    taste(Qt::Key_F5, [this] {
        if ((!IstAdmin && DokArtRecht(DokKopf.DokArt) == 'R') || DokKopf.DokArt == 'C') return;
        Historie1Click();
    });

    print::TDruckDienst& dienst = print::DruckDienst();
    dienst.VorschauAnzeigen = [this] { VorschauAnzeigen(); };
    dienst.VorschauDrucken = [this] { return VorschauDrucken(); };
    dienst.VorschauBeenden = [this] { VorschauBeenden(); };
    dienst.DruckerWaehlen = [this] { DruckerWaehlen(); };
    RegisterForm("SBVorschau", [this] { VorschauClick(); });
    VorschauformAnmelden(*this);
}

void TFormHaupt::VorschauAnzeigen() {
    Ui::TFormHaupt& c = Controls();
    c.SBVorschau->setText(QStringLiteral("&Drucken"));
    KopieNr = 0;
    if (auto* m2 = findChild<QWidget*>(QStringLiteral("M2"))) m2->setVisible(false);
    AnsiString formular = ui::FromQt(Kombifeld(*this, "CBFormular"));
    // A box without a layout names no file: the user picks one for the
    // document.
    if (!print::FormularGewaehlt(formular) && DokKopf.DokArt != 'M' && DokKopf.DokArt != 'N') {
        formular = print::FormularWaehlen(this, print::FormularListe(DBPfad),
                                          AnsiString("Für dieses Dokument ist kein Formular gewählt. Bitte wählen Sie eines."_ansi));
        if (formular.empty()) {
            DruckFormular.Modell.Objekte.clear();
            Druckseiten.Clear();
            Ansicht(*this).PagesChanged();
            return;
        }
        Dokument.Formular = formular;
        for (auto* box : findChildren<QComboBox*>())
            if (box->window() == this && (box->objectName() == QLatin1String("CBFormular") ||
                                          box->objectName() == QLatin1String("CBFormular1")))
                box->setCurrentText(Qt(formular));
    }
    print::FormularLaden(DBPfad, DokKopf.DokArt, formular, "", DruckFormular);
    repaint();
    DokumentZeichnen();
}

void TFormHaupt::VorschauBeenden() {
    Renderer().PosTabelleLeeren();
    DruckFormular.Modell.Objekte.clear();
    if (schaechteGefuellt_) SchaechteSpeichern(*this);
    schaechteGefuellt_ = false;
    Druckseiten.Clear();
    Ansicht(*this).PagesChanged();
    Controls().PErfassungNeu->setVisible(false);
    Controls().SBVorschau->setText(QStringLiteral("&Vorschau"));
}

void TFormHaupt::SchaechteAnzeigen() {
    print::TFDruckereinstellungen& d = Dialog(*this);
    const std::vector<report::Tray> schaechte = report::Trays().Trays(print::Drucker().Name());
    for (QComboBox* box : {d.ComboBox1, d.ComboBox2}) {
        if (!schaechte.empty()) {
            box->clear();
            for (const report::Tray& s : schaechte) box->addItem(print::SchachtEintrag(s.name, s.bin));
        }
        box->setEditText(box->count() > 0 ? box->itemText(0) : QString());
    }
    if (const auto gemerkt = print::GemerkteSchaechte(GlobalsText(*this, "Druckerschacht"), print::Drucker().Name())) {
        d.ComboBox1->setEditText(gemerkt->first);
        d.ComboBox2->setEditText(gemerkt->second);
    }
    schaechteGefuellt_ = true;
}

bool TFormHaupt::SchachtEinstellen(const QString& eintrag) {
    const auto nummer = print::SchachtNummer(eintrag);
    if (!nummer) return true;
    if (!nummer->bereich) {
        ui::MessageDlg("Fehler", AnsiString("Fehler bei Bereichsprüfung"_ansi), ui::mtError, ui::mbOK);
        return false;
    }
    // The bin goes with every later job; a number the printer does not
    // report sets no job option (its default tray prints).
    report::TrayOption option;
    for (const report::Tray& s : report::Trays().Trays(print::Drucker().Name()))
        if (s.bin == nummer->nummer) option = s.option;
    print::Drucker().SetTray(nummer->nummer, option);
    return true;
}

void TFormHaupt::DruckerWaehlen() {
    if (!print::DruckerAuswaehlen(this)) return;
    Dialog(*this).LDrucker->setText(print::Drucker().Name());
    repaint();
    if (Controls().PErfassungNeu->isVisible()) DokumentZeichnen();
    SchaechteAnzeigen();
}

bool TFormHaupt::VorschauDrucken() {
    const QString titel = QString(QChar::fromLatin1(DokKopf.DokArt)) + Qt(Editor.ReNr);
    // Rendering is synchronous: the pages are complete here. Without a
    // document there is nothing to print, never the previous one's pages:
    // the print below tells the user.
    if (Druckseiten.State() != report::PageSetState::Idle) {
        ui::MessageDlg("Achtung ...", "Drucker nicht bereit", ui::mtWarning, ui::mbOK);
        return false;
    }
    Ansicht(*this).PagesChanged();
    return print::Drucken(Druckseiten, 1, Druckseiten.PageCount(), titel, false, Druckname(*this));
}

void TFormHaupt::VorschauClick() {
    Ui::TFormHaupt& c = Controls();
    if (Positionsansicht.EditorUebernehmen) Positionsansicht.EditorUebernehmen();
    KopieNr = 0;
    print::TFDruckereinstellungen& d = Dialog(*this);
    d.BitBtn2Click = [this] { DruckerWaehlen(); };
    d.Mandantenordner = Qt(DBPfad);
    d.ComboBox1->setEditText(QString());
    d.ComboBox2->setEditText(QString());
    schaechteGefuellt_ = false;
    d.SetRGFarbe(0);

    const auto amEnde = [this] {
        if (Rechnungen.Active()) {
            Rechnungen.Close();
            Rechnungen.Open();
        }
        BaumknotenWaehlen();
    };
    if (Editor.ReNr.empty() || !Bearbeitung) {
        amEnde();
        return;
    }
    PositionenAnzeigen(true);
    if (DokKopf.ManNum == 0) PositionenNummerieren(Dokument.Positionen, false);
    if (!c.PErfassungNeu->isVisible()) {
        c.PStartbild->setVisible(false);
        c.PErfassungAlt->setVisible(false);
        c.PErfassungNeu->setVisible(true);
        VorschauAnzeigen();
        amEnde();
        return;
    }

    // The print dialog.
    d.Image1->setPixmap(Seite1Bild(Druckseiten, d.Image1->size()));
    Schachtsteuerung = GlobalsSchalter(*this, "Schachtsteuerung");
    d.ComboBox1->setEnabled(Schachtsteuerung);
    d.ComboBox2->setEnabled(Schachtsteuerung);
    d.EdKopien->setText(QStringLiteral("0"));
    if (const char* feld = KopienFeld(DokKopf.DokArt)) d.EdKopien->setText(QString::number(GlobalsZahl(*this, feld, 0)));
    d.LDrucker->setText(print::Drucker().Name());
    d.Evon->setText(QStringLiteral("1"));
    d.Ebis->setText(QString::number(Druckseiten.PageCount()));
    d.CBalle->setChecked(true);
    SchaechteAnzeigen();
    if (ui::Dialogs().ShowModal(d) != ui::mrOk) {
        amEnde();
        return;
    }
    if (Schachtsteuerung) SchaechteSpeichern(*this);

    if (ui::MessageDlg("Frage ...", "Soll das Dokument gespeichert werden?", ui::mtConfirmation,
                       ui::mbYes | ui::mbNo) == ui::mrYes) {
        // A refused or failed save prints nothing: the number would not be
        // the stored one.
        Editor.EndgueltigeNummer = true;
        const bool gespeichert = DokumentSpeichern();
        Editor.EndgueltigeNummer = false;
        if (!gespeichert) {
            amEnde();
            return;
        }
        EditorAnzeigen();
        if (c.PErfassungNeu->isVisible()) {
            repaint();
            DokumentZeichnen();
        }
    }
    const int kopien = AlsZahl(d.EdKopien->text());
    const QString titel = QString(QChar::fromLatin1(DokKopf.DokArt)) + Qt(Editor.ReNr);
    const QString dateiname = Druckname(*this);
    if (Druckseiten.State() != report::PageSetState::Idle) {
        ui::MessageDlg("Achtung ...", "Drucker nicht bereit", ui::mtWarning, ui::mbOK);
        amEnde();
        return;
    }
    // A negative number of copies prints nothing; the document stays in the
    // editor and no stock is booked for a run that printed nothing.
    if (kopien < 0) {
        amEnde();
        return;
    }
    Ansicht(*this).PagesChanged();
    const bool grau = d.RGFarbe() == 1;
    AlsKopie = d.CBalsKopiedrucken->isChecked();
    print::TDurchgang durchgang;
    durchgang.schachtsteuerung = Schachtsteuerung;
    durchgang.schacht1 = d.ComboBox1->currentText();
    durchgang.schacht2 = d.ComboBox2->currentText();
    durchgang.alleSeiten = d.CBalle->isChecked();
    durchgang.von = AlsZahl(d.Evon->text());
    durchgang.bis = AlsZahl(d.Ebis->text());
    KopieNr = 0;
    for (int pass = 0; pass <= kopien; ++pass) {
        repaint();
        DokumentZeichnen();
        durchgang.seiten = Druckseiten.PageCount();
        // A job the printer refused (or a document without pages) ends the
        // run: the user has been told, nothing is booked and the document
        // stays in the page view.
        const bool weiter = print::DurchgangDrucken(
            durchgang, [this](const QString& eintrag) { return SchachtEinstellen(eintrag); },
            [&](int von, int bis) {
                // A copy's file says so; a name taken gets " (2)", ...
                const QString datei = KopieNr > 0 || AlsKopie ? print::Kopiedateiname(dateiname) : dateiname;
                return print::Drucken(Druckseiten, von, bis, titel, grau, datei);
            });
        if (!weiter) {
            KopieNr = 0;
            AlsKopie = false;
            amEnde();
            return;
        }
        ++KopieNr;
    }
    KopieNr = 0;
    AlsKopie = false;
    Lagerbuchung();

    if (d.ChLS->isChecked() && DokKopf.DokArt == 'R') {
        if (auto* box = findChild<QComboBox*>(QStringLiteral("CBFormular"))) box->setCurrentText(d.CBLief->currentText());
        DokKopf.DokArt = 'L';
        print::FormularLaden(DBPfad, 'L', ui::FromQt(d.CBLief->currentText()), "", DruckFormular);
        Dokument.Vortext = Textbaustein(*this, "Vortext Lieferschein");
        Dokument.Endtext = Textbaustein(*this, "Endtext Lieferschein");
        LieferscheinDrucken(grau);
    }
    VorschauBeenden();
    EditorLeeren();
    ZurListe();
    amEnde();
}

void TFormHaupt::LieferscheinDrucken(bool grau) {
    // The delivery note's number is drawn in the transaction that keeps it,
    // and that commits only once the printer took the job: a refused print
    // leaves the counter as it was, so no number is lost. The user is told
    // after the rollback, so no message waits while the numbering lock is
    // held.
    struct TNichtGedruckt : std::runtime_error {
        TNichtGedruckt() : std::runtime_error("Lieferschein nicht gedruckt") {}
    };
    QString titel;
    try {
        const bool gezogen = MitNummernsperre(Datenbank, [&] {
            const int nummer = NummerZiehen(Datenbank, TNummernkreis{"LetztLiefSNr", "Dokumente", "Nummer", "L"});
            Editor.ReNr = AnsiString(std::to_string(nummer));
            titel = QStringLiteral("Lieferschein_") + Qt(Editor.ReNr);
            repaint();
            DokumentZeichnen();
            if (!print::DruckenOhneMeldung(Druckseiten, 1, Druckseiten.PageCount(), titel, grau, Druckname(*this))) {
                throw TNichtGedruckt();
            }
        });
        if (!gezogen) {
            ui::MessageDlg("Fehler ...",
                           "Es konnte keine Lieferscheinnummer vergeben werden!\r\nDer Lieferschein wurde nicht "
                           "gedruckt.",
                           ui::mtError, ui::mbOK);
        }
    } catch (const TNichtGedruckt&) {
        print::DruckfehlerMelden(titel);
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

}  // namespace shell
