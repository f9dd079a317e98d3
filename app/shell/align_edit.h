#pragma once
// TAlignEdit: a single-line edit whose text sits left, centred or right
// (the page view's in-place position editor makes them at run time).

#include <QLineEdit>

namespace shell {

enum TAlign { eaLeft, eaCenter, eaRight };

class TAlignEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TAlignEdit(QWidget* parent = nullptr);

    TAlign Alignment() const { return alignment_; }
    void SetAlignment(TAlign value);

private:
    TAlign alignment_ = eaLeft;
};

}  // namespace shell
