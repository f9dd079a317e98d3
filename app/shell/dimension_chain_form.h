#pragma once
// TFMasskette ("Maßkette"): a position's dimension chain, lines of
// formulas ("=5*(6*3,5+7,2)") and comments. It has no buttons: however it
// closes, the caller takes Kette() as the chain.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFMasskette;
}

namespace shell {

class TFormHaupt;

class TFMasskette : public QDialog {
    Q_OBJECT
public:
    explicit TFMasskette(TFormHaupt* haupt);
    ~TFMasskette() override;
    Ui::TFMasskette& Controls() { return *ui; }

    // "Maßkette für Position: <pos> - <description>" and the chain.
    void Vorbelegen(const rtl::AnsiString& pos, const rtl::AnsiString& bezeichnung, const rtl::AnsiString& kette);
    // The lines joined by CR LF.
    rtl::AnsiString Kette() const;

private:
    std::unique_ptr<Ui::TFMasskette> ui;
};

}  // namespace shell
