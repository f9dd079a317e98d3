#pragma once
// "Material / Leistungen": the client's articles and services (table
// Artikel) with search and group filter, new and delete, the rich long
// text, the supplier choice, the stock booking, and on its page
// "Inventur" the inventory runs with their counting grid, close and
// reports.
//
// One card per process, shown modally by "&Artikelstamm" and the tree
// node, or in take-over mode (the main form's ArtikelUebernahme) for the
// editor's current position. The goods receipt uses its table TmpTbl.
//
// Filters and statements built from what the user types take the text as
// a literal of the column (quotes doubled) or as a parameter.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

class QLineEdit;

namespace Ui {
class TFArtikelstamm;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TFieldBinding;
}

namespace masterdata {

using rtl::AnsiString;

inline constexpr int kRechtArtikel = 3;
inline constexpr int kRechtArtikelgruppen = 9;
inline constexpr int kRechtLagerbestand = 15;
inline constexpr int kRechtLagerbuchung = 16;
inline constexpr int kRechtInventur = 20;

// The group term of the card's filter for the group box's text ("001|x"):
// "(AGR='001')" when the part before "|" is not "alle" and exactly three
// characters long, else empty.
AnsiString Gruppenterm(dac::TZadTable& artikel, const AnsiString& gruppe);

class TFArtikelstamm : public QDialog {
    Q_OBJECT
public:
    enum TSeite : int { tsArtikel, tsZusatz, tsInventur };

    explicit TFArtikelstamm(shell::TFormHaupt* haupt);
    ~TFArtikelstamm() override;
    Ui::TFArtikelstamm& Controls() { return *ui; }

    dac::TZadTable TmpTbl{nullptr};
    db::TDataSource DataSource1{nullptr};
    dac::TZadQuery qGes{nullptr};
    dac::TZadTable Inventuren{nullptr};
    db::TDataSource DSInventuren{nullptr};
    dac::TZadTable InvArtikel{nullptr};
    db::TDataSource DSInvArtikel{nullptr};

    void FormShow();
    void FormClose();
    void SuchbegriffChange();
    void ComboBox1Change();
    void CBfilternClick();
    void DataSource1DataChange();
    void NeuerArtikelClick();
    void LoeschenClick();
    void DruckenClick();
    void SBLiefSuchenClick();
    void SBLagerClick();
    void DBCBLagerMouseUp();
    void SBAgrClick();
    void SBKalkClick();
    void SBAusblendenClick();
    void PAusblendenClick();
    void EditorExit();
    // Saves the long text (full access) or cancels a pending edit.
    void LangtextSpeichern();

    // Page "Inventur".
    void SBNeuClick();
    void SBloeschenClick();
    void DTP1CloseUp();
    void DTP2CloseUp();
    void InventurenAfterScroll();
    void CLAgrMouseUp(int item);
    void DBComboBox2Change();
    void InventurFilterSetzen();
    void DBGrid2ColEnter(int column);
    void SpeedButton2Click();
    void SpeedButton6Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SBAbschlussClick();

    bool DarfAendern() const;
    bool LangtextSichtbar() const;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Verbinden();
    void InventurSeiteVerbinden();
    void GruppenFuellen();
    void Uebernehmen();
    void RechteSetzen();
    void Zuruecksetzen();
    void SuchindexSetzen();
    // Whether an inventory is the current one; if not, the user is told to
    // choose or make one.
    bool InventurGewaehlt();
    template <class Report>
    void InventurBericht();
    // A change of the current inventory: on a stored one posted at once; a
    // row typed into the empty list keeps it until "Neue Inventur
    // erstellen" numbers and writes the row. false when refused.
    bool InventurAendern(const std::function<void()>& aendern);
    // NeueInventur for the page; false (told) when no number was drawn.
    bool NeueInventurAnlegen();
    // Selects a new article's proposed number or description in its field
    // when that gets the focus.
    void VorschlagMarkieren(QLineEdit& feld);

    std::unique_ptr<Ui::TFArtikelstamm> ui;
    shell::TFormHaupt& haupt_;
    std::vector<std::unique_ptr<::ui::TFieldBinding>> bindungen_;
    std::vector<std::unique_ptr<::ui::TFieldBinding>> inventurBindungen_;
    bool offen_ = false;
    bool laedt_ = false;
};

}  // namespace masterdata
