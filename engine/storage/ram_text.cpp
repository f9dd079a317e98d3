/*
 * Keeps one text buffer for the whole process and offers file-like, clipboard and line-chain
 * operations on it. The state sits in a single TRamText that the public functions reach through
 * Ram() and touch only under its lock; Append, Rewrite and InUse take no lock and count on the
 * caller holding it. Appending works at the end of the text, while reads move a separate position,
 * so neither disturbs the other. A read past the end leaves error 2, which stays until the text is
 * reset or rewritten.
 */
#include "engine/storage/ram_text.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

#include "engine/storage/clipboard_hook.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/foundation_helpers.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr char16_t kNul = 0;
constexpr char16_t kCtrlZ = 26;
constexpr char16_t kBlank = u' ';
constexpr std::u16string_view kCRLF = u"\r\n";
// Spare room added whenever the text must grow.
constexpr int64_t kGrowth = 255;
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// The text's room is text.size(); the characters in use are its first count.
struct TRamText {
    std::recursive_mutex lock;
    WideString text;
    int16_t mode = kRamTextWrite;
    int32_t count = 0;
    // Counted from 1: the next character to read is text[position - 1], and count + 1 means
    // nothing is left.
    int32_t position = 1;
    int error = 0;
};

TRamText& Ram() {
    static TRamText ram;
    return ram;
}

using TGuard = std::lock_guard<std::recursive_mutex>;

// The view leaves out the spare room behind count. It is valid only while the lock is held and
// until the text is next resized or replaced.
std::u16string_view InUse(const TRamText& ram) {
    return std::u16string_view(ram.text).substr(0, static_cast<size_t>(ram.count));
}

void Append(TRamText& ram, std::u16string_view s) {
    // The sum is formed in 64 bits so that it cannot overflow before the check. The check comes
    // before any change, so a raise leaves the text as it was.
    const int64_t needed = int64_t{ram.count} + static_cast<int64_t>(s.size());
    if (needed > kMaxCount) RaiseEngineError(kMsgOutOfMemory, AnsiString(kRamTextName));
    if (needed > static_cast<int64_t>(ram.text.size())) {
        // A first write of 5 characters makes room for 260, so the next 255 fit without another
        // resize; near the limit the room is capped at kMaxCount.
        ram.text.resize(static_cast<size_t>(std::min(needed + kGrowth, kMaxCount)));
    }
    std::copy(s.begin(), s.end(), ram.text.begin() + ram.count);
    ram.count = static_cast<int32_t>(needed);
}

void Rewrite(TRamText& ram) {
    ram.text.clear();
    ram.count = 0;
    ram.mode = kRamTextWrite;
    ram.position = 1;
    ram.error = 0;
}

}  // namespace

int RamTextError() {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    return ram.error;
}

int16_t RamTextMode() {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    return ram.mode;
}

void RamTextRewrite() {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    Rewrite(ram);
}

void RamTextReset() {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    ram.mode = kRamTextRead;
    ram.position = 1;
    ram.error = 0;
}

int RamTextClose() {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    ram.mode = kRamTextClosed;
    return ram.error;
}

int RamTextWrite(std::u16string_view s) {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    Append(ram, s);
    return ram.error;
}

int RamTextWriteLn(std::u16string_view s) {
    TRamText& ram = Ram();
    // Both appends run under one lock, so no other thread can get between a line and its CR LF.
    TGuard guard(ram.lock);
    Append(ram, s);
    if (ram.error == 0) Append(ram, kCRLF);
    return ram.error;
}

int RamTextRead(WideString& s, int32_t n) {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    if (ram.position > ram.count) {
        ram.error = kRamTextEnd;
        return ram.error;
    }
    // With count 10 and position 8, three characters are left. A negative n takes none and the
    // position stays put. Taking the last character does not set the error; only the next read
    // does.
    const int32_t left = ram.count - ram.position + 1;
    const int32_t taken = std::clamp(n, 0, left);
    s.assign(ram.text, static_cast<size_t>(ram.position - 1), static_cast<size_t>(taken));
    ram.position += taken;
    return ram.error;
}

int RamTextReadLn(WideString& s, int32_t n, int* error) {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    if (ram.position > ram.count) {
        ram.error = kRamTextEnd;
        if (error != nullptr) *error = ram.error;
        return kRamTextEnd;
    }
    const std::u16string_view text = InUse(ram);
    size_t at = static_cast<size_t>(ram.position - 1);
    const size_t max = static_cast<size_t>(std::max(n, 0));
    size_t taken = 0;
    int result = kRamTextEnd;
    const size_t first = at;
    // The pair is looked for only while fewer than n characters are taken. With n = 3, "abc" CR LF
    // gives "abc" and 2 with the position on the CR; the next call gives an empty line and 0.
    while (at < text.size() && taken < max) {
        if (text[at] == kCR && at + 1 < text.size() && text[at + 1] == kLF) {
            result = 0;
            break;
        }
        ++at;
        ++taken;
    }
    s.assign(text.substr(first, taken));
    ram.position = static_cast<int32_t>(at + (result == 0 ? kCRLF.size() : 0) + 1);
    if (error != nullptr) *error = ram.error;
    return result;
}

bool RamTextEof(int* error) {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    if (error != nullptr) *error = ram.error;
    return ram.error == kRamTextEnd || ram.position > ram.count;
}

int32_t RamTextLength() {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    return ram.count;
}

int RamTextReplace(std::u16string_view oldText, std::u16string_view newText, bool htmlEncode) {
    WideString replacement(newText);
    if (htmlEncode) HtmlEncodeW(replacement, {});

    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    const int found = WidePosEx(oldText, InUse(ram));
    if (found == 0) return 1;
    // Room and count change by the same difference, so count stays within the room: 10 characters
    // in use, 3 of them replaced by 5, give 12.
    const int64_t count =
        int64_t{ram.count} - static_cast<int64_t>(oldText.size()) + replacement.size();
    if (count > kMaxCount) RaiseEngineError(kMsgOutOfMemory, AnsiString(kRamTextName));
    ram.text.replace(static_cast<size_t>(found - 1), oldText.size(), replacement);
    ram.count = static_cast<int32_t>(count);
    return 0;
}

void RamTextToClipboard() {
    WideString copy;
    {
        TRamText& ram = Ram();
        TGuard guard(ram.lock);
        copy.assign(InUse(ram));
    }
    // Outside the lock: the application's clipboard may have to wait for
    // another thread, and that thread may be using the text.
    ClipboardText().SetText(copy);
}

void RamTextFromClipboard() {
    WideString text;
    // The clipboard is read before the lock is taken, so a wait there holds up no other user of
    // the text.
    if (!ClipboardText().GetText(text)) return;
    if (text.size() > static_cast<size_t>(kMaxCount)) return;

    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    ram.text = std::move(text);
    ram.count = static_cast<int32_t>(ram.text.size());
    ram.position = 1;
    ram.mode = kRamTextClosed;
}

int RamTextToLines(TTextLines& chain) {
    FreeTextLines(chain);
    // tail points at the slot where the next line goes: first chain itself, then the Next of the
    // line just added. Adding therefore needs no walk along the chain.
    TTextLines* tail = &chain;
    const auto add = [&tail](std::u16string_view line, TTextLineKind kind) {
        *tail = std::make_unique<TTextLine>(rtl::WideToAnsi(line), kind);
        tail = &(*tail)->Next;
    };

    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    const std::u16string_view text = InUse(ram);
    size_t start = 0;
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const char16_t ch = text[at];
        if (ch == kNul || ch == kCtrlZ) break;
        if (ch == kLF) {
            add(text.substr(start, at - start), kLineWrapped);
            start = at + 1;
        } else if (ch == kCR) {
            add(text.substr(start, at - start), kLineEnd);
            if (at + 1 < text.size() && text[at + 1] == kLF) ++at;
            start = at + 1;
        } else if (at - start == kMaxTextLineLength) {
            add(text.substr(start, at - start), kLineCut);
            // The character at the cut begins the next line. Since CR and LF are tested first,
            // exactly 255 characters followed by a CR are an ordinary line, not a cut one with an
            // empty line after it.
            start = at;
        }
    }
    // Reached at the end of the text and also after a NUL or Ctrl-Z, where at still stands on that
    // character and so leaves it out.
    if (at > start) add(text.substr(start, at - start), kLineCut);
    return 0;
}

int RamTextFromLines(const TTextLine* chain) {
    TRamText& ram = Ram();
    TGuard guard(ram.lock);
    Rewrite(ram);
    for (const TTextLine* line = chain; line != nullptr && ram.error == 0;
         line = line->Next.get()) {
        const WideString text = rtl::AnsiToWide(line->Text);
        switch (line->Kind) {
            case kLineEnd: {
                // A line of blanks only gives npos and is written as a bare CR LF.
                const size_t end = text.find_last_not_of(kBlank);
                Append(ram,
                       std::u16string_view(text).substr(0, end == WideString::npos ? 0 : end + 1));
                Append(ram, kCRLF);
                break;
            }
            case kLineWrapped:
                Append(ram, text);
                Append(ram, std::u16string_view(&kBlank, 1));
                break;
            case kLineCut:
                Append(ram, text);
                break;
        }
    }
    ram.mode = kRamTextClosed;
    return ram.error;
}

}  // namespace zad
