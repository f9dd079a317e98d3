#pragma once
// A letter to a customer from a word-processor template: start the word
// processor, make a new document from the template, go to a bookmark and
// type a value there, and hand the document to the user.
//
// RtfWordLetter is the one this system has: the template is an RTF file
// whose bookmarks are {\*\bkmkstart Name}...{\*\bkmkend Name}; each typed
// value replaces its bookmark's range (escaped: \ { } and bytes above 127 as
// \'hh, line breaks as \line). The template is read only from a regular
// file of at most kBriefvorlageMax bytes (a device or a FIFO, also behind a
// link, would block or never end). The letter goes into a folder (the
// user's documents) as template name + " " + number + ".rtf", made anew
// and never over an existing file or link (" (2)", " (3)", ...), and is
// opened with the desktop's program for RTF.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/rtl/cp1252.h"

namespace masterdata {

using rtl::AnsiString;

// The largest letter template read: a letter with a logo or two stays far
// below; the template and the letter are held in memory whole.
inline constexpr uint64_t kBriefvorlageMax = 32ULL * 1024 * 1024;

class WordLetter {
public:
    virtual ~WordLetter() = default;
    // False when the word processor cannot be reached.
    virtual bool Start() = 0;
    // False when the template cannot be used.
    virtual bool DocumentFromTemplate(const std::filesystem::path& vorlage) = 0;
    // False when the document has no such bookmark (the value is skipped).
    virtual bool GoToBookmark(const AnsiString& name) = 0;
    virtual void TypeText(const AnsiString& text) = 0;
    // Hands the letter to the user; false when that failed.
    virtual bool Finish() = 0;
    // Why the last step answered false, in German, when there is more to
    // tell than that the hand-over failed; else empty.
    virtual AnsiString Fehler() const { return {}; }
};

class RtfWordLetter : public WordLetter {
public:
    // folder: where letters go; nummer: the customer's number in the name;
    // oeffnen: opens a file with the desktop's program (false: nothing could).
    RtfWordLetter(std::filesystem::path folder, AnsiString nummer,
                  std::function<bool(const std::filesystem::path&)> oeffnen);

    bool Start() override;
    bool DocumentFromTemplate(const std::filesystem::path& vorlage) override;
    bool GoToBookmark(const AnsiString& name) override;
    void TypeText(const AnsiString& text) override;
    bool Finish() override;
    AnsiString Fehler() const override { return fehler_; }

    // The file written by Finish.
    const std::filesystem::path& Written() const { return written_; }
    const std::string& Rtf() const { return rtf_; }

    // The text as RTF characters.
    static std::string Escape(const AnsiString& text);

private:
    std::filesystem::path folder_;
    AnsiString nummer_;
    std::function<bool(const std::filesystem::path&)> oeffnen_;
    std::string name_;
    std::string rtf_;
    // The bookmark's range: after its start group, before its end group.
    size_t von_ = std::string::npos, bis_ = std::string::npos;
    std::filesystem::path written_;
    AnsiString fehler_;
};

}  // namespace masterdata
