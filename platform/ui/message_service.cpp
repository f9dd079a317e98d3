/*
 * Shows messages in a QMessageBox unless another service is installed. MessageDlg and ShowMessage
 * pack their arguments into a TMessage and pass it to Messages(), which chooses the service at
 * each call. The Qt service turns the button flags into Qt's buttons and the one pressed back into
 * a modal result. The application title is kept here too and serves as ShowMessage's caption.
 */
#include "platform/ui/message_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace ui {
namespace {

// Qt needs Unicode and plain line feeds; the texts come in code page 1252, where a line may end in
// CR LF.
QString ToQt(const AnsiString& text) {
    QString s = QString::fromStdString(rtl::Cp1252ToUtf8(text));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

class QtMessageService : public IMessageService {
public:
    int Show(const TMessage& message) override {
        QMessageBox box(QApplication::activeWindow());
        // Never under a window of the program that stays on top, such as
        // the start picture while the program starts (and asks before it
        // changes a client's structure): it would wait unseen behind it.
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window != &box && window->isVisible() &&
                window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                // Set before exec() shows the box; one such window is reason enough, so the search
                // ends.
                box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
                break;
            }
        }
        box.setWindowTitle(ToQt(message.Caption));
        box.setText(ToQt(message.Text));
        switch (message.Type) {
            case mtWarning: box.setIcon(QMessageBox::Warning); break;
            case mtError: box.setIcon(QMessageBox::Critical); break;
            case mtInformation: box.setIcon(QMessageBox::Information); break;
            case mtConfirmation: box.setIcon(QMessageBox::Question); break;
            case mtCustom: break;
        }
        struct Button {
            TMsgDlgBtn flag;
            QMessageBox::StandardButton qt;
            int result;
        };
        // Read in both directions, flag to button and button to result, so a new TMsgDlgBtn needs
        // a row here to appear at all.
        static constexpr Button kButtons[] = {
            {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},
            {mbOK, QMessageBox::Ok, mrOk},             {mbCancel, QMessageBox::Cancel, mrCancel},
            {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
            {mbIgnore, QMessageBox::Ignore, mrIgnore},
        };
        // No flags at all still gives an OK button. With mbYes | mbNo two buttons are added, and
        // pressing No returns mrNo.
        const TMsgDlgButtons buttons = message.Buttons == 0 ? TMsgDlgButtons{mbOK} : message.Buttons;
        for (const Button& b : kButtons) {
            if (buttons & b.flag) box.addButton(b.qt);
        }
        const int pressed = box.exec();
        for (const Button& b : kButtons) {
            if (pressed == b.qt) return b.result;
        }
        return mrNone;
    }
};

// Not owned; null means the Qt service.
IMessageService* installed = nullptr;

// Built at first use, so it can be read or set even while other static objects are being
// initialised. Empty until SetApplicationTitle.
AnsiString& Title() {
    static AnsiString title;
    return title;
}

}  // namespace

IMessageService& Messages() {
    static QtMessageService qt;
    return installed != nullptr ? *installed : qt;
}

void SetMessageService(IMessageService* service) {
    installed = service;
}

int MessageDlg(const AnsiString& caption, const AnsiString& text, TMsgDlgType type,
               TMsgDlgButtons buttons) {
    return Messages().Show({caption, text, type, buttons});
}

void ShowMessage(const AnsiString& text) {
    Messages().Show({Title(), text, mtInformation, mbOK});
}

// Refers to the stored title itself, so a reference held by a caller shows later changes.
const AnsiString& ApplicationTitle() {
    return Title();
}

void SetApplicationTitle(const AnsiString& title) {
    Title() = title;
}

}  // namespace ui
