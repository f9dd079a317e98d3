#pragma once
// The positions viewer: the positions of the document chosen in the list
// under a heading ("Rechnung: 1001"), and the long text of the current one.

#include <QDialog>

#include <memory>

#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFPosAnzeigen2;
}

namespace db {
class TDataSet;
}

namespace shell {

class TFormHaupt;

class TFPosAnzeigen2 : public QDialog {
    Q_OBJECT
public:
    explicit TFPosAnzeigen2(TFormHaupt* haupt);
    ~TFPosAnzeigen2() override;

    void SetUeberschrift(const rtl::AnsiString& text);
    rtl::AnsiString Ueberschrift() const;
    // Shows the rows of the open dataset modally; the grid lets go of it
    // afterwards.
    void Zeigen(db::TDataSet& positionen);
    // The long text of the current row, as the viewer shows it.
    void LangtextAnzeigen();

private:
    std::unique_ptr<Ui::TFPosAnzeigen2> ui;
    db::TDataSource DataSource1{nullptr};
};

}  // namespace shell
