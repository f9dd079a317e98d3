/*
 * Runs the dunning dialog from two grids whose cell texts are the working state: marks, levels,
 * dates and amounts are written as text and read back from there when letters are made. FormShow
 * and SBWeiter1Click both walk the main form's TmpQuery, first adding up per customer, then
 * listing the invoices of the marked customers. BitBtn1Click then goes through MahnKunden and has
 * Mahnung fill the shared document once per customer, row by row, with a subtotal after each level
 * group. The order matters: MahnKunden and the invoice grid are filled only by SBWeiter1Click, and
 * FormShow and FormClose empty the list again.
 */
#include "app/accounting/mahnwesen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/print/layout_choice.h"
#include "app/print/layout_list.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "ui_TFMahnwesenStart.h"

namespace accounting {
namespace {

using namespace rtl::literals;

// Marks are compared as whole texts, leading blank included, so writing and testing a mark must
// both go through this constant.
constexpr const char* kMarke = " x";
const char* const kKundenTitel[] = {" x", " Nummer", " Kurzbezeichnung", " Offen"};
// Thirteen titles in the order of TMahnSpalte. The array's length sets the grid's column count, so
// a new column needs an entry here, one in the enum and one in the row built by SBWeiter1Click.
// The last column has no title and holds the order number.
const char* const kMahnTitel[] = {" x",        " Nummer",        " Kurzbezeichnung", " Datum",    " Nummer",
                                  " GesBrutto", " offen",         " Mahnstufe",       " BezahltBrutto",
                                  " BezahltSkonto", " LetzteMahnung", " Nettotage",   ""};

// Two decimals, halves away from zero, no thousands separator.
AnsiString Fest(Currency betrag) { return rtl::RoundCurrency(betrag, 2).Format(2); }

// Mahnung and MahnzeileSchreiben read these texts back through Tag, so the format has to stay one
// that TryStrToDate accepts.
AnsiString Datumstext(rtl::TDateTime tag) { return rtl::FormatDateTime("dd.mm.yyyy", tag); }

// The floor for the date of the last reminder: earlier dates are shown as this day, and Mahnung
// starts its search for the latest date from it.
rtl::TDateTime Jahr1900() { return rtl::EncodeDate(1900, 1, 1); }

// The grid cell's text (empty when the cell has no item).
AnsiString Zelle(const QTableWidget& grid, int zeile, int spalte) {
    const QTableWidgetItem* item = grid.item(zeile, spalte);
    return item ? ui::FromQt(item->text()) : AnsiString();
}

// An existing item keeps its formatting and only gets a new text. A new item belongs to the grid
// once setItem has taken it, so nobody deletes it here.
void ZelleSetzen(QTableWidget& grid, int zeile, int spalte, const AnsiString& text) {
    if (QTableWidgetItem* item = grid.item(zeile, spalte)) {
        item->setText(ui::ToQt(text));
    } else {
        grid.setItem(zeile, spalte, new QTableWidgetItem(ui::ToQt(text)));
    }
}

// One title row above one empty data row.
template <size_t N>
void GridEinrichten(QTableWidget& grid, const char* const (&titel)[N]) {
    // clear() removes items and headers but keeps the row and column counts, which is why both
    // counts are set again below.
    grid.clear();
    grid.setColumnCount(static_cast<int>(N));
    QStringList namen;
    for (const char* t : titel) namen << QString::fromLatin1(t);
    grid.setHorizontalHeaderLabels(namen);
    // The remaining row has no items, so Datenzeile rejects it and it can be neither marked nor
    // printed.
    grid.setRowCount(1);
    grid.setColumnWidth(0, 28);
    grid.setColumnWidth(2, 170);
}

// A data row holds a customer number; the empty row of an empty list does
// not, and is never marked.
bool Datenzeile(const QTableWidget& grid, int zeile) {
    // Column 1 holds the customer number in both grids, which lets the mark helpers below serve
    // either of them.
    const QTableWidgetItem* item = grid.item(zeile, 1);
    return item != nullptr && !item->text().isEmpty();
}

// Anything other than the exact mark, a missing item included, counts as unmarked and becomes
// marked. Rows out of range and the empty row are left alone.
void Umschalten(QTableWidget& grid, int zeile) {
    if (zeile < 0 || zeile >= grid.rowCount() || !Datenzeile(grid, zeile)) return;
    ZelleSetzen(grid, zeile, 0, Zelle(grid, zeile, 0) == kMarke ? "" : kMarke);
}

void AlleSetzen(QTableWidget& grid, bool markiert) {
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (Datenzeile(grid, r)) ZelleSetzen(grid, r, 0, markiert ? kMarke : "");
    }
}

bool Markiert(const QTableWidget& grid, int zeile) { return Zelle(grid, zeile, 0) == kMarke; }

// Reads back amounts that Fest wrote into a cell. Unreadable text counts as zero instead of
// stopping the letter.
Currency Betrag(const AnsiString& text) {
    Currency c;
    return Currency::TryParse(text, c) ? c : Currency();
}

// Unreadable or empty text gives 0, so an invoice without a readable level is treated as level 0.
int Ganzzahl(const AnsiString& text) {
    int n = 0;
    return rtl::TryStrToInt(rtl::Trim(text), n) ? n : 0;
}

// Unreadable text gives day 0. In Mahnung such a value cannot displace a real reminder date,
// because the latest date wins.
rtl::TDateTime Tag(const AnsiString& text) {
    rtl::TDateTime t = 0;
    return rtl::TryStrToDate(text, t) ? t : 0;
}

// The fields of the overdue-invoice query, found once per walk.
struct TRechnungsfelder {
    // The pointers follow the query's cursor: after each Next() the same members read the new
    // current record. They belong to the query, so this object is meant for one walk over an open
    // query.
    explicit TRechnungsfelder(db::TDataSet& q)
        : Kunde(q.FieldByName("Kundennummer")), Kurzbez(q.FieldByName("Kurzbez")), Datum(q.FieldByName("Datum")),
          Nummer(q.FieldByName("Nummer")), Brutto(q.FieldByName("GesBrutto")), Offen(q.FieldByName("offen")),
          Bezahlt(q.FieldByName("BezahltBrutto")), Skonto(q.FieldByName("BezahltSkonto")),
          Letzte(q.FieldByName("LetzteMahnung")), Nettotage(q.FieldByName("Nettotage")),
          Stufe(q.FieldByName("Mahnstufe")), Auftrag(q.FieldByName("Auftragsnummer")) {}
    // Overdue: today is later than the invoice date plus the days of credit.
    bool Ueberfaellig(rtl::TDateTime heute) const {
        // The due day itself is not overdue yet. An invoice of 1 March with 14 days of credit is
        // due on 15 March and counts as overdue from 16 March.
        return heute > Datum->AsDateTime() + Nettotage->AsInteger();
    }
    // The float is turned into a fixed-point amount before anything is added, so the customer
    // totals do not collect binary fractions.
    Currency OffenerBetrag() const { return Currency::FromDouble(Offen->AsFloat()); }

    db::TField *Kunde, *Kurzbez, *Datum, *Nummer, *Brutto, *Offen, *Bezahlt, *Skonto, *Letzte, *Nettotage, *Stufe,
        *Auftrag;
};

// Puts the held value back when the scope ends, however it ends.
class TZurueck {
public:
    // The function runs in the destructor, which is noexcept, so it must not let an exception out;
    // that would end the program.
    explicit TZurueck(std::function<void()> zurueck) : zurueck_(std::move(zurueck)) {}
    ~TZurueck() { zurueck_(); }
    // A copy would run the restoring function a second time.
    TZurueck(const TZurueck&) = delete;
    TZurueck& operator=(const TZurueck&) = delete;

private:
    std::function<void()> zurueck_;
};

}  // namespace

// Worked through: 30 days on 1000.00 at 6 percent is 30 x 10,000,000 x 60,000 = 1.8 x 10^13.
// Divided by 3.6 x 10^10 this gives 500 cents, so the result is 5.00.
Currency Mahnzins(int tage, Currency offen, Currency satz) {
    // tage x offen x satz is in ten-thousandths squared; to cents divide by
    // 36000 x 10^6. Both amounts fit 64 bits, so the product fits 128.
    const __int128 zaehler = static_cast<__int128>(tage) * offen.Raw() * satz.Raw();
    const __int128 nenner = static_cast<__int128>(36000) * 1000000;
    // Past this point the numerator is positive, so adding half the denominator before the integer
    // division rounds a half cent up.
    if (zaehler <= 0) return Currency();
    const __int128 cent = (zaehler + nenner / 2) / nenner;
    // The cents are multiplied by 100 to get ten-thousandths again, so the largest permitted value
    // is a hundredth of the 64-bit range. Testing before the cast keeps a large result from being
    // cut off silently.
    constexpr __int128 kGrenze = INT64_MAX / 100;
    if (cent > kGrenze) throw rtl::EOverflow(AnsiString("Mahnzins: Überlauf"_ansi));
    return Currency::FromRaw(static_cast<int64_t>(cent) * 100);
}

// The main form is both the Qt parent and the source of all tables and the shared document. It is
// dereferenced here, so it must not be null.
TFMahnwesenStart::TFMahnwesenStart(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFMahnwesenStart>()), haupt_(*haupt) {
    ui->setupUi(this);
    setWindowFlag(Qt::Window);
    GridEinrichten(*ui->SGKunden, kKundenTitel);
    GridEinrichten(*ui->SGMahn, kMahnTitel);
    for (QTableWidget* g : {ui->SGKunden, ui->SGMahn}) {
        g->verticalHeader()->setVisible(false);
        g->verticalHeader()->setDefaultSectionSize(20);
    }
    ui->CBMahnzinsen->setChecked(false);
    ui->CBMahngebuehr->setChecked(false);
    connect(ui->SGKunden, &QTableWidget::cellClicked, this, [this](int r, int c) { SGKundenSelectCell(r, c); });
    connect(ui->SGMahn, &QTableWidget::cellClicked, this, [this](int r, int c) { SGMahnSelectCell(r, c); });
    connect(ui->SBalle1, &QPushButton::clicked, this, [this] { SBalle1Click(); });
    connect(ui->SBkeine1, &QPushButton::clicked, this, [this] { SBkeine1Click(); });
    connect(ui->SBalle2, &QPushButton::clicked, this, [this] { SBalle2Click(); });
    connect(ui->SBkeine2, &QPushButton::clicked, this, [this] { SBkeine2Click(); });
    connect(ui->SBWeiter, &QPushButton::clicked, this, [this] { SBWeiter1Click(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // The after-print routine reads the grid of the letter just printed.
    haupt_.MahnZeilen = [this] { return MahnZeilen(); };
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the complete
// type to delete it.
TFMahnwesenStart::~TFMahnwesenStart() = default;

void TFMahnwesenStart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Refilling the grids then would throw away the user's marks.
    if (!event->spontaneous()) FormShow();
}

void TFMahnwesenStart::done(int result) {
    // accept() and reject() both end in done(), so the cleanup runs whichever way the dialog is
    // finished.
    FormClose();
    QDialog::done(result);
}

// When there is no dunning layout, a placeholder text stands in the box instead of a name.
// BitBtn1Click recognises it through FormularGewaehlt and asks the user.
void TFMahnwesenStart::FormulareSuchen() {
    QComboBox& box = *ui->CBFormular;
    box.clear();
    const std::vector<AnsiString> namen = print::Mahnformulare(haupt_.DBPfad);
    for (const AnsiString& n : namen) box.addItem(ui::ToQt(n));
    if (namen.empty()) {
        box.setEditText(ui::ToQt(AnsiString(print::kFormularFehlt)));
    } else {
        box.setCurrentIndex(0);
    }
}

void TFMahnwesenStart::FormShow() {
    FormulareSuchen();
    // Closing first makes sure the table is opened anew for this run. The interest rates and fees
    // of each level are later read from it.
    if (haupt_.Globals.Active()) haupt_.Globals.Close();
    haupt_.Globals.Open();
    MahnKunden.clear();
    GridEinrichten(*ui->SGKunden, kKundenTitel);
    GridEinrichten(*ui->SGMahn, kMahnTitel);

    dac::TZadQuery& q = haupt_.TmpQuery;
    // Without an open query both grids stay at their single empty row.
    if (!q.Active()) return;
    QTableWidget& g = *ui->SGKunden;
    const rtl::TDateTime heute = shell::Today();
    // One row per customer number in the order of its first overdue
    // invoice; the query's order by short name does not keep a customer's
    // invoices together when two customers share a short name.
    std::unordered_map<AnsiString, int> zeilen;
    // The index into this vector is also the grid row. Overdue invoices of customers 100, 200 and
    // 100 give rows 0 and 1, and the third invoice is added to summen[0].
    std::vector<Currency> summen;
    const TRechnungsfelder f(q);
    for (q.First(); !q.Eof(); q.Next()) {
        if (!f.Ueberfaellig(heute)) continue;
        const AnsiString kunde = f.Kunde->AsString();
        // try_emplace stores the next free row only when the customer is new; otherwise it returns
        // the row given earlier.
        const auto [it, neu] = zeilen.try_emplace(kunde, static_cast<int>(summen.size()));
        if (neu) {
            summen.push_back(Currency());
            const int r = it->second;
            // GridEinrichten has already made row 0, so the grid grows only from the second
            // customer on.
            if (r > 0) g.setRowCount(r + 1);
            // Customers start marked; the user takes out those who should get no letter.
            ZelleSetzen(g, r, 0, kMarke);
            ZelleSetzen(g, r, 1, kunde);
            ZelleSetzen(g, r, 2, f.Kurzbez->AsString());
        }
        summen[static_cast<size_t>(it->second)] += f.OffenerBetrag();
    }
    // The totals are complete only after the whole walk, and rounding happens once on the finished
    // sum.
    for (size_t r = 0; r < summen.size(); ++r) ZelleSetzen(g, static_cast<int>(r), 3, Fest(summen[r]));
}

void TFMahnwesenStart::SBWeiter1Click() {
    QTableWidget& kunden = *ui->SGKunden;
    MahnKunden.clear();
    std::unordered_set<AnsiString> gewaehlt;
    for (int r = 0; r < kunden.rowCount(); ++r) {
        if (!Markiert(kunden, r) || !Datenzeile(kunden, r)) continue;
        const AnsiString kunde = Zelle(kunden, r, 1);
        // The set answers the membership test in the walk below, while the vector keeps the grid's
        // order, which becomes the order of the letters.
        if (gewaehlt.insert(kunde).second) MahnKunden.push_back(kunde);
    }

    QTableWidget& g = *ui->SGMahn;
    // Emptied before the early return, so that invoices of an earlier choice do not stay behind
    // when no customer is marked now.
    GridEinrichten(g, kMahnTitel);
    dac::TZadQuery& q = haupt_.TmpQuery;
    if (!q.Active() || gewaehlt.empty()) return;
    const rtl::TDateTime heute = shell::Today();
    const rtl::TDateTime jahr1900 = Jahr1900();
    const TRechnungsfelder f(q);
    // The rows are collected first because their number is known only after the walk; the grid is
    // then sized once.
    std::vector<std::array<AnsiString, 13>> zeilen;
    for (q.First(); !q.Eof(); q.Next()) {
        if (!f.Ueberfaellig(heute)) continue;
        AnsiString kunde = f.Kunde->AsString();
        if (gewaehlt.count(kunde) == 0) continue;
        const rtl::TDateTime letzte = f.Letzte->AsDateTime();
        // The thirteen texts must stand in the order of TMahnSpalte, as the inner loop below
        // copies them by position. The customer number can be moved from because the test against
        // the chosen customers is already done.
        zeilen.push_back({kMarke, std::move(kunde), f.Kurzbez->AsString(), Datumstext(f.Datum->AsDateTime()),
                          std::to_string(f.Nummer->AsInteger()),
                          Fest(Currency::FromDouble(f.Brutto->AsFloat())), Fest(f.OffenerBetrag()),
                          std::to_string(f.Stufe->AsInteger()),
                          Fest(Currency::FromDouble(f.Bezahlt->AsFloat())),
                          Fest(Currency::FromDouble(f.Skonto->AsFloat())),
                          letzte > jahr1900 ? Datumstext(letzte) : AnsiString("01.01.1900"),
                          std::to_string(f.Nettotage->AsInteger()), f.Auftrag->AsString()});
    }
    if (zeilen.empty()) return;
    // Holds back repainting until all cells are filled.
    g.setUpdatesEnabled(false);
    g.setRowCount(static_cast<int>(zeilen.size()));
    for (size_t r = 0; r < zeilen.size(); ++r) {
        for (int c = 0; c < 13; ++c) {
            g.setItem(static_cast<int>(r), c, new QTableWidgetItem(ui::ToQt(zeilen[r][static_cast<size_t>(c)])));
        }
    }
    g.setUpdatesEnabled(true);
}

// A mark changed here reaches MahnKunden only when SBWeiter1Click runs again. Marks in the invoice
// grid count at once, as Mahnung reads them from the cells.
void TFMahnwesenStart::SGKundenSelectCell(int row, int /*column*/) { Umschalten(*ui->SGKunden, row); }
void TFMahnwesenStart::SGMahnSelectCell(int row, int /*column*/) { Umschalten(*ui->SGMahn, row); }
void TFMahnwesenStart::SBalle1Click() { AlleSetzen(*ui->SGKunden, true); }
void TFMahnwesenStart::SBkeine1Click() { AlleSetzen(*ui->SGKunden, false); }
void TFMahnwesenStart::SBalle2Click() { AlleSetzen(*ui->SGMahn, true); }
void TFMahnwesenStart::SBkeine2Click() { AlleSetzen(*ui->SGMahn, false); }

// Unmarked rows are returned too, with their empty mark, so the receiver has to test the mark
// itself. The cells are read at the time of the call.
std::vector<shell::TMahnZeile> TFMahnwesenStart::MahnZeilen() const {
    const QTableWidget& g = *ui->SGMahn;
    std::vector<shell::TMahnZeile> zeilen;
    for (int r = 0; r < g.rowCount(); ++r) {
        if (!Datenzeile(g, r)) continue;
        zeilen.push_back({Zelle(g, r, kMsMarke), Zelle(g, r, kMsKunde), Zelle(g, r, kMsNummer)});
    }
    return zeilen;
}

void TFMahnwesenStart::BitBtn1Click() {
    shell::TFormHaupt& h = haupt_;
    // Remembers which tables were already open, so that only those opened here are closed again.
    const bool kundenOffen = h.Kunden.Active();
    const bool texteOffen = h.Textbausteine.Active();
    if (!kundenOffen) h.Kunden.Open();
    if (!texteOffen) h.Textbausteine.Open();
    // Declared before the guard for the document, so it runs after it: the document is put back
    // first, then the tables are closed.
    const TZurueck schliessen([&] {
        if (!kundenOffen) h.Kunden.Close();
        if (!texteOffen) h.Textbausteine.Close();
    });

    const QTableWidget& g = *ui->SGMahn;
    for (int r = 0; r < g.rowCount(); ++r) {
        // One marked invoice at level 3 or above stops the whole run before any letter is made.
        // The levels that pass, up to 2, use the texts, rates and fees numbered one higher, up to
        // 3.
        if (Datenzeile(g, r) && Markiert(g, r) && Ganzzahl(Zelle(g, r, kMsStufe)) > 2) {
            ui::MessageDlg("Achtung ...",
                           AnsiString("Es wurde mind.eine Rechnung mit der Mahnstufe 3 gefunden.\r\nSie sollten "
                                      "diese Rechnung(en) vom Druck ausschließen, oder die Mahnstufe(n) "
                                      "herabsetzen."_ansi),
                           ui::mtWarning, ui::mbOK);
            return;
        }
    }

    // The box's placeholder is no layout: the user picks a dunning layout
    // before any letter is made.
    if (!print::FormularGewaehlt(ui::FromQt(ui->CBFormular->currentText()))) {
        const AnsiString gewaehlt = print::FormularWaehlen(
            this, print::Mahnformulare(h.DBPfad),
            AnsiString("Für die Mahnungen ist kein Formular gewählt. Bitte wählen Sie ein Mahnformular "
                       "(ein Formular, dessen Name mit MAHNUNG beginnt)."_ansi));
        // An empty name means nothing was chosen. The run ends here, before the shared document
        // has been touched.
        if (gewaehlt.empty()) return;
        // The choice goes back into the box because the preview takes the layout name from there.
        ui->CBFormular->setEditText(ui::ToQt(gewaehlt));
    }

    // The letters borrow the editor's document; it is put back as it was
    // after the last letter, also when a letter fails.
    const shell::TDokument gemerkt = h.Dokument;
    const TZurueck zurueck([&] {
        h.Dokument = gemerkt;
        h.Dokument.Positionen.Changed();
    });
    h.DokKopf.DokArt = 'M';
    // The result is not looked at: a customer without marked invoices, or one whose text module is
    // missing, does not keep the others from getting their letters.
    for (const AnsiString& kunde : MahnKunden) Mahnung(kunde);
}

void TFMahnwesenStart::KundeNachKopf(const AnsiString& kunde) {
    shell::TFormHaupt& h = haupt_;
    shell::ThKnd& k = h.DokKopf;
    dac::TZadTable& t = h.Kunden;
    // FindKey below searches by customer number, so the matching index has to be selected first.
    if (t.IndexName() != "KNummer") t.SetIndexName("KNummer");
    int nummer = 0;
    // A number that cannot be read skips the search and takes the same path as one that is not
    // found.
    if (rtl::TryStrToInt(rtl::Trim(kunde), nummer) && t.FindKey({db::TVariant(nummer)})) {
        k.Kundennummer = t.FieldByName("Nummer")->AsString();
        k.Name1 = t.FieldByName("Name1")->AsString();
        k.Name2 = t.FieldByName("Name2")->AsString();
        k.Asp = t.FieldByName("ASP")->AsString();
        k.Strasse = t.FieldByName("Strasse")->AsString();
        k.PLZ = t.FieldByName("PLZ")->AsString();
        k.Ort = t.FieldByName("Ort")->AsString();
        k.Briefanrede = t.FieldByName("Briefanrede")->AsString();
        return;
    }
    // Not in the customer table: the letter goes out with the number and
    // no address rather than with the previous customer's.
    k.Kundennummer = kunde;
    // The postcode and the salutation are cleared separately because they are not of the type this
    // loop runs over.
    for (shell::TKurztext<40>* feld : {&k.Name1, &k.Name2, &k.Asp, &k.Strasse, &k.Ort}) *feld = "";
    k.PLZ = "";
    k.Briefanrede.clear();
}

// Level 0 takes the modules "Vortext Mahnung1" and "Endtext Mahnung1", level 2 those ending in 3.
bool TFMahnwesenStart::TexteLesen(int stufe) {
    shell::TFormHaupt& h = haupt_;
    dac::TZadTable& t = h.Textbausteine;
    if (t.IndexName() != "TKBez") t.SetIndexName("TKBez");
    const AnsiString nr = std::to_string(stufe + 1);
    bool vollstaendig = true;
    // The loop goes on after a missing module, so the user hears about both texts in one run.
    for (AnsiString* ziel : {&h.Dokument.Vortext, &h.Dokument.Endtext}) {
        const AnsiString name = (ziel == &h.Dokument.Vortext ? "Vortext Mahnung" : "Endtext Mahnung") + nr;
        if (!t.FindKey({db::TVariant(name)})) {
            ui::MessageDlg("Fehler ...", "Textbaustein \"" + name + "\" fehlt.", ui::mtError, ui::mbOK);
            vollstaendig = false;
            continue;
        }
        // Through the rich-text control, as the editor keeps its texts.
        QTextDocument dokument;
        // Without a font name in the settings the document keeps its default font, and a size of
        // zero or less is ignored.
        if (!h.GlobEinst.RichtextSchrift.empty()) {
            QFont schrift(ui::ToQt(h.GlobEinst.RichtextSchrift));
            if (h.GlobEinst.RichtextGroesse > 0) schrift.setPointSize(h.GlobEinst.RichtextGroesse);
            dokument.setDefaultFont(schrift);
        }
        ui::RtfToDocument(t.FieldByName("Text")->AsString(), dokument);
        *ziel = ui::DocumentToRtf(dokument);
    }
    return vollstaendig;
}

bool TFMahnwesenStart::Mahnung(const AnsiString& kunde) {
    shell::TFormHaupt& h = haupt_;
    h.MahnKundennummer = kunde;
    KundeNachKopf(kunde);

    const QTableWidget& g = *ui->SGMahn;
    std::vector<int> zeilen;
    // Starts below level 0, so that a customer with only level 0 invoices still gets 0 as the
    // highest level.
    int hoechste = -1;
    rtl::TDateTime letzte = Jahr1900();
    for (int r = 0; r < g.rowCount(); ++r) {
        // Only marked rows of this customer count, so removing a mark in the invoice grid keeps
        // that invoice out of the letter.
        if (!Datenzeile(g, r) || !Markiert(g, r) || Zelle(g, r, kMsKunde) != kunde) continue;
        zeilen.push_back(r);
        hoechste = std::max(hoechste, Ganzzahl(Zelle(g, r, kMsStufe)));
        letzte = std::max(letzte, Tag(Zelle(g, r, kMsLetzte)));
    }
    h.LetzteMahnungDatum = letzte;
    if (zeilen.empty()) return false;
    const bool texte = TexteLesen(hoechste);

    shell::TPositionGrid& pos = h.Dokument.Positionen;
    // Positions and totals are emptied before the check for missing texts, so nothing of the
    // previous customer's letter remains even when this one is not made.
    pos.Clear();
    summen_ = {};
    h.Mahnsummen = {};
    if (!texte) return false;

    // Highest level first, the grid's order within a level: the groups stay
    // whole also when a customer's invoices are not adjacent in the grid.
    std::stable_sort(zeilen.begin(), zeilen.end(), [&](int a, int b) {
        return Ganzzahl(Zelle(g, a, kMsStufe)) > Ganzzahl(Zelle(g, b, kMsStufe));
    });
    // The preview of the letter before closes the settings table.
    if (!h.Globals.Active()) h.Globals.Open();
    // After sorting, the first row has the highest level, so no subtotal is written ahead of it.
    int gruppe = hoechste;
    for (int r : zeilen) {
        const int stufe = Ganzzahl(Zelle(g, r, kMsStufe));
        // Each writer fills the last row of the position grid, and an empty row is appended before
        // the next one. Two invoices at level 2 and one at level 1 give MA, MA, ZS, MA, ZS.
        if (stufe != gruppe) {
            StufenSummeSchreiben();
            pos.SetRowCount(pos.RowCount() + 1);
            gruppe = stufe;
        }
        MahnzeileSchreiben(r, gruppe);
        pos.SetRowCount(pos.RowCount() + 1);
    }
    // No change of level follows the last group, so its subtotal is written here, into the row
    // appended last.
    StufenSummeSchreiben();

    // The preview takes the layout named in CBFormular.
    shell::ShowRegisteredForm("TFPreview");
    return true;
}

void TFMahnwesenStart::MahnzeileSchreiben(int r, int gruppe) {
    shell::TFormHaupt& h = haupt_;
    const QTableWidget& g = *ui->SGMahn;
    shell::TPositionGrid& pos = h.Dokument.Positionen;
    const int z = pos.RowCount() - 1;
    // The position grid takes the column first and the row second, the reverse of the Qt grid's
    // order.
    auto zelle = [&](int spalte) -> AnsiString& { return pos.Cell(spalte, z); };

    const AnsiString datum = Zelle(g, r, kMsDatum);
    // An invoice of 1 March with 14 days of credit is due on 15 March; on 20 March it is 5 days
    // overdue.
    const rtl::TDateTime faellig = Tag(datum) + Ganzzahl(Zelle(g, r, kMsNettotage));
    const int tage = static_cast<int>(shell::Today() - faellig);
    const Currency offen = Betrag(Zelle(g, r, kMsOffen));
    // The settings are numbered from 1: an invoice at level 0 takes its rate from "mz1" and its
    // fee from "mg1".
    const AnsiString stufe = std::to_string(gruppe + 1);
    const Currency zins = ui->CBMahnzinsen->isChecked()
                              ? Mahnzins(tage, offen, Currency::FromDouble(h.Globals.FieldByName("mz" + stufe)->AsFloat()))
                              : Currency();
    const Currency gebuehr = ui->CBMahngebuehr->isChecked()
                                 ? Currency::FromDouble(h.Globals.FieldByName("mg" + stufe)->AsFloat())
                                 : Currency();

    zelle(0) = datum;
    zelle(1) = Datumstext(faellig);
    zelle(2) = Zelle(g, r, kMsNummer);
    zelle(3) = Zelle(g, r, kMsBrutto);
    // The discount counts as settled, so payment and discount appear as one sum.
    zelle(4) = Fest(Betrag(Zelle(g, r, kMsBezahlt)) + Betrag(Zelle(g, r, kMsSkonto)));
    zelle(5) = Zelle(g, r, kMsOffen);
    zelle(6) = std::to_string(tage);
    zelle(7) = Fest(zins);
    zelle(8) = Zelle(g, r, kMsStufe);
    zelle(9) = Fest(gebuehr);
    zelle(shell::kSpPosArt) = "MA";
    zelle(shell::kSpBestNr) = Zelle(g, r, kMsAuftrag);

    // Two totals run side by side: summen_ covers the current level group and is reset with each
    // subtotal, while Mahnsummen covers the whole letter and is reset only by Mahnung.
    summen_.Offen += offen;
    summen_.Zinsen += zins;
    summen_.Gebuehr += gebuehr;
    print::TMahnsummen& m = h.Mahnsummen;
    m.Offen += offen;
    m.Zinsen += zins;
    m.Mahngebuehren += gebuehr;
    m.Summe += offen + zins + gebuehr;
}

void TFMahnwesenStart::StufenSummeSchreiben() {
    shell::TPositionGrid& pos = haupt_.Dokument.Positionen;
    const int z = pos.RowCount() - 1;
    pos.Cell(shell::kSpPosArt, z) = "ZS";
    pos.Cell(7, z) = Fest(summen_.Offen);
    pos.Cell(8, z) = Fest(summen_.Zinsen);
    pos.Cell(9, z) = Fest(summen_.Gebuehr);
    // Cleared so that the next level group starts from zero.
    summen_ = {};
}

void TFMahnwesenStart::FormClose() {
    // The table may already be closed at this point, since the preview closes it too.
    if (haupt_.Globals.Active()) haupt_.Globals.Close();
    MahnKunden.clear();
}

}  // namespace accounting
