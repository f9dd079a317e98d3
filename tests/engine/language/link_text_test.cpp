/*
 * Formats two table and field-list pairs into one link text such as u" A[x]= B[y]" and parses it
 * back for side 1 and side 2. The tests fix what survives that trip, what happens to a leading
 * "$", and which result a broken text gives for the side that is asked for.
 */
#include "engine/language/link_text.h"

#include <gtest/gtest.h>

using namespace zad;

TEST(LinkSpec, FormattedTextReadsBackOnBothSides) {
    struct Case {
        std::u16string_view t1, f1, t2, f2, text;
    };
    const Case cases[] = {
        {u"A", u"x", u"B", u"y", u" A[x]= B[y]"},
        {u"Kunden", u"KdNr,Filiale", u"Auftr\u00E4ge", u"KundeNr,Fil",
         u" Kunden[KdNr,Filiale]= Auftr\u00E4ge[KundeNr,Fil]"},
        {u"A", u"", u"B", u"", u" A[]= B[]"},
    };
    for (const Case& c : cases) {
        WideString text;
        FormatLinkSpec(c.t1, c.f1, c.t2, c.f2, text);
        EXPECT_EQ(text, c.text);
        // Both sides are parsed into the same two strings, so the call for side 2 has to replace
        // what side 1 left there.
        WideString table, fields;
        EXPECT_EQ(ParseLinkSpec(1, text, table, fields), 0);
        EXPECT_EQ(table, c.t1);
        EXPECT_EQ(fields, c.f1);
        EXPECT_EQ(ParseLinkSpec(2, text, table, fields), 0);
        EXPECT_EQ(table, c.t2);
        EXPECT_EQ(fields, c.f2);
    }
}

TEST(LinkSpec, LeadingDollarOfATableNameIsDropped) {
    WideString text, table, fields;
    FormatLinkSpec(u"$Temp", u"a", u"$Haupt", u"b,c", text);
    EXPECT_EQ(ParseLinkSpec(1, text, table, fields), 0);
    EXPECT_EQ(table, u"Temp");
    EXPECT_EQ(ParseLinkSpec(2, text, table, fields), 0);
    EXPECT_EQ(table, u"Haupt");
    EXPECT_EQ(fields, u"b,c");
}

TEST(LinkSpec, MalformedTextsAreRefused) {
    struct Case {
        int side;
        std::u16string_view text;
        int result;
    };
    const Case cases[] = {
        {1, u"", kLinkSpecNoEquals},
        {2, u" A[x] B[y]", kLinkSpecNoEquals},
        {1, u" Ax]= B[y]", kLinkSpecNoBracket},  // side 1 must not borrow side 2's "["
        {2, u" A[x]= By]", kLinkSpecNoBracket},
        {1, u" A[x= B[y]", kLinkSpecNoBracket},  // side 1 never closed
        {2, u" A[x]= B[y", kLinkSpecNoBracket},
        {2, u" A[x]=", kLinkSpecNoBracket},
        {2, u" A[x]= ", kLinkSpecNoBracket},
        {1, u"=", kLinkSpecNoBracket},
    };
    for (const Case& c : cases) {
        // The outputs start as u"old" to show that a refused text empties them; a caller cannot
        // count on its previous table and fields after an error.
        WideString table = u"old", fields = u"old";
        EXPECT_EQ(ParseLinkSpec(c.side, c.text, table, fields), c.result)
            << rtl::WideToUtf8(c.text);
        EXPECT_EQ(table, u"");
        EXPECT_EQ(fields, u"");
    }
}
