#pragma once
// The clipboard as the engine sees it: Unicode text only.
//
// The engine has no clipboard of its own. The application installs its
// implementation at start-up; until then, and after it is removed, every call
// answers as a clipboard that cannot be opened.
//
// The engine calls the installed clipboard from any session's thread and never
// while it holds one of its own locks, so an implementation may hand the call
// over to the thread that owns the desktop's clipboard and wait for it.

#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

class IClipboardText {
public:
    virtual ~IClipboardText() = default;

    // Puts text on the clipboard as Unicode text, replacing what it held.
    // False when the clipboard could not be opened or set.
    virtual bool SetText(std::u16string_view text) = 0;
    // The clipboard's Unicode text. False when the clipboard could not be
    // opened or holds no text; text is then left as it was.
    virtual bool GetText(WideString& text) = 0;
};

// Installs the clipboard; nullptr removes it. The engine does not own it.
// REQUIRES: the clipboard outlives its installation and every call under way.
void InstallClipboardText(IClipboardText* clipboard);

// The installed clipboard, or the engine's own that cannot be opened.
IClipboardText& ClipboardText();

}  // namespace zad
