#pragma once
// The about box ("Info"): program name and version.

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

namespace shell {

class TFormHaupt;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(TFormHaupt* haupt);
    ~TAboutBox() override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
};

}  // namespace shell
