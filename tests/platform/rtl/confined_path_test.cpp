#include "platform/rtl/confined_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(ConfinedName, OnlyNamesThatStayInsideTheirFolder) {
    const std::pair<std::string, bool> faelle[] = {
        {"Logo.png", true},
        {"Bilder\\Logo.bmp", true},
        {"Bilder/Logo.bmp", true},
        {"..Logo.png", true},
        {"..\\..\\x.png", false},
        {"../x.png", false},
        {"Bilder\\..\\..\\x.png", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"\\Windows\\x.bmp", false},
        {"\\\\server\\teil\\x.bmp", false},
        {"C:\\Bilder\\logo.bmp", true},
        {"", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, erlaubt] : faelle) EXPECT_EQ(rtl::IsConfinedName(name), erlaubt) << name;
}

}  // namespace
