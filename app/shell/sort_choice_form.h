#pragma once
// The sort choice ("Sortierung"): the caller fills the combo; "Start"
// closes with OK, and closing stores the combo's text as the main form's
// SortierWahl.

#include <QDialog>

#include <memory>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFSortierung;
}

namespace shell {

class TFormHaupt;

class TFSortierung : public QDialog {
    Q_OBJECT
public:
    explicit TFSortierung(TFormHaupt* haupt);
    ~TFSortierung() override;

    // The choices and the one preset.
    void Fuellen(const std::vector<rtl::AnsiString>& eintraege, const rtl::AnsiString& vorgabe);
    void done(int result) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFSortierung> ui;
};

}  // namespace shell
