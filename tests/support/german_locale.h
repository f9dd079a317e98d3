#pragma once
// The process under a German desktop's locale ("de_DE.UTF-8": a decimal
// comma for strtod, printf and the like) for as long as the object lives,
// then as it was. Debian's package locales-all (scripts/packages.txt)
// brings the locale; without it the test fails, saying so.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace testsupport {

class GermanLocale {
public:
    GermanLocale() {
        const char* vorher = std::setlocale(LC_ALL, nullptr);
        vorher_ = vorher != nullptr ? vorher : "C";
        gesetzt_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        EXPECT_TRUE(gesetzt_) << "locale de_DE.UTF-8 missing: install the package locales-all";
        if (gesetzt_) {
            EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
        }
    }
    ~GermanLocale() { std::setlocale(LC_ALL, vorher_.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool Gesetzt() const { return gesetzt_; }

private:
    std::string vorher_;
    bool gesetzt_ = false;
};

}  // namespace testsupport
