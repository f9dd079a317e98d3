#pragma once
// "Einstellungen für Langtext": how a position's long text prints (the
// layout's LangtextBreite: 0 with the description, 1 in its place, 2 not at
// all) and the long-text field's tab order in the preview page's position
// editor (LangtextLeft, 0 when the long text is suppressed).

#include <QDialog>

#include <memory>

#include "app/print/layout_model.h"

namespace Ui {
class TFLangtextInfo;
}

namespace print {

class TFLangtextInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFLangtextInfo(QWidget* parent);
    ~TFLangtextInfo() override;

    Ui::TFLangtextInfo& Controls() { return *ui; }
    // The general block read on show and written on close, however the
    // dialog closes.
    TFormularAllgemein* Allgemein = nullptr;

    int ItemIndex() const;
    void RGLangtextClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFLangtextInfo> ui;
};

}  // namespace print
