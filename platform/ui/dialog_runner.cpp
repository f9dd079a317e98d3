/*
 * Runs modal forms, file dialogs and the colour dialog with Qt unless another runner is installed.
 * Dialogs() chooses at each call, so a runner set by SetDialogRunner serves from the next call on.
 * A cancelled dialog leaves the caller's file name or colour as it was.
 */
#include "platform/ui/dialog_runner.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QScreen>
#include <QWidget>

namespace ui {

void FensterBegrenzen(QWidget& window, const QSize& limit) {
    // Style and font must be applied before measuring, as they change the size the layout asks
    // for.
    window.ensurePolished();
    // Not resized by anyone: the size its layout asks for.
    if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
    if (window.width() > limit.width() || window.height() > limit.height()) {
        // Each dimension is cut separately: 1200 x 700 within 1000 x 800 becomes 1000 x 700.
        window.resize(window.size().boundedTo(limit));
    }
}

namespace {

class QtDialogRunner : public IDialogRunner {
public:
    int ShowModal(QDialog& form) override {
        if (const QScreen* screen = form.screen()) FensterBegrenzen(form, screen->availableGeometry().size());
        return form.exec();
    }

    bool OpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                      QString& fileName) override {
        const QString chosen = QFileDialog::getOpenFileName(parent, caption, fileName, filter, nullptr,
                                                             QFileDialog::DontUseNativeDialog);
        // Qt reports a cancelled dialog as an empty name.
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
        // Qt keeps one set of custom colours for the whole program, so the caller's are loaded
        // first; slots beyond a shorter list keep what they held.
        const int count = QColorDialog::customCount();
        for (int i = 0; i < count && i < customColors.size(); ++i) {
            QColorDialog::setCustomColor(i, customColors[i]);
        }
        const QColor chosen = QColorDialog::getColor(color, parent, QString(), QColorDialog::DontUseNativeDialog);
        // Taken back before the cancel check, so custom colours the user defined survive a
        // cancelled choice.
        customColors.clear();
        for (int i = 0; i < count; ++i) customColors.append(QColorDialog::customColor(i));
        if (!chosen.isValid()) return false;
        color = chosen;
        return true;
    }
};

// Not owned; null means Qt's runner.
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
