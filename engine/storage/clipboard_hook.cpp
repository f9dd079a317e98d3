/*
 * Keeps the installed clipboard in one atomic pointer, so any thread may look it up while another
 * swaps it; a null pointer yields a fallback object whose calls return false.
 */
#include "engine/storage/clipboard_hook.h"

#include <atomic>

namespace zad {
namespace {

class TNoClipboard final : public IClipboardText {
public:
    bool SetText(std::u16string_view /*text*/) override { return false; }
    bool GetText(WideString& /*text*/) override { return false; }
};

TNoClipboard no_clipboard;
std::atomic<IClipboardText*> installed{nullptr};

}  // namespace

void InstallClipboardText(IClipboardText* clipboard) {
    installed.store(clipboard);
}

IClipboardText& ClipboardText() {
    IClipboardText* clipboard = installed.load();
    return clipboard != nullptr ? *clipboard : no_clipboard;
}

}  // namespace zad
