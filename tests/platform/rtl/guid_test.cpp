/*
 * Converts GUIDs to text in braces and back: writing gives uppercase hex digits, reading takes
 * lowercase too. Any departure from the 8-4-4-4-12 form is refused.
 */
#include "platform/rtl/guid.h"

#include <gtest/gtest.h>

#include "platform/rtl/cp1252.h"

namespace {

TEST(GuidText, RoundTripsInBraces) {
    const rtl::TGuid guid{
        0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
    const std::string text = rtl::GuidToString(guid);
    EXPECT_EQ(text, "{0123ABCD-4567-89EF-FEDC-0123456789AB}");
    rtl::TGuid back;
    ASSERT_TRUE(rtl::StringToGuid(u"{0123abcd-4567-89ef-fedc-0123456789ab}", back));
    EXPECT_EQ(back, guid);
    EXPECT_EQ(rtl::GuidToString(rtl::TGuid{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, RefusesOtherForms) {
    const rtl::TGuid kept{1, 2, 3, {4}};
    // The last text has the right length and characters; only a hyphen sits one place late, so
    // checking the length alone would not do.
    for (const std::u16string_view text :
         {u"", u"0123ABCD-4567-89EF-FEDC-0123456789AB", u"{0123ABCD-4567-89EF-FEDC-0123456789A}",
          u"{0123ABCD-4567-89EF-FEDC-0123456789ABC}", u"{0123ABCD+4567-89EF-FEDC-0123456789AB}",
          u"{0123ABCD-4567-89EF-FEDC-0123456789AG}", u"{0123ABCD-4567-89EF-FEDC0-123456789AB}"}) {
        // A refused text must not leave a half-filled GUID behind.
        rtl::TGuid guid = kept;
        EXPECT_FALSE(rtl::StringToGuid(text, guid)) << rtl::WideToUtf8(text);
        EXPECT_EQ(guid, kept);
    }
}

}  // namespace
