/*
 * Builds the outgoing invoice journal as a banded list in four layouts and fills it row by row
 * from an open selection. Aufbauen creates the bands and named labels once, in the constructor;
 * during a run QuickRep1BeforePrint resets the sums, QuickRep1NeedData fills the labels for one
 * record and adds it to Summen, and the band handlers put in headings, shading, tax line and
 * totals. Construction and filling meet only in the label names, so a name changed on one side
 * must change on the other. DruckenMitDialog wraps such a run in the printer dialog.
 */
#include "app/accounting/rabuch_berichte.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPainter>

#include <cmath>

#include "app/shell/clock.h"
#include "platform/db/field.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;

namespace {

constexpr int64_t kZeile = report::kListLine;
// The captions stand at 215 and the rule under them at 270 - 8 = 262, so both fit inside the
// header band.
constexpr int64_t kKopfHoehe = 270;

// A column: caption, detail label, position and width; right-aligned
// amounts.
struct Spalte {
    const char* titel;
    // The name the filling methods pass to Label(); Aufbauen also derives the names of the summary
    // labels from it.
    const char* name;
    int64_t links;
    int64_t breite;
    bool rechts;
};

Element Linie(int64_t oben, int64_t breite) { return report::RuleAt(oben, breite); }

QString Qt(const AnsiString& text) { return ui::ToQt(text); }

QString Datum(double wert) { return Qt(rtl::FormatDateTime("dd.mm.yyyy", wert)); }

// A whole number column (null reads as 0).
QString Zahl(db::TDataSet& ds, const char* feld) { return QString::number(ds.FieldByName(feld)->AsInteger()); }

}  // namespace

// The order matters: Aufbauen reads PageOrientation for the width, and the band handlers can be
// attached only once it has created the bands. It also clears Bands, so calling it again later
// would drop these handlers.
TRABuchBericht::TRABuchBericht(TRABuchLayout layout) : layout_(layout) {
    Title = QStringLiteral("RA-Buch");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    PageOrientation = layout == TRABuchLayout::Breit || layout == TRABuchLayout::Ausf ? report::Orientation::Landscape
                                                                                     : report::Orientation::Portrait;
    Today = [] { return shell::Today(); };
    Aufbauen();
    NeedData = [this] { return QuickRep1NeedData(); };
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    FindBand(BandKind::PageHeader)->BeforePrint = [this](Band& b) { return PageHeaderBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    if (Band* d = FindBand(BandKind::Detail)) d->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    // Only the Ausf layout has a child band; for the others FindBand finds none.
    if (Band* c = FindBand(BandKind::Child)) c->BeforePrint = [this](Band& b) { return ChildBand1BeforePrint(b); };
}

TRABuchBericht::~TRABuchBericht() = default;

void TRABuchBericht::Aufbauen() {
    const bool quer = PageOrientation == report::Orientation::Landscape;
    // The columns of each layout must end within this width: Breit ends at 2290 + 200 = 2490 of
    // 2770, Einfach at 1600 + 200 = 1800 of 1900.
    const int64_t breite = quer ? 2770 : 1900;
    std::vector<Spalte> spalten;
    switch (layout_) {
        case TRABuchLayout::Einfach:
            spalten = {{"Art", "QRArt", 0, 50, false},           {"Nummer", "QRNummer", 55, 150, true},
                       {"Kunde", "QRKunde", 220, 500, false},    {"Datum", "QRDatum", 730, 170, false},
                       {"Ges. Netto", "QRNetto", 910, 170, true}, {"Netto SC0", "QRNetto0", 1090, 160, true},
                       {"Netto SC1", "QRNetto1", 1260, 160, true}, {"Netto SC2", "QRNetto2", 1430, 160, true},
                       {"Ges. Brutto", "QRBrutto", 1600, 200, true}};
            break;
        case TRABuchLayout::Breit:
            spalten = {{"Art", "QRArt", 0, 50, false},
                       {"Nummer", "QRNummer", 55, 150, true},
                       {"Auftrags-Nr.", "QRAuftrag", 215, 205, true},
                       {"Kunde", "QRKunde", 440, 580, false},
                       {"Datum", "QRDatum", 1030, 170, false},
                       {"Ges. Netto", "QRNetto", 1210, 200, true},
                       {"Netto SC0", "QRNetto0", 1420, 200, true},
                       {"Netto SC1", "QRNetto1", 1630, 200, true},
                       {"Netto SC2", "QRNetto2", 1840, 200, true},
                       {"Ges. Brutto", "QRBrutto", 2050, 220, true},
                       {"bezahlt am", "QRBezahlt", 2290, 200, true}};
            break;
        case TRABuchLayout::Ausf:
            spalten = {{"Art", "QRArt", 0, 50, false},
                       {"Nummer", "QRNummer", 55, 150, true},
                       {"Auftrags-Nr.", "QRAuftrag", 215, 205, true},
                       {"Kunde", "QRKunde", 440, 580, false},
                       {"Datum", "QRDatum", 1030, 170, false},
                       {"Ges. Netto", "QRNetto", 1210, 220, true},
                       {"Ges. Brutto", "QRBrutto", 1440, 220, true},
                       {"bezahlt am", "QRBezahlt", 1680, 200, true}};
            break;
        case TRABuchLayout::Kunde:
            spalten = {{"Art", "QRArt", 0, 50, false},           {"Nummer", "QRNummer", 55, 150, true},
                       {"Datum", "QRDatum", 235, 160, false},    {"Ges. Netto", "QRNetto", 400, 180, true},
                       {"Netto SC0", "QRNetto0", 590, 170, true}, {"Netto SC1", "QRNetto1", 770, 170, true},
                       {"Netto SC2", "QRNetto2", 950, 170, true}, {"Ges. Brutto", "QRBrutto", 1130, 190, true},
                       {"offen", "QRoffen", 1330, 190, true}};
            break;
    }

    Bands.clear();
    for (BandKind art : {BandKind::PageHeader, BandKind::Detail, BandKind::Child, BandKind::Summary,
                         BandKind::PageFooter}) {
        if (art == BandKind::Child && layout_ != TRABuchLayout::Ausf) continue;
        Band b;
        b.kind = art;
        Bands.push_back(b);
    }
    FindBand(BandKind::PageHeader)->height = kKopfHoehe;
    FindBand(BandKind::Detail)->height = kZeile;
    // A fixed grey, which sets the row off from the tax line below it. The other layouts get their
    // colour row by row in DetailBand1BeforePrint.
    if (layout_ == TRABuchLayout::Ausf) FindBand(BandKind::Detail)->color = report::kRowGrey;

    // Page header: title, headings, date of printing, captions.
    JournalKopf(QStringLiteral("Rechnungsausgangsbuch"), breite);
    for (const Spalte& s : spalten) {
        // This one caption gets a name because QuickRep1BeforePrint switches its text between
        // order and project number; the others stay as built.
        const std::string kopf = s.name == std::string("QRAuftrag") ? "QRLabel16" : std::string();
        // Caption and detail label share left edge, width and alignment, so the amounts stand
        // under their heading.
        Neu(BandKind::PageHeader, kopf, JournalText(QString::fromUtf8(s.titel), s.links, 215, s.breite, true, s.rechts));
        Neu(BandKind::Detail, s.name, JournalText({}, s.links, 0, s.breite, false, s.rechts));
    }
    Neu(BandKind::PageHeader, {}, Linie(kKopfHoehe - 8, breite));

    // Tax line under each row of the detailed layout.
    if (layout_ == TRABuchLayout::Ausf) {
        Band& kind = *FindBand(BandKind::Child);
        kind.height = kZeile;
        // Indented by 70 and narrowed by the same amount, so the line ends at the right edge of
        // the list: 70 + 2700 = 2770.
        Neu(BandKind::Child, "QRSteuer", JournalText({}, 70, 0, breite - 70, false, false, 8));
    }

    // Summary: "Gesamt:" and the sums under their columns.
    Band& summe = *FindBand(BandKind::Summary);
    // The taller band makes room for a second line, at 62 under the column sums or at 65 in Ausf.
    // Breit has one line of sums and needs only 70.
    summe.height = layout_ == TRABuchLayout::Breit ? 70 : 120;
    Neu(BandKind::Summary, {}, Linie(5, breite));
    Neu(BandKind::Summary, "QRLabelGesamt", JournalText(QStringLiteral("Gesamt:"), 0, 15, 200, true));
    if (layout_ == TRABuchLayout::Ausf) {
        // This layout has no columns per tax code, so the sums are printed as two texts running
        // across the page instead of under columns.
        Neu(BandKind::Summary, "QRGesNetto", JournalText({}, 220, 15, breite - 220, true));
        Neu(BandKind::Summary, "QRGesBrutto", JournalText({}, 220, 65, breite - 220, true));
    } else {
        for (const Spalte& s : spalten) {
            const std::string name = s.name;
            // Tested before the prefix below, which "QRNetto" would match as well: with nothing
            // left after the seventh character it would get a tax label named just "QRUst", which
            // SummaryBand1BeforePrint does not fill.
            if (name == "QRNetto" || name == "QRBrutto") {
                Neu(BandKind::Summary, name == "QRNetto" ? "QRGesNetto" : "QRGesBrutto",
                    JournalText({}, s.links, 15, s.breite, true, true));
            } else if (name.rfind("QRNetto", 0) == 0) {
                // The digit after "QRNetto" carries over: "QRNetto1" leads to "QRGesNetto1" and,
                // outside Breit, to "QRUst1" below it. Code 0 gets no tax label, which is why the
                // summary fills QRUst from 1.
                Neu(BandKind::Summary, "QRGesNetto" + name.substr(7), JournalText({}, s.links, 15, s.breite, true, true));
                if (layout_ != TRABuchLayout::Breit && name != "QRNetto0")
                    Neu(BandKind::Summary, "QRUst" + name.substr(7), JournalText({}, s.links, 62, s.breite, false, true));
            }
        }
    }

    // Page footer: "Seite: n" on the right.
    Band& fuss = *FindBand(BandKind::PageFooter);
    fuss.height = 70;
    JournalFuss(breite);
}

// Starts each run from zero and from the first record. Without this a print after a preview would
// add to the old sums and find the selection already at its end. The shading state grau_ is left
// as it is.
void TRABuchBericht::QuickRep1BeforePrint() {
    Summen.Leeren();
    Steuertext.clear();
    if (Auswahl != nullptr && Auswahl->Active()) Auswahl->First();
    if (layout_ == TRABuchLayout::Breit || layout_ == TRABuchLayout::Ausf) {
        Label("QRLabel16").text = MitProjekt && MitProjekt() ? QStringLiteral("Projekt-Nr.")
                                                             : QStringLiteral("Auftrags-Nr.");
    }
}

// Moves on as soon as the labels are filled, so the selection is already one record ahead when the
// bands of this row are printed. Band handlers must therefore rely on the labels and Steuertext,
// not on Auswahl.
bool TRABuchBericht::QuickRep1NeedData() {
    if (Auswahl == nullptr || !Auswahl->Active() || Auswahl->Eof()) return false;
    ZeileFuellen();
    Auswahl->Next();
    return true;
}

void TRABuchBericht::ZeileFuellen() {
    db::TDataSet& ds = *Auswahl;
    // The sign is turned before the amounts are shown or summed, so a credit note lowers the
    // totals: an invoice of 100 and a credit note of 30 give 70.
    const TJournalZeile z = Vorzeichen(JournalZeileLesen(ds));
    const QString art = Qt(z.DokArt.substr(0, 1));
    Label("QRArt").text = art;
    Label("QRNummer").text = Zahl(ds, "Nummer");
    Label("QRDatum").text = Datum(ds.FieldByName("Datum")->AsDateTime());
    Label("QRNetto").text = Qt(BetragText(z.GesNetto));
    Label("QRBrutto").text = Qt(BetragText(z.GesBrutto));
    // The Kunde layout has no customer column, and asking for its label here would go against what
    // Aufbauen created.
    if (layout_ != TRABuchLayout::Kunde) {
        Label("QRKunde").text =
            Qt(ds.FieldByName("Kurzbez")->AsString() + " (" + ds.FieldByName("Kundennummer")->AsString() + ")");
    }
    if (layout_ == TRABuchLayout::Breit || layout_ == TRABuchLayout::Ausf) {
        Label("QRAuftrag").text = Zahl(ds, MitProjekt && MitProjekt() ? "Projekt" : "Auftragsnummer");
        db::TField* bezahlt = ds.FieldByName("BezahltAm");
        // A null date and a stored 0 are both taken as unpaid and leave the column blank instead
        // of printing a date.
        const double am = bezahlt->IsNull() ? 0.0 : bezahlt->AsDateTime();
        Label("QRBezahlt").text = am == 0.0 ? QString() : Datum(am);
    }
    if (layout_ != TRABuchLayout::Ausf) {
        // The columns stop at code 2; Ausf has none and shows the tax details as text in the child
        // band.
        for (int k = 0; k < 3; ++k) Label("QRNetto" + std::to_string(k)).text = Qt(BetragText(z.Netto[k]));
    }
    if (layout_ == TRABuchLayout::Kunde) {
        db::TField* offen = ds.FieldByName("Offen");
        Label("QRoffen").text = Qt(BetragText(offen->IsNull() ? Currency() : Geldwert(offen->AsFloat())));
    }
    // Adds the row to the running sums and keeps the returned tax text for the child band, which
    // is printed before the next record is read.
    Steuertext = Summen.Hinzufuegen(z);
}

bool TRABuchBericht::PageHeaderBand1BeforePrint(Band&) {
    if (layout_ == TRABuchLayout::Kunde) {
        Label("QRLabel1").text = QStringLiteral("Rechnungsausgang");
    } else {
        // Ueberschrift is asked while the header is made, so the heading is the one standing in
        // the dialog at that moment. The Kunde branch leaves QRLabel2 alone, because its caller
        // sets it.
        Label("QRLabel2").text.clear();
        Label("QRLabel3").text = Ueberschrift ? Ueberschrift() : QString();
    }
    return true;
}

bool TRABuchBericht::DetailBand1BeforePrint(Band& band) {
    if (layout_ == TRABuchLayout::Ausf) return true;
    // ShadeRow works on grau_, the member that carries the alternation from row to row.
    report::ShadeRow(band, grau_);
    return true;
}

bool TRABuchBericht::ChildBand1BeforePrint(Band&) {
    // A row without tax text has its child band refused, so no empty line is asked for.
    if (Steuertext.empty()) return false;
    Label("QRSteuer").text = Qt(Steuertext);
    return true;
}

bool TRABuchBericht::SummaryBand1BeforePrint(Band&) {
    if (layout_ == TRABuchLayout::Ausf) {
        Label("QRGesNetto").text = Qt(Summen.NettoText());
        Label("QRGesBrutto").text = Qt(Summen.BruttoText());
        return true;
    }
    Label("QRGesNetto").text = Qt(BetragText(Summen.GesNetto));
    Label("QRGesBrutto").text = Qt(BetragText(Summen.GesBrutto));
    for (int k = 0; k < 3; ++k) Label("QRGesNetto" + std::to_string(k)).text = Qt(BetragText(Summen.Netto[k]));
    if (layout_ != TRABuchLayout::Breit) {
        for (int k = 1; k < 3; ++k)
            Label("QRUst" + std::to_string(k)).text = "(=" + Qt(BetragText(Summen.Ust[k])) + ")";
    }
    return true;
}

// Created on first use and then kept, so A4 and the orientation are set once and do not undo what
// was chosen later in the printer dialog.
QPrinter& TRABuchBericht::Drucker() {
    if (!drucker_) {
        drucker_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        drucker_->setPageSize(QPageSize(QPageSize::A4));
        drucker_->setPageOrientation(PageOrientation == report::Orientation::Landscape ? QPageLayout::Landscape
                                                                                       : QPageLayout::Portrait);
    }
    return *drucker_;
}

bool TRABuchBericht::DruckenMitDialog() {
    QPrinter& drucker = Drucker();
    drucker.setDocName(Title);
    {
        // The inner block ends the dialog before the pages are prepared. Cancelling returns false,
        // and the caller then skips the question about locking.
        QPrintDialog dialog(&drucker);
        dialog.setObjectName(QStringLiteral("Druckerauswahl"));
        if (ui::Dialogs().ShowModal(dialog) != ui::mrOk) return false;
    }
    Prepare();
    // A printer or PDF file that does not take the pages is told, and the
    // run stops before it asks to lock the invoices.
    if (PrintPages(drucker)) return true;
    Misslungen(drucker);
    return false;
}

}  // namespace accounting
