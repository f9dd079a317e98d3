#pragma once
// "Wiedervorlage": the current user's follow-ups in an editable grid with a
// navigator (first, prior, next, last, insert, delete), over its own table
// component on "Wiedervorlage.dat" ordered by user, date and number. A new
// row belongs to the current user. Closing posts a pending edit or insert.

#include <memory>

#include "app/masterdata/table_window.h"

namespace Ui {
class TFWiedervorlage;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFWiedervorlage : public TTabellenfenster {
    Q_OBJECT
public:
    explicit TFWiedervorlage(shell::TFormHaupt* haupt);
    ~TFWiedervorlage() override;

    Ui::TFWiedervorlage& Controls() { return *ui; }

protected:
    rtl::AnsiString Filtertext() override;
    void Gebunden(db::TDataSource* quelle) override;

private:
    std::unique_ptr<Ui::TFWiedervorlage> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
