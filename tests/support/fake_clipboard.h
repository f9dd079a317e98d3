#pragma once
// A clipboard for tests: holds one text in memory, or plays a clipboard that
// cannot be opened. Installs itself for its lifetime.

#include <optional>
#include <string>

#include "engine/storage/clipboard_hook.h"

namespace testsupport {

class FakeClipboard final : public zad::IClipboardText {
public:
    FakeClipboard();
    ~FakeClipboard() override;
    FakeClipboard(const FakeClipboard&) = delete;
    FakeClipboard& operator=(const FakeClipboard&) = delete;

    bool SetText(std::u16string_view text) override;
    bool GetText(std::u16string& text) override;

    // The Unicode text held; none when the clipboard is empty or holds only
    // something other than text.
    std::optional<std::u16string> text;
    // When set, every call fails as a clipboard that cannot be opened.
    bool locked = false;
    int setCalls = 0;
};

}  // namespace testsupport
