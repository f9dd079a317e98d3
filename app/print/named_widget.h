#pragma once
// Forms built in code: a child widget made with the objectName the tests and
// the dialog runner find it by.

#include <QString>
#include <QWidget>

namespace print {

template <typename W>
W* Neu(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace print
