#pragma once
// "Wiedervorlage" / "Heute zu bearbeiten": the current user's follow-ups due
// today or earlier, over its own table component on "Wiedervorlage.dat"
// (the main form's tables keep their index and filter). A double click looks
// the row's document up: none → "Dokument nicht gefunden!"; found → its ID
// becomes the main form's AktDokumentID and the user removes the follow-up
// or moves it to another day (TFKalender2). The list closes in every case.
// A removal waits for the document: the row goes once the document is open
// in the editor (NachDemOeffnen) and stays when the open is refused.

#include <memory>

#include "app/masterdata/table_window.h"
#include "engine/access/zad_query.h"

namespace Ui {
class TFWiedervorl;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFWiedervorl : public TTabellenfenster {
    Q_OBJECT
public:
    explicit TFWiedervorl(shell::TFormHaupt* haupt);
    ~TFWiedervorl() override;

    Ui::TFWiedervorl& Controls() { return *ui; }
    void DBGrid1DblClick();

protected:
    rtl::AnsiString Filtertext() override;

private:
    // One row of the table, by its values.
    struct TEintrag {
        rtl::AnsiString User, DokArt;
        int Nr = 0;
        rtl::TDateTime Datum = 0;
    };
    // Deletes one row with the entry's values (the table is closed).
    void EintragEntfernen(const TEintrag& eintrag);

    std::unique_ptr<Ui::TFWiedervorl> ui;
    shell::TFormHaupt& haupt_;
    dac::TZadQuery q1{nullptr};
};

}  // namespace masterdata
