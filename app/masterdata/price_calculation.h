#pragma once
// "VK-Änderung": one of the three sales prices of a selection of articles
// changed by a percentage (price_change.h), tried out in a grid first or
// written. The selection is a filter of up to three terms: the supplier of
// the current row of the main form's supplier table, the article group and
// the start of the number or description. Opened by the article card.
//
// The whole change is one transaction: a refused write or a price beyond
// the range leaves every article as it was.

#include <QDialog>

#include <memory>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace ui {
class TZahlfeld;
}

namespace Ui {
class TFKalkulation;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

struct TPreisAenderung;

class TFKalkulation : public QDialog {
    Q_OBJECT
public:
    explicit TFKalkulation(shell::TFormHaupt* haupt);
    ~TFKalkulation() override;
    Ui::TFKalkulation& Controls() { return *ui; }

    dac::TZadTable TmpTbl{nullptr};
    db::TDataSource DataSource1{nullptr};
    db::TDataSource DSLieferanten{nullptr};

    void FormShow();
    void FormClose();
    void SuchbegriffChange();
    void EArtsuchChange();
    void ComboBox1Change();
    void CBAGRChange();
    void CBArtikelgruppeClick();
    void CBLieferantClick();
    void DBGrid1CellClick();
    void SBPlusClick();
    void SBTestClick();
    void SBStartClick();
    void SG1Click();
    void FilterSetzen();
    void done(int result) override;

    // The filter FilterSetzen made last.
    const rtl::AnsiString& Filter() const { return filter_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // "VK", "VK2" or "VK3" after RGVK.
    rtl::AnsiString PreisFeld() const;
    TPreisAenderung Aenderung() const;
    void IndexSetzen();

    std::unique_ptr<Ui::TFKalkulation> ui;
    shell::TFormHaupt& haupt_;
    // The percentage, read as typed (owned by its edit).
    ::ui::TZahlfeld* prozent_ = nullptr;
    rtl::AnsiString filter_;
    bool laedt_ = false;
};

}  // namespace masterdata
