#pragma once
// A word processor for tests of letters: records what is typed at which
// bookmark; it can refuse to start and lack bookmarks.

#include <set>
#include <utility>
#include <vector>

#include "app/masterdata/word_letter.h"

namespace testsupport {

class FakeWordLetter : public masterdata::WordLetter {
public:
    struct Log {
        bool started = false;
        std::filesystem::path vorlage;
        std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> typed;
        bool finished = false;
    };
    FakeWordLetter(Log& log, std::set<rtl::AnsiString> bookmarks, bool startOk = true)
        : log_(log), bookmarks_(std::move(bookmarks)), startOk_(startOk) {}

    bool Start() override { return log_.started = startOk_; }
    bool DocumentFromTemplate(const std::filesystem::path& vorlage) override {
        log_.vorlage = vorlage;
        return true;
    }
    bool GoToBookmark(const rtl::AnsiString& name) override {
        at_ = name;
        return bookmarks_.count(name) != 0;
    }
    void TypeText(const rtl::AnsiString& text) override { log_.typed.emplace_back(at_, text); }
    bool Finish() override { return log_.finished = true; }

private:
    Log& log_;
    std::set<rtl::AnsiString> bookmarks_;
    bool startOk_;
    rtl::AnsiString at_;
};

}  // namespace testsupport
