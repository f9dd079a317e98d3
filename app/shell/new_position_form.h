#pragma once
// TFNeuePosition ("Neue Position"): what the next position becomes (an
// article or service from the master, a manual line, a subtotal, a free
// text or a page break), the article search over the master, the price
// level, the alternative and optional marks, the quantity and automatic
// numbering. The choices stay from one showing to the next in the module
// globals below; the main form reads the rest from the dialog.
//
// The search text and the article group go into the list's statement as
// parameters only.

#include <QDialog>

#include <memory>
#include <optional>

#include "app/shell/position_commands.h"
#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"
#include "platform/ui/number_edit.h"

namespace Ui {
class TFNeuePosition;
}

namespace shell {

class TFormHaupt;

// 0 article or service, 1 free text, 2 subtotal, 3 page break.
extern int Positionsart;
// 1..3: VK, VK2 or VK3.
extern int Preisstufe;
// ID of the article chosen from the master; 0 for none.
extern int LetztArtikelID;
// "Nummer", "Bezeichnung" or "Wortsuche".
extern AnsiString Suchfeld;

class TFNeuePosition : public QDialog {
    Q_OBJECT
public:
    explicit TFNeuePosition(TFormHaupt* haupt);
    ~TFNeuePosition() override;
    Ui::TFNeuePosition& Controls() { return *ui; }

    // The article chosen from the master (set on close; none when the
    // dialog was left without "aus Stamm" or the article is gone).
    std::optional<TArtikeldaten> Artikel;

    bool AusStamm() const;
    bool Alternativ() const;
    bool Eventual() const;
    bool AlterPreis() const;
    AnsiString Anzahl() const;
    // The article list's query (the grid's data).
    dac::TZadQuery& Artikelliste() { return liste_; }

    void FormShow();
    // Builds the article list from the search text, field and group.
    void ListeAufbauen();
    void ArtClick();
    void FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LangtextZeigen();
    AnsiString Suchfeldtext() const;

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFNeuePosition> ui;
    dac::TZadQuery liste_{nullptr};
    db::TDataSource quelle_{nullptr};
    // "Anzahl", read as the position's quantity (owned by the edit).
    ui::TZahlfeld* anzahl_ = nullptr;
    bool fuellt_ = false;
};

}  // namespace shell
