#pragma once
// The date-range dialog TDatueb: a heading and two dates, both today when
// it shows; the caller reads them after it closes.

#include <QDialog>

#include <memory>

namespace Ui {
class TDatueb;
}

namespace shell {

class TFormHaupt;

class TDatueb : public QDialog {
    Q_OBJECT
public:
    explicit TDatueb(TFormHaupt* haupt);
    ~TDatueb() override;

    Ui::TDatueb& Controls() { return *ui; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TDatueb> ui;
};

}  // namespace shell
