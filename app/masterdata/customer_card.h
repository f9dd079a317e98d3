#pragma once
// "Kundenstamm": the client's customers (table Kunden) and, for the
// customer in focus, its documents, open items, delivery addresses,
// payments of the booking journal, presets, projects, article history,
// contacts and extra fields.
//
// One card per process, shown modally by the main menu's "&Kundenstamm"
// and the tree node "Kunden". The card hands back what the main form does
// after it closed: a new document for the customer (NeuesDokumentAnfrage,
// DokKopf.DokArt, DokKopf.Kundennummer with KundeVorgewaehlt), a document
// to open (DokumentOeffnen, AktDokumentID) or a project (ProjektOeffnen,
// AktProjektnummer).
//
// Statements take the customer's number and the typed invoice number as
// parameters; the search filter's pattern is a literal of the column's
// type (customer_search.h).

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace Ui {
class TKundenstamm;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TDBGrid;
class TFieldBinding;
}  // namespace ui

namespace masterdata {

using rtl::AnsiString;
class WordLetter;
struct TKartenSuche;

// Rights indices the card asks.
inline constexpr int kRechtKunden = 4;
inline constexpr int kRechtDebitorenBuchen = 21;
inline constexpr int kRechtProjekte = 23;

// One booking of the statement with partial payments.
struct TBuchungen {
    int Nummer = 0;
    AnsiString Art;
    rtl::TDateTime Datum = 0;
    rtl::Currency Brutto;
    AnsiString Text;
};

// Tab indices.
enum TKartenSeite : int {
    tsAdresse,
    tsAllgemein,
    tsDokumente,
    tsOffenePosten,
    tsLieferadressen,
    tsJournal,
    tsFormulare,
    tsProjekte,
    tsHistorie,
    tsTexte,
    tsAnsprechpartner,
    tsZusatz
};

class TKundenstamm : public QDialog {
    Q_OBJECT
public:
    explicit TKundenstamm(shell::TFormHaupt* haupt);
    ~TKundenstamm() override;

    Ui::TKundenstamm& Controls() { return *ui; }

    // ---- Data components ----------------------------------------------------
    dac::TZadTable Kunden1{nullptr};
    db::TDataSource DSKunden1{nullptr};
    dac::TZadQuery DOCTable{nullptr}, OPTable{nullptr}, QOps{nullptr}, LAdrTable{nullptr},
        JrnTable{nullptr}, ProjektTable{nullptr}, Query1{nullptr}, ASPs{nullptr}, q1{nullptr},
        qDruck{nullptr}, qDruck1{nullptr};
    db::TDataSource DSDocs{nullptr}, DSOPs{nullptr}, DSLAdr{nullptr}, DSJrn{nullptr}, DSPrj{nullptr},
        DSHist{nullptr}, DSASPs{nullptr};

    // Filled only while the statement with partial payments is shown.
    std::vector<TBuchungen> Buchungen;
    // What the history report prints.
    AnsiString HistorieKunde, HistorieKundennummer;
    // The heading of the customer's invoice list (the date dialog's text).
    AnsiString ReaUeberschrift;
    // The number of the customer in focus.
    int LetzteKundennummer = 0;
    // Sort orders of the documents and open-items grids; kept while the
    // program runs.
    AnsiString DocSortierung = "Nummer DESC", OPSortierung = "Nummer DESC";
    // The letter of BTWordClick for the customer of that number (tests put
    // a fake in); by default an RTF letter in the user's documents folder.
    std::function<std::unique_ptr<WordLetter>(const AnsiString& nummer)> WordBrief;
    // Where "Lieferort" numbers come from (tests force a collision).
    std::function<int()> LieferortZiehen;

    // ---- Handlers -------------------------------------------------------------
    void FormShow();
    void FormClose();
    void KundeSuchen();
    void SuchbegriffChange();
    void CBfilternClick();
    void ComboBox1Change();
    void NeuClick();
    void LoeschenClick();
    void Kunden1BeforePost();
    void ZuschlagSperren(bool brutto);
    void DBLookupComboBox1CloseUp();
    void SBZuWegClick();
    void DBLZBCloseUp();
    void PageControl1Change();
    void DSKunden1DataChange();
    void DokumenteLaden();
    void OffenePostenLaden();
    void LieferadressenLaden();
    void JournalLaden();
    void ProjekteLaden();
    void HistorieLaden();
    void AnsprechpartnerLaden();
    void ZusatzfelderBeschriften();
    void DBGridDocsTitleClick(int column);
    void DBGridOPsTitleClick(int column);
    void DBGridDocsDblClick();
    void DBGridOPsDblClick();
    // "neues Angebot" .. "neue Gutschrift".
    void NeuesDokumentClick(char art);
    void BBAnzeigenClick();
    void BitBtn1Click();
    void OPbearbeiten1Click();
    void KontoauszugClick();
    void KontoauszugDClick();
    void DBNavigator2InsertClick();
    void LAdrTableAfterInsert();
    void JrnSucheChange();
    void DBGrid3DblClick();
    void RGSortClick();
    void DBNASPsInsertClick();
    void KundenhistorieClick();
    void DruckKundenliste1Click();
    void DruckKundenliste2Click();
    void BTWordClick();

    bool Bereit() const { return bereit_; }
    // Whether the user may change customers (administrator or "J").
    bool DarfAendern() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AnsiString NummerText(bool mindestensEins) const;
    int Nummer(bool mindestensEins) const;
    void Oeffnen(dac::TZadQuery& query, const AnsiString& sql, int nummer, bool alsText = false);
    void SeiteLaden(int seite);
    void SortierungKlick(ui::TDBGrid& grid, int column, AnsiString& sortierung, bool offen);
    void Verbinden();
    void Binden();
    void RechteSetzen();
    // Hands the current document of the grid's query to the main form.
    void DokumentUebergeben(dac::TZadQuery& dokumente);
    // The customer into edit state; false when there is none.
    bool Bearbeiten();
    // Cash discount and days of the payment terms zb stands on.
    void BedingungUebernehmen(dac::TZadTable& zb);
    // The bound widget of that name read-only (or editable again).
    void NurLesen(const char* name, bool nurLesen);
    TKartenSuche Suche();
    void HinweisAnzeigen();
    void LangtextAnzeigen();

    std::unique_ptr<Ui::TKundenstamm> ui;
    shell::TFormHaupt& haupt_;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    bool bereit_ = false;
    bool offen_ = false;
    bool hinweisZeigen_ = false;
    bool zuschlaegeGeoeffnet_ = false;
};

// Registers the card as the opener "TKundenstamm", the picker as the
// editor's customer choice and the positions view.
void KundenformulareAnmelden(shell::TFormHaupt& haupt);

}  // namespace masterdata
