#pragma once
// "Entwürfe" / "Nicht gedruckte Dokumente": the documents saved without a
// final number (Nummer below 0), newest first, over its own table component
// on "Dokumente.dat" (the main form's list keeps its index and filter). A
// double click hands the row's ID to the main form as AktDokumentID and
// closes.

#include <memory>

#include "app/masterdata/table_window.h"

namespace Ui {
class TFEntwurf;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFEntwurf : public TTabellenfenster {
    Q_OBJECT
public:
    explicit TFEntwurf(shell::TFormHaupt* haupt);
    ~TFEntwurf() override;

    Ui::TFEntwurf& Controls() { return *ui; }
    void DBGrid1DblClick();

protected:
    rtl::AnsiString Filtertext() override { return "Nummer<0"; }

private:
    std::unique_ptr<Ui::TFEntwurf> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
