#include "app/accounting/op_listen.h"

#include <cmath>

#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using namespace rtl::literals;
using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;

namespace {

constexpr int64_t kZeile = 45;
const QColor kGrau(0xE0, 0xE0, 0xE0);
const QColor kGruen(0x00, 0x80, 0x00);

// Detail elements the before-print event fills, by index.
enum : size_t { dFaellig = 4, dArt = 5, dBrutto = 6, dOffen = 7 };

Element Text(ElementKind art, const QString& text, const char* feld, int64_t links, int64_t breite, bool fett = false,
             bool rechts = false) {
    Element e;
    e.kind = art;
    e.text = text;
    e.field = feld;
    e.left = links;
    e.width = breite;
    e.height = kZeile;
    e.font.bold = fett;
    if (rechts) e.align = report::TextAlign::Right;
    return e;
}

Element Kopf(const char* utf8, int64_t links, int64_t breite, bool rechts = false) {
    Element e = Text(ElementKind::Label, QString::fromUtf8(utf8), "", links, breite, true, rechts);
    e.top = 90;
    return e;
}

Band Streifen(BandKind art, int64_t hoehe, std::vector<Element> elemente) {
    Band b;
    b.kind = art;
    b.height = hoehe;
    b.elements = std::move(elemente);
    return b;
}

Element Linie(int64_t oben) {
    Element e = Text(ElementKind::Rule, {}, "", 0, 1900);
    e.top = oben;
    e.height = 1;
    return e;
}

}  // namespace

TOPListe::TOPListe(dac::TZadDatabase& db, const rtl::AnsiString& sortierWahl, rtl::TDateTime heute, bool kunden)
    : sortierWahl_(sortierWahl), heute_(heute), kunden_(kunden), gutschrift_(kunden ? 'G' : 'T') {
    OPAbfrage.SetDatabaseName(db.DatabaseName());
    Title = QStringLiteral("Offene Posten");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Today = [heute] { return heute; };

    Element titel = Text(ElementKind::Label, QStringLiteral("Offene Posten "), "", 0, 800, true);
    titel.font.pointSize = 14;
    titel.height = 70;
    Element datum = Text(ElementKind::Date, QStringLiteral("vom: "), "", 1300, 600, false, true);
    std::vector<Element> kopf = {titel,
                                 datum,
                                 Kopf("Rechnung", 0, 170),
                                 Kopf("vom", 180, 190),
                                 Kopf("Kd.-Nr.", 380, 125),
                                 Kopf("Kurzbezeichnung", 515, 390),
                                 Kopf("Rechnungssumme", 970, 330, true),
                                 Kopf("Offen", 1310, 200, true),
                                 Kopf("fällig", 1530, 190)};
    if (kunden_) kopf.push_back(Kopf("Auftrag", 1730, 170));
    kopf.push_back(Linie(140));

    std::vector<Element> detail = {Text(ElementKind::Field, {}, "Nummer", 0, 170),
                                   Text(ElementKind::Field, {}, "Datum", 180, 190),
                                   Text(ElementKind::Field, {}, "Kundennummer", 380, 125),
                                   Text(ElementKind::Field, {}, "Kurzbez", 515, 390),
                                   Text(ElementKind::Label, {}, "", 1530, 190),
                                   Text(ElementKind::Label, {}, "", 910, 50),
                                   Text(ElementKind::Label, {}, "", 970, 330, false, true),
                                   Text(ElementKind::Label, {}, "", 1310, 200, false, true)};
    detail[1].format = "dd.mm.yyyy";
    if (kunden_) detail.push_back(Text(ElementKind::Field, {}, "Auftragsnummer", 1730, 170));

    Element seite = Text(ElementKind::PageNumber, QStringLiteral("Seite: "), "", 1500, 400, false, true);
    seite.top = 15;
    Element brutto = Text(ElementKind::Label, {}, "", 970, 330, true, true);
    Element offen = Text(ElementKind::Label, {}, "", 1310, 200, true, true);
    brutto.top = offen.top = 15;

    Bands = {Streifen(BandKind::PageHeader, 160, std::move(kopf)), Streifen(BandKind::Detail, kZeile, std::move(detail)),
             Streifen(BandKind::Summary, 70, {Linie(5), brutto, offen}),
             Streifen(BandKind::PageFooter, 70, {Linie(5), seite})};
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    DataSet = &OPAbfrage;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { QuickRep1AfterPrint(); };
}

void TOPListe::QuickRep1BeforePrint() {
    const rtl::AnsiString arten = kunden_ ? "(Nummer > 0)and(Offen > 0.001)and((DokArt='R')or(DokArt='G'))"
                                          : "(Offen > 0.001)and((DokArt='S')or(DokArt='T'))";
    const rtl::AnsiString ordnung = sortierWahl_ == "Datum" ? " order by Datum,Nummer;" : " order by Nummer;";
    OPAbfrage.Close();
    shell::SqlSetzen(OPAbfrage, "select * from Dokumente where " + arten + ordnung);
    OPAbfrage.Open();
    summeBrutto_ = summeOffen_ = rtl::Currency();
    grau_ = false;
}

bool TOPListe::DetailBand1BeforePrint(Band& band) {
    grau_ = !grau_;
    band.color = grau_ ? kGrau : QColor(Qt::white);
    const rtl::TDateTime faellig =
        std::floor(OPAbfrage.FieldByName("Datum")->AsDateTime()) + OPAbfrage.FieldByName("NettoTage")->AsInteger();
    Element& f = band.elements[dFaellig];
    f.text = ui::ToQt(rtl::FormatDateTime("dd.mm.yyyy", faellig));
    f.font.color = heute_ > faellig ? QColor(Qt::red) : QColor(Qt::black);

    const rtl::AnsiString art = OPAbfrage.FieldByName("DokArt")->AsString();
    const bool gutschrift = art.size() == 1 && art[0] == gutschrift_;
    rtl::Currency brutto = rtl::Currency::FromDouble(OPAbfrage.FieldByName("GesBrutto")->AsFloat());
    rtl::Currency offen = rtl::Currency::FromDouble(OPAbfrage.FieldByName("Offen")->AsFloat());
    if (gutschrift) {
        brutto = -brutto;
        offen = -offen;
    }
    summeBrutto_ += brutto;
    summeOffen_ += offen;
    const QColor farbe = gutschrift ? kGruen : QColor(Qt::black);
    band.elements[dArt].text = ui::ToQt(art);
    band.elements[dBrutto].text = ui::ToQt(rtl::RoundCurrency(brutto, 2).Format(2));
    band.elements[dOffen].text = ui::ToQt(rtl::RoundCurrency(offen, 2).Format(2));
    for (size_t i : {dArt, dBrutto, dOffen}) band.elements[i].font.color = farbe;
    return true;
}

bool TOPListe::SummaryBand1BeforePrint(Band& band) {
    band.elements[1].text = ui::ToQt(rtl::RoundCurrency(summeBrutto_, 2).Format(2));
    band.elements[2].text = ui::ToQt(rtl::RoundCurrency(summeOffen_, 2).Format(2));
    return true;
}

void TOPListe::QuickRep1AfterPrint() {
    OPAbfrage.Close();
}

}  // namespace accounting
