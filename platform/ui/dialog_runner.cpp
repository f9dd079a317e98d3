#include "platform/ui/dialog_runner.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

namespace ui {
namespace {

class QtDialogRunner : public IDialogRunner {
public:
    int ShowModal(QDialog& form) override { return form.exec(); }

    bool OpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                      QString& fileName) override {
        const QString chosen = QFileDialog::getOpenFileName(parent, caption, fileName, filter, nullptr,
                                                             QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) return false;
        fileName = chosen;
        return true;
    }

    bool SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                      QString& fileName) override {
        const QString chosen = QFileDialog::getSaveFileName(parent, caption, fileName, filter, nullptr,
                                                             QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) return false;
        fileName = chosen;
        return true;
    }

    bool ChooseColor(QWidget* parent, QColor& color, QList<QColor>& customColors) override {
        const int count = QColorDialog::customCount();
        for (int i = 0; i < count && i < customColors.size(); ++i) {
            QColorDialog::setCustomColor(i, customColors[i]);
        }
        const QColor chosen = QColorDialog::getColor(color, parent, QString(), QColorDialog::DontUseNativeDialog);
        customColors.clear();
        for (int i = 0; i < count; ++i) customColors.append(QColorDialog::customColor(i));
        if (!chosen.isValid()) return false;
        color = chosen;
        return true;
    }
};

IDialogRunner* installed = nullptr;

}  // namespace

IDialogRunner& Dialogs() {
    static QtDialogRunner qt;
    return installed != nullptr ? *installed : qt;
}

void SetDialogRunner(IDialogRunner* runner) {
    installed = runner;
}

}  // namespace ui
