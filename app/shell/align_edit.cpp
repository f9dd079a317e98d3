/*
 * Maps the control's three alignments to Qt's flags, adding vertical centring each time; the
 * constructor starts with left.
 */
#include "app/shell/align_edit.h"

namespace shell {

TAlignEdit::TAlignEdit(QWidget* parent) : QLineEdit(parent) { SetAlignment(eaLeft); }

void TAlignEdit::SetAlignment(TAlign value) {
    alignment_ = value;
    const Qt::Alignment horizontal =
        value == eaCenter ? Qt::AlignHCenter : (value == eaRight ? Qt::AlignRight : Qt::AlignLeft);
    setAlignment(horizontal | Qt::AlignVCenter);
}

}  // namespace shell
