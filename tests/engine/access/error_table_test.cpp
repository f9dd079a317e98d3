#include "engine/access/error_table.h"

#include <gtest/gtest.h>

#include "engine/access/handle_interface.h"

namespace zad {
namespace {

TEST(ErrorTable, UnknownCodesReadAsCodeOne) {
    for (int16_t code : {int16_t{-39}, int16_t{99}, int16_t{1000}}) {
        char text[64] = "x";
        EXPECT_EQ(ZadGetErrorText(code, text, 63), 0);
        EXPECT_STREQ(text, "Unbekannter Fehler") << code;
    }
}

}  // namespace
}  // namespace zad
