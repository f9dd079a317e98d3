#pragma once
// The one way a modal form, a file dialog or the colour dialog is shown:
// through Dialogs(), so a test fills the form's widgets (found by
// objectName) and sets its modal result without a nested event loop, and
// the program runs them with Qt.
//
// A form ends itself with QDialog::done(modal result) (TModalResult of
// message_service.h); closed by its window's button it ends with mrNone.

#include <QColor>
#include <QString>
#include <QStringList>

class QDialog;
class QSize;
class QWidget;

namespace ui {

// A window at the size it opens with (the size it was given, else the size
// its layout asks for), but no larger than limit as far as its layout
// lets it shrink. The program's runner limits each form to its screen, so no
// part of a form designed larger lies beyond the screen's edge.
void FensterBegrenzen(QWidget& window, const QSize& limit);

class IDialogRunner {
public:
    virtual ~IDialogRunner() = default;
    // Shows the form modally; its modal result.
    virtual int ShowModal(QDialog& form) = 0;
    // A file to open or to save; false when cancelled. filter as Qt writes
    // it ("Textdateien (*.txt)"); fileName is the proposal and the answer.
    virtual bool OpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                              QString& fileName) = 0;
    virtual bool SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                              QString& fileName) = 0;
    // A colour; false when cancelled. customColors are the dialog's 16
    // custom colours, given and taken back.
    virtual bool ChooseColor(QWidget* parent, QColor& color, QList<QColor>& customColors) = 0;
};

// The runner in use: the one installed, else Qt's.
IDialogRunner& Dialogs();
// Installs a runner (null: back to Qt's). The caller keeps it alive while
// installed.
void SetDialogRunner(IDialogRunner* runner);

}  // namespace ui
