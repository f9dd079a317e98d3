#pragma once
// The one way a message box reaches the user: every question, warning and
// note of the application goes through Messages(), so a test answers it
// (a scripted service checks caption and text verbatim and answers from a
// queue) and the program shows it with Qt.
//
// Texts are Windows-1252, as the application writes them ("\r\n" between
// lines); the Qt service shows "\r\n" as one line break.

#include <cstdint>

#include "platform/rtl/cp1252.h"

namespace ui {

using rtl::AnsiString;

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, or-ed together.
enum TMsgDlgBtn : uint16_t {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
};
using TMsgDlgButtons = uint16_t;

// The result of a modal form or message box: the button that closed it.
// mrNone when it was closed otherwise (the window's close button).
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

struct TMessage {
    AnsiString Caption;
    AnsiString Text;
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons = mbOK;
};

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // Shows the message modally; the modal result of the button pressed.
    virtual int Show(const TMessage& message) = 0;
};

// The service in use: the one installed, else the Qt message box.
IMessageService& Messages();
// Installs a service (null: back to Qt's). The caller keeps it alive while
// installed.
void SetMessageService(IMessageService* service);

// A message box with its caption, text, kind and buttons.
int MessageDlg(const AnsiString& caption, const AnsiString& text, TMsgDlgType type,
               TMsgDlgButtons buttons);
// An information with an OK button under the application's title.
void ShowMessage(const AnsiString& text);

// The application's title, the caption of ShowMessage and of unhandled
// errors.
const AnsiString& ApplicationTitle();
void SetApplicationTitle(const AnsiString& title);

}  // namespace ui
