/*
 * Checks the decoding of single HTML entity names and the conversion of whole HTML texts to plain
 * text. DecodeEntity takes the name without ampersand and semicolon and answers one UTF-16 unit.
 * HtmlToText comes in two forms, one returning the text and one changing a variant in place.
 */
#include "engine/language/html_text.h"

#include <gtest/gtest.h>

namespace zad {
namespace {

TEST(HtmlText, DecodeEntityAsTableOfCases) {
    struct Case {
        std::u16string_view Name;
        char16_t Expected;
    };
    // Accented letters without an entry fall back to their base letter, as euml gives e. Numeric
    // names must be all digits and fit one 16-bit unit, so #70000 gives a question mark, as
    // unknown names do.
    const Case cases[] = {
        {u"auml", u'\u00E4'},   {u"Ouml", u'\u00D6'},   {u"AUML", u'\u00C4'},
        {u"euml", u'e'},        {u"aring", u'\u00C5'},  {u"oslash", u'\u00F8'},
        {u"cslash", u'\u00A2'}, {u"ntilde", u'\u00F1'}, {u"AElig", u'\u00C6'},
        {u"aelig", u'\u00E6'},  {u"szlig", u'\u00DF'},  {u"Aolig", u'\0'},
        {u"oelig", u'o'},       {u"Eacute", u'\u00C9'}, {u"ugrave", u'\u00F9'},
        {u"icirc", u'\u00EE'},  {u"ycirc", u'y'},       {u"copy", u'\u00A9'},
        {u"AMP", u'&'},         {u"quot", u'"'},        {u"lt", u'<'},
        {u"gt", u'>'},          {u"reg", u'\u00AE'},    {u"trade", u'\u2122'},
        {u"nbsp", u' '},        {u"#65", u'A'},         {u"#228", u'\u00E4'},
        {u"#8364", u'\u20AC'},  {u"#70000", u'?'},      {u"#", u'?'},
        {u"#1x", u'?'},         {u"hellip", u'?'},      {u"", u'?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEntity(c.Name), c.Expected) << rtl::WideToAnsi(c.Name);
    }
}

TEST(HtmlText, HtmlToTextDropsTagsDecodesAndKeepsTheUnknown) {
    struct Case {
        std::u16string_view Html;
        std::u16string_view Text;
    };
    // An ampersand that starts no known entity stays as written. Code 63 is the question mark
    // itself, the same answer as for an unknown name, and its entity stays too. An unclosed tag
    // drops the rest of the text.
    const Case cases[] = {
        {u"a &lt; b", u"a < b"},
        {u"<p>M&uuml;ller</p>", u"M\u00FCller"},
        {u"x &unknown; y", u"x &unknown; y"},
        {u"Fish & Chips", u"Fish & Chips"},
        {u"AT&T", u"AT&T"},
        {u"&#63;", u"&#63;"},
        {u"offen <b", u"offen "},
        {u"<a href=\"x\">Link</a> &amp; more", u"Link & more"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlToText(c.Html), c.Text) << rtl::WideToAnsi(c.Html);
    }
    TZadVariant value;
    value.SetString(u"<i>&gt;</i>");
    HtmlToText(value);
    EXPECT_EQ(value.Str, u">");
    // A variant that holds no string must keep its kind.
    value.SetInteger(5);
    HtmlToText(value);
    EXPECT_EQ(value.Kind, kVariantInteger);
}

}  // namespace
}  // namespace zad
