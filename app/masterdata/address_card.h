#pragma once
// The address book: general addresses (table Adressen) that are neither
// customers nor suppliers, with their contacts (Ansprechpartner rows of
// kind "A"), six extra fields and letters. Searched as the customer card.
// Shown modally by "A&dressen" and the tree node "Adressen"; anybody may
// change addresses.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFAdressstamm;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TFieldBinding;
}

namespace masterdata {

using rtl::AnsiString;
class WordLetter;
class TMemoBindung;
struct TKartenSuche;

class TFAdressstamm : public QDialog {
    Q_OBJECT
public:
    enum TSeite : int { tsAdresse, tsAllgemein, tsAnsprechpartner, tsZusatz };

    explicit TFAdressstamm(shell::TFormHaupt* haupt);
    ~TFAdressstamm() override;
    Ui::TFAdressstamm& Controls() { return *ui; }

    dac::TZadTable Adressen1{nullptr};
    db::TDataSource DSAdressen1{nullptr};
    dac::TZadQuery ASPs{nullptr}, q1{nullptr};
    db::TDataSource DSASPs{nullptr};
    std::function<std::unique_ptr<WordLetter>(const AnsiString& nummer)> WordBrief;

    void FormShow();
    void FormClose();
    void SuchbegriffChange();
    void CBfilternClick();
    void ComboBox1Change();
    void NeuClick();
    void LoeschenClick();
    void BTWordClick();
    void PageControl1Change();
    void Adressen1AfterScroll();
    void AnsprechpartnerLaden();
    void ZusatzfelderBeschriften();
    void DBNASPsClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TKartenSuche Suche();
    void SeiteLaden(int seite);

    std::unique_ptr<Ui::TFAdressstamm> ui;
    shell::TFormHaupt& haupt_;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    std::unique_ptr<TMemoBindung> hinweis_, bemerkung_;
    bool bereit_ = false;
    bool offen_ = false;
};

}  // namespace masterdata
