#include "app/masterdata/word_letter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace masterdata {

RtfWordLetter::RtfWordLetter(std::filesystem::path folder, AnsiString nummer,
                             std::function<bool(const std::filesystem::path&)> oeffnen)
    : folder_(std::move(folder)), nummer_(std::move(nummer)), oeffnen_(std::move(oeffnen)) {}

bool RtfWordLetter::Start() { return static_cast<bool>(oeffnen_); }

bool RtfWordLetter::DocumentFromTemplate(const std::filesystem::path& vorlage) {
    std::ifstream in(vorlage, std::ios::binary);
    if (!in) return false;
    std::string inhalt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (inhalt.rfind("{\\rtf", 0) != 0) return false;
    rtf_ = std::move(inhalt);
    name_ = vorlage.stem().string();
    return true;
}

bool RtfWordLetter::GoToBookmark(const AnsiString& name) {
    von_ = bis_ = std::string::npos;
    const std::string anfang = "{\\*\\bkmkstart " + name + "}";
    const std::string ende = "{\\*\\bkmkend " + name + "}";
    const size_t a = rtf_.find(anfang);
    if (a == std::string::npos) return false;
    const size_t e = rtf_.find(ende, a + anfang.size());
    if (e == std::string::npos) return false;
    von_ = a + anfang.size();
    bis_ = e;
    return true;
}

std::string RtfWordLetter::Escape(const AnsiString& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\line ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (c >= 0x80 || c < 0x20) {
            out += "\\'";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void RtfWordLetter::TypeText(const AnsiString& text) {
    if (von_ == std::string::npos) return;
    const std::string wert = Escape(text);
    rtf_.replace(von_, bis_ - von_, wert);
    bis_ = von_ + wert.size();
}

bool RtfWordLetter::Finish() {
    if (rtf_.empty()) return false;
    const std::string stamm = name_ + " " + nummer_;
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path ziel =
            folder_ / (stamm + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".rtf");
        // Made only when it is not there: never over an existing letter.
        const int fd = ::open(ziel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool geschrieben =
            ::write(fd, rtf_.data(), rtf_.size()) == static_cast<ssize_t>(rtf_.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!geschrieben) {
            std::filesystem::remove(ziel);
            return false;
        }
        written_ = ziel;
        return oeffnen_(ziel);
    }
    return false;
}

}  // namespace masterdata
