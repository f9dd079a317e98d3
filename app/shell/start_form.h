#pragma once
// The start picture: a borderless window in front of everything while the
// program starts. From the second tick of its timer (one a second) the
// second picture and its frame lines show.

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class TFStartBild;
}

namespace shell {

class TFStartBild : public QWidget {
    Q_OBJECT
public:
    TFStartBild();
    ~TFStartBild() override;

    void Timer1Timer();
    int Ticks() const { return ticks_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TFStartBild> ui;
    QTimer Timer1;
    int ticks_ = 0;
};

}  // namespace shell
