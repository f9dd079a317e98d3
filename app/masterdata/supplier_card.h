#pragma once
// "Lieferantenstamm": the client's suppliers (table Lieferanten) and, for
// the supplier in focus, its incoming invoices and credit notes ("S", "T"),
// their open items, the journal's payments of them, six extra fields and
// its contacts (Ansprechpartner rows of kind "K").
//
// One card per process, shown modally by "&Lieferantenstamm" and the tree
// node "Lieferanten". The capture of incoming invoices, its journal print,
// the payment dialog and the statement are other forms reached through the
// registry by name; they read this card's datasets while it is open.
//
// Statements bind the supplier's number and the journal's filter pattern.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFLieferantenstamm;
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
class TMemoBindung;

inline constexpr int kRechtLieferanten = 5;
inline constexpr int kRechtKreditorenBuchen = 22;

class TFLieferantenstamm : public QDialog {
    Q_OBJECT
public:
    enum TSeite : int { tsAdresse, tsDokumente, tsOffenePosten, tsJournal, tsZusatz, tsAnsprechpartner };

    explicit TFLieferantenstamm(shell::TFormHaupt* haupt);
    ~TFLieferantenstamm() override;
    Ui::TFLieferantenstamm& Controls() { return *ui; }

    dac::TZadTable Lieferanten1{nullptr};
    db::TDataSource DSLieferanten1{nullptr};
    dac::TZadQuery DOCTable{nullptr}, OPTable{nullptr}, QOps{nullptr}, JrnTable{nullptr}, ASPs{nullptr},
        q1{nullptr}, qDruck{nullptr};
    db::TDataSource DSDocs{nullptr}, DSOPs{nullptr}, DSJrn{nullptr}, DSASPs{nullptr};

    // Sort orders of the documents and open-items grids; kept while the
    // program runs.
    AnsiString DocSortierung = "Nummer DESC", OPSortierung = "Nummer DESC";
    // Set while the second "Kontoauszug" asks the statement to go to the
    // printer (its dialog, no preview).
    bool KontoauszugOhneVorschau = false;
    std::function<std::unique_ptr<WordLetter>(const AnsiString& nummer)> WordBrief;

    void FormShow();
    void FormClose();
    void SuchbegriffChange();
    void CBfilternClick();
    void ComboBox1Change();
    void NeuClick();
    void LoeschenClick();
    void LieferantenlisteClick();
    void Lieferantenliste2Click();
    void BTWordClick();
    void PageControl1Change();
    void Lieferanten1AfterScroll();
    void DokumenteLaden();
    void OffenePostenLaden();
    void JournalLaden();
    void AnsprechpartnerLaden();
    void ZusatzfelderBeschriften();
    void DBGridDocsTitleClick(int column);
    void DBGridOPsTitleClick(int column);
    void BBReClick();
    void BBloeschenClick();
    void BitBtn1Click();
    void OPbearbeiten1Click();
    void KontoauszugClick();
    void KontoauszugDClick();
    void JrnSucheChange();
    void DBNASPsClick();

    bool DarfAendern() const;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Nummer() const;
    void Oeffnen(dac::TZadQuery& query, const AnsiString& sql, bool alsText);
    void SeiteLaden(int seite);
    void Zuruecksetzen();
    void Verbinden();
    void RechteSetzen();
    void NurLesen(const char* name, bool nurLesen);

    std::unique_ptr<Ui::TFLieferantenstamm> ui;
    shell::TFormHaupt& haupt_;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    std::unique_ptr<TMemoBindung> bemerkung_;
    bool offen_ = false;
    bool geladen_ = false;
};

}  // namespace masterdata
