/*
 * Keeps the clipboard's text in memory, installed from construction to destruction; while locked
 * is set, both calls fail and leave the text alone.
 */
#include "tests/support/fake_clipboard.h"

namespace testsupport {

FakeClipboard::FakeClipboard() {
    zad::InstallClipboardText(this);
}

FakeClipboard::~FakeClipboard() {
    zad::InstallClipboardText(nullptr);
}

bool FakeClipboard::SetText(std::u16string_view value) {
    // Refused attempts count too.
    ++setCalls;
    if (locked) return false;
    text = std::u16string(value);
    return true;
}

bool FakeClipboard::GetText(std::u16string& value) {
    if (locked || !text) return false;
    value = *text;
    return true;
}

}  // namespace testsupport
