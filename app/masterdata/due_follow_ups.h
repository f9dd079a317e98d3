#pragma once
// "Wiedervorlage" / "Heute zu bearbeiten": the current user's follow-ups due
// today or earlier, over its own table component on "Wiedervorlage.dat"
// (the main form's tables keep their index and filter). A double click looks
// the row's document up: none → "Dokument nicht gefunden!"; found → its ID
// becomes the main form's AktDokumentID and the user removes the follow-up
// or moves it to another day (TFKalender2). The list closes in every case.

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFWiedervorl;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFWiedervorl : public QDialog {
    Q_OBJECT
public:
    explicit TFWiedervorl(shell::TFormHaupt* haupt);
    ~TFWiedervorl() override;

    Ui::TFWiedervorl& Controls() { return *ui; }
    dac::TZadTable Tabelle1{nullptr};

    void FormShow();
    void FormClose();
    void DBGrid1DblClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFWiedervorl> ui;
    shell::TFormHaupt& haupt_;
    db::TDataSource DataSource1{nullptr};
    dac::TZadQuery q1{nullptr};
    bool offen_ = false;
};

}  // namespace masterdata
