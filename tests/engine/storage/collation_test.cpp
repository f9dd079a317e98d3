/*
 * Checks the order that the collation functions give to texts, in their 8-bit, UTF-16, short, code
 * page 850, fold and sort prefix forms. Tables of pairs with an expected sign run through the
 * compares first. Generated sets of texts then test properties that no table can show: swapped
 * arguments negate the result, the order is transitive, equal texts fold alike, and a smaller sort
 * prefix means a smaller text. Two word lists are shuffled and sorted to show the order in use.
 * The property tests take the compare itself as their reference, so a failing compare case is the
 * place to start when several tests fail together.
 */
#include "engine/storage/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// The length of a stands before the flags and the length of b after them. All three are integers,
// so swapped arguments would still compile. The extents come from the views' sizes alone, not from
// a terminating NUL.
int Compare(std::string_view a, std::string_view b, uint8_t flags) {
    return CollateCompareBuf(a.data(), b.data(), static_cast<int32_t>(a.size()), flags,
                             static_cast<int32_t>(b.size()));
}

// Same argument order as the 8-bit helper, with the lengths counted in UTF-16 units and not in
// bytes.
int CompareW(std::u16string_view a, std::u16string_view b, uint8_t flags) {
    return CollateCompareBufW(a.data(), b.data(), static_cast<int32_t>(a.size()), flags,
                              static_cast<int32_t>(b.size()));
}

// The expected value is the exact result, -1, 0 or 1, not just a sign. A compare that returned a
// difference of codes would fail here, and the swapped check relies on plain negation.
struct CompareCase {
    std::string_view a;
    std::string_view b;
    uint8_t flags;
    int expected;
};

// Typed as uint8_t like the flag constants, because a braced list in a range-based for must have
// one element type. A plain 0 beside those constants would not compile.
constexpr uint8_t kFlags0 = 0;

// Cases that hold for the 8-bit and the UTF-16 compare alike.
const CompareCase kCommonCases[] = {
    {"abc", "ABC", kFlags0, 0},
    {"a^b", "a b", kFlags0, 0},
    {"Straße"_ansi, "Strasse", kFlags0, 0},
    {"STRASSE", "straße"_ansi, kFlags0, 0},
    {"Bär"_ansi, "Bar", kFlags0, 1},
    {"Bär"_ansi, "Bas", kFlags0, -1},
    {"Müller"_ansi, "Muller", kFlags0, 1},
    {"Müller"_ansi, "Mueller", kFlags0, 1},
    {"Ähnlich"_ansi, "Alles", kFlags0, -1},
    {"abc", "abcd", kFlags0, -1},
    {"", "", kFlags0, 0},
    {"", "a", kFlags0, -1},
    // Accents at the same position cancel out.
    {"Bär"_ansi, "Bàr"_ansi, kFlags0, 0},
    // The earlier accent sorts after.
    {"Éte"_ansi, "Etè"_ansi, kFlags0, 1},
    // ß reads as "ss" wherever the two texts fall out of step.
    {"ß"_ansi, "ss", kFlags0, 0},
    {"ß"_ansi, "s", kFlags0, 1},
    {"ß"_ansi, "st", kFlags0, -1},
    {"sß"_ansi, "ßs"_ansi, kFlags0, 0},
    {"sß"_ansi, "sss", kFlags0, 0},
    {"ßs"_ansi, "sss", kFlags0, 0},
    {"ßa"_ansi, "sßa"_ansi, kFlags0, -1},
    {"Maße"_ansi, "Masse", kFlags0, 0},
    // DEL sorts after every letter.
    {"a\x7F", "aZ", kFlags0, 1},
    {"a\x7F", "a\xFF", kFlags0, 1},
    // Letters outside a..z keep their code: Þ (222) after Z.
    {"Þ"_ansi, "Z", kFlags0, 1},
    {"þ"_ansi, "Þ"_ansi, kFlags0, 1},
    // Flag 1: case kept.
    {"a", "A", kCollateKeepCase, 1},
    {"ABC", "abc", kCollateKeepCase, -1},
    {"bär"_ansi, "bar", kCollateKeepCase, 1},
    {"Bär"_ansi, "bas", kCollateKeepCase, -1},
    // Flag 2: a trailing "*" in b matches a's prefix.
    {"Meier", "Mei*", kCollatePrefixPattern, 0},
    {"Meier", "Mey*", kCollatePrefixPattern, -1},
    {"Meier", "Meier*", kCollatePrefixPattern, 0},
    {"Meier", "meI*", kCollatePrefixPattern, 0},
    {"Meier", "*", kCollatePrefixPattern, 0},
    {"Mei", "Meier*", kCollatePrefixPattern, -1},
    {"Bär"_ansi, "Ba*", kCollatePrefixPattern, 1},
    {"Meier", "Mei*", kFlags0, 1},
    // Flag 4: ß is one letter, "s" with an accent.
    {"Straße"_ansi, "Strase", kCollateSharpSSingle, 1},
    {"Straße"_ansi, "Strasse", kCollateSharpSSingle, -1},
    {"ß"_ansi, "S", kCollateSharpSSingle, 1},
    {"ß"_ansi, "S", kCollateSharpSSingle | kCollateKeepCase, 1},
    {"ß"_ansi, "t", kCollateSharpSSingle, -1},
    // Flags 6, as the full-text keyword tree uses them.
    {"Straße"_ansi, "Stra*", kCollatePrefixPattern | kCollateSharpSSingle, 0},
};

// Windows-1252 letters 128..159 fold in 8-bit texts only.
const CompareCase kAnsiOnlyCases[] = {
    {"Šeik"_ansi, "Seik", kFlags0, 1},   {"Šeik"_ansi, "Sf", kFlags0, -1},
    {"Œuvre"_ansi, "Ouvre", kFlags0, 1}, {"Ÿ"_ansi, "y", kFlags0, 1},
    {"Žar"_ansi, "Zar", kFlags0, 1},     {"Žar"_ansi, "Zz", kFlags0, 1},
    {"€"_ansi, "E", kFlags0, 1},
};

// A common case runs up to four times: 8-bit and UTF-16, each as given and swapped. The texts are
// turned into UTF-8 for the trace only, and the flags are cast to int because a uint8_t would
// print as a character.
TEST(Collation, CompareCases) {
    for (const CompareCase& c : kCommonCases) {
        SCOPED_TRACE(testing::Message() << "a=" << rtl::Cp1252ToUtf8(c.a) << " b="
                                        << rtl::Cp1252ToUtf8(c.b) << " flags=" << int(c.flags));
        EXPECT_EQ(Compare(c.a, c.b, c.flags), c.expected);
        EXPECT_EQ(CompareW(rtl::AnsiToWide(c.a), rtl::AnsiToWide(c.b), c.flags), c.expected);
        // The pattern star counts only at the end of b, so pattern cases have no mirror image.
        // "Meier" against "Mei*" gives 0, but swapped, "Mei*" would be the text and "Meier" a
        // pattern without a star.
        if (!(c.flags & kCollatePrefixPattern)) {
            EXPECT_EQ(Compare(c.b, c.a, c.flags), -c.expected);
            EXPECT_EQ(CompareW(rtl::AnsiToWide(c.b), rtl::AnsiToWide(c.a), c.flags), -c.expected);
        }
    }
    // These cases skip the UTF-16 compare because widening changes their codes. Š is 138 in
    // Windows-1252 but becomes U+0160, which lies above 255 and is not folded there.
    for (const CompareCase& c : kAnsiOnlyCases) {
        SCOPED_TRACE(testing::Message()
                     << "a=" << rtl::Cp1252ToUtf8(c.a) << " b=" << rtl::Cp1252ToUtf8(c.b));
        EXPECT_EQ(Compare(c.a, c.b, c.flags), c.expected);
        EXPECT_EQ(Compare(c.b, c.a, c.flags), -c.expected);
    }
}

// The UTF-16 compare folds units up to 255 and orders higher ones by their code, which the pairs
// here tell apart by choosing neighbours that would sort the other way if folded.
TEST(Collation, WideUnitsAbove255AreNotFolded) {
    // Folded to S, the first text would sort before Z and give -1. By code it is 0x160 = 352
    // against 90 for Z, so the result is 1.
    EXPECT_EQ(CompareW(u"\u0160eik", u"Zeik", 0), 1);  // Š by its code
    EXPECT_EQ(CompareW(u"\u0100", u"A", 0), 1);        // Ā
    EXPECT_EQ(CompareW(u"\u4E00", u"\u4E01", 0), -1);
    EXPECT_EQ(CompareW(u"a\u007F", u"a\u4E00", 0), 1);  // DEL becomes 65535
    // Units 128..159 fold by the table's codes.
    EXPECT_EQ(CompareW(u"\u008Aeik", u"Seik", 0), 1);
    // Base letters decide before accents do. U+008A folds to S, so the first letters tie, and then
    // E before F gives -1. Against "Seik" above, the letters all tie and only the accent is left
    // to give 1.
    EXPECT_EQ(CompareW(u"\u008Aeik", u"Sf", 0), -1);
}

// Covers what the wrappers add to the buffer compare: default flags, the lengths taken from the
// text, and the cut in the short form.
TEST(Collation, LengthsAndConvenienceForms) {
    EXPECT_EQ(CollateCompare("Straße"_ansi, "STRASSE"), 0);
    EXPECT_EQ(CollateCompareW(u"Stra\u00DFe", u"STRASSE"), 0);
    EXPECT_EQ(CollateCompareShort("Bär"_ansi, "Bas"), -1);
    // Only the given lengths count; negative lengths are empty.
    EXPECT_EQ(CollateCompareBuf("abcX", "abcY", 3, 0, 3), 0);
    // A length of -1 is taken as 0, so two empty texts meet and are equal although both pointers
    // lead to "abc".
    EXPECT_EQ(CollateCompareBuf("abc", "abc", -1, 0, 0), 0);
    // With b cut to nothing, its star is not seen. If it were, the result would be 0, as for
    // "Meier" against "*" in the table; instead "abc" stands against an empty text and sorts after
    // it.
    EXPECT_EQ(CollateCompareBuf("abc", "*", 3, kCollatePrefixPattern, -5), 1);

    // The short form sees 255 characters.
    const std::string longA = std::string(255, 'x') + "a";
    // The two texts differ only in their 256th character. The short form stops after 255 and calls
    // them equal, while the full compare reaches a against b and gives -1.
    const std::string longB = std::string(255, 'x') + "b";
    EXPECT_EQ(CollateCompareShort(longA, longB), 0);
    EXPECT_EQ(CollateCompare(longA, longB), -1);
}

// The arguments hold code page 850 bytes, which must be converted to Windows-1252 before the
// accent rules can apply. The expected results are those of the same words in the ANSI cases.
TEST(Collation, OemShortComparesAnsiForms) {
    // ü is 129 in code page 850, ä 132.
    EXPECT_EQ(CollateCompareOemShort("M\x81ller", "Muller"), 1);
    EXPECT_EQ(CollateCompareOemShort("M\x81LLER", "m\x81ller"), 0);
    // The byte 0x84 is read as ä, whose base letter ties with the a of "Bas"; then r before s
    // decides, and the accent no longer matters.
    EXPECT_EQ(CollateCompareOemShort("B\x84r", "Bas"), -1);
    // 15 and 207 both become ¤.
    EXPECT_EQ(CollateCompareOemShort("\x0F", "\xCF"), 0);
}

// The table starts at code 128, so an index is the code minus 128. An entry holds the base letter
// in the same case, or the code itself where nothing is folded.
TEST(Collation, AccentBaseTable) {
    // The cast to unsigned char comes before the subtraction because char may be signed: À is
    // 0xC0, which would be -64 and lead to index -192. The argument must hold at least one
    // character, with a code of 128 or more.
    const auto base = [](std::string_view ch) {
        return static_cast<char>(AccentBaseTable[static_cast<unsigned char>(ch[0]) - 128]);
    };
    for (const auto& [letters, expected] : std::vector<std::pair<std::string_view, char>>{
             {"ÀÁÂÃÄÅÆ"_ansi, 'A'}, {"àáâãäåæ"_ansi, 'a'}, {"Ç"_ansi, 'C'},    {"ç"_ansi, 'c'},
             {"ÈÉÊË"_ansi, 'E'},    {"èéêë"_ansi, 'e'},    {"ÌÍÎÏ"_ansi, 'I'}, {"ìíîï"_ansi, 'i'},
             {"Ð"_ansi, 'D'},       {"ð"_ansi, 'd'},       {"Ñ"_ansi, 'N'},    {"ñ"_ansi, 'n'},
             {"ÒÓÔÕÖØ"_ansi, 'O'},  {"òóôõöø"_ansi, 'o'},  {"ÙÚÛÜ"_ansi, 'U'}, {"ùúûü"_ansi, 'u'},
             {"Ý"_ansi, 'Y'},       {"ýÿ"_ansi, 'y'},      {"ß"_ansi, 's'},    {"Šš"_ansi, 0},
         }) {
        for (size_t k = 0; k < letters.size(); ++k) {
            // Š and š have bases that differ in case, so one expected letter cannot serve both.
            // The 0 marks that row as skipped, and the two are checked one by one below the loop.
            if (expected == 0) continue;
            EXPECT_EQ(base(letters.substr(k, 1)), expected) << static_cast<int>(letters[k] & 0xFF);
        }
    }
    EXPECT_EQ(base("Š"_ansi), 'S');
    EXPECT_EQ(base("š"_ansi), 's');
    EXPECT_EQ(base("Œ"_ansi), 'O');
    EXPECT_EQ(base("œ"_ansi), 'o');
    EXPECT_EQ(base("Ÿ"_ansi), 'Y');
    // Counting the changed entries catches a letter folded by mistake, which the lists above could
    // not show. They name 60 letters in the loop and 5 after it, which makes the 65 expected.
    int folded = 0;
    for (int code = 128; code < 256; ++code) {
        if (AccentBaseTable[code - 128] != code) ++folded;
    }
    EXPECT_EQ(folded, 65);  // every other code, Ž, Þ, × and ÷ among them, stays
}

// Every text of up to three characters over an alphabet.
std::vector<std::string> AllTexts(std::string_view alphabet) {
    // The empty text is the seed and stays in the result, so callers cover empty input as well.
    // With 4 letters the result has 1 + 4 + 16 + 64 = 85 texts.
    std::vector<std::string> texts{""};
    for (size_t from = 0, length = 1; length <= 3; ++length) {
        // The end is fixed before the inner loop appends to the same vector. The range from..to
        // then holds just the texts of the previous length; a live size() would keep growing and
        // the loop would not end.
        const size_t to = texts.size();
        for (size_t k = from; k < to; ++k) {
            for (char ch : alphabet) texts.push_back(texts[k] + ch);
        }
        from = to;
    }
    return texts;
}

// B-trees need a consistent order: equality and "not greater" must be
// transitive, also where ß meets "ss" out of step and accents cancel.
TEST(Collation, OrderIsConsistent) {
    // The four letters are picked for trouble: s and ß meet out of step, and ä and à carry accents
    // that cancel. Their 85 texts make 614,125 triples for each flag value, so a longer alphabet
    // gets slow quickly.
    const std::vector<std::string> texts = AllTexts("sßäà"_ansi);
    for (uint8_t flags : {uint8_t{0}, kCollateKeepCase, kCollateSharpSSingle}) {
        SCOPED_TRACE(int(flags));
        int failures = 0;
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                const int ab = Compare(a, b, flags);
                // Swapping the texts must negate the result. A compare that fails this could place
                // a key differently depending on which side it is passed.
                if (ab != -Compare(b, a, flags)) ++failures;
                // Only pairs with a not greater than b start a chain. A skipped pair comes round
                // again with its texts swapped.
                if (ab > 0) continue;
                for (const std::string& c : texts) {
                    if (Compare(b, c, flags) > 0) continue;
                    const int ac = Compare(a, c, flags);
                    // From a <= b and b <= c must follow a <= c, and two equalities must give a
                    // third. If a equals b and b is less than c, but a and c tie, this triple
                    // passes; the triple c, a, b then fails, since its two equalities do not give
                    // a third.
                    if (ac > 0 || (ab == 0 && ac != 0 && Compare(b, c, flags) == 0)) {
                        // Every failure is counted, but only early ones are spelled out, because
                        // one broken rule can fail for thousands of triples.
                        if (++failures <= 3) {
                            ADD_FAILURE() << rtl::Cp1252ToUtf8(a) << " / " << rtl::Cp1252ToUtf8(b)
                                          << " / " << rtl::Cp1252ToUtf8(c);
                        }
                    }
                }
            }
        }
        EXPECT_EQ(failures, 0);
    }
}

// A hash of texts by their folded form finds every text the compare calls
// equal, with case or without: equal texts fold alike.
TEST(Collation, EqualTextsFoldAlike) {
    std::vector<std::u16string> texts;
    for (const std::string& text : AllTexts("aAäÄsß^ \x7F"_ansi)) {
        std::u16string wide;
        // The cast through uint8_t keeps a signed char from being extended: ä is 0xE4 and would
        // otherwise become 0xFFE4. For this alphabet, the Windows-1252 codes and the Unicode
        // values are the same.
        for (char ch : text) wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(ch)));
        texts.push_back(wide);
    }
    // Units above 255 are not folded, so these two check that the fold leaves them as distinct as
    // the compare does.
    texts.push_back(u"\u0100");
    texts.push_back(u"A\u0101");
    int failures = 0;
    std::u16string foldA;
    std::u16string foldB;
    for (uint8_t flags : {uint8_t{0}, kCollateKeepCase}) {
        for (const std::u16string& a : texts) {
            CollateFoldW(a, foldA);
            for (const std::u16string& b : texts) {
                // Only equal pairs are checked, because the rule runs one way. With case kept, "a"
                // and "A" differ yet share a fold, which costs a hash lookup an extra compare but
                // loses no match.
                if (CollateCompareBufW(a.data(), b.data(), static_cast<int32_t>(a.size()), flags,
                                       static_cast<int32_t>(b.size())) != 0) {
                    continue;
                }
                // The fold takes no flags, so one folded form has to serve both compares. It
                // replaces what the output string held, which lets the two buffers be reused for
                // all pairs.
                CollateFoldW(b, foldB);
                if (foldA != foldB && ++failures <= 3) ADD_FAILURE() << int(flags);
            }
        }
    }
    EXPECT_EQ(failures, 0);
    CollateFoldW(u"Stra\u00DFe^x", foldA);
    // Shows the folded form itself: letters become capitals, ß becomes two S, and "^" becomes a
    // blank.
    EXPECT_EQ(foldA, u"STRASSE X");
}

// A text with the smaller sort prefix compares first, whatever follows the
// characters the prefix holds: texts with long common starts, ß beside "ss",
// accents, "^" beside the blank, DEL, NUL, and units above 255.
TEST(Collation, SortPrefixesOrderAsTheCompareDoes) {
    std::string alphabet("aAsSßäà^ "_ansi);
    alphabet += '\x7f';
    alphabet += '\0';
    const std::u16string extra = u"\u0100\uFFFF";
    // A fixed seed keeps the texts the same from run to run of one build, so the indices in a
    // failure message can be looked up again.
    std::mt19937 rng(41);
    std::vector<std::string> texts{""};
    // Runs parallel to the 8-bit list: the entry at an index is the widened text of the same
    // index, sometimes with one more unit. Both lists must therefore grow together.
    std::vector<std::u16string> wide{u""};
    while (texts.size() < 400) {
        // Often a longer copy of an earlier text, so that prefixes run long.
        std::string text = rng() % 2 == 0 ? texts[rng() % texts.size()] : std::string();
        std::u16string units;
        for (unsigned i = 0, n = rng() % 12; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        for (char c : text) units += static_cast<char16_t>(static_cast<unsigned char>(c));
        // About one text in four gets a unit that no 8-bit text can hold. U+FFFF is also the value
        // DEL takes in the compare. The + 1 allows a position at the very end.
        if (rng() % 4 == 0) units.insert(rng() % (units.size() + 1), 1, extra[rng() % 2]);
        texts.push_back(text);
        wide.push_back(units);
    }
    const auto size = [](const auto& text) { return static_cast<int32_t>(text.size()); };
    for (uint8_t flags : {kFlags0, kCollateKeepCase, kCollateSharpSSingle,
                          uint8_t(kCollateKeepCase | kCollateSharpSSingle)}) {
        SCOPED_TRACE(int(flags));
        int decided = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            for (size_t k = 0; k < texts.size(); ++k) {
                const auto& a = texts[i];
                const auto& b = texts[k];
                // Only a strictly smaller prefix promises anything. Equal prefixes leave the order
                // open and need the full compare, and a greater one is checked when the loops
                // reach the swapped pair.
                if (CollateSortPrefix(a.data(), size(a), flags) <
                    CollateSortPrefix(b.data(), size(b), flags)) {
                    ++decided;
                    ASSERT_LT(Compare(a, b, flags), 0)
                        << rtl::Cp1252ToUtf8(a) << " / " << rtl::Cp1252ToUtf8(b);
                }
                const auto& x = wide[i];
                const auto& y = wide[k];
                if (CollateSortPrefixW(x.data(), size(x), flags) <
                    CollateSortPrefixW(y.data(), size(y), flags)) {
                    ASSERT_LT(CompareW(x, y, flags), 0) << i << " / " << k;
                }
            }
        }
        // Most pairs are told apart by their prefixes alone.
        EXPECT_GT(decided, 60000);
    }
}

// The list is taken by value, so the shuffle works on a copy. std::sort does not keep equal
// elements in their order, so a list used here must not hold two words that compare equal.
std::vector<std::string> SortedByCollation(std::vector<std::string> words, unsigned seed) {
    std::shuffle(words.begin(), words.end(), std::mt19937(seed));
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return CollateCompare(a, b) < 0; });
    return words;
}

TEST(Collation, SortsGermanWords) {
    // Neighbours show the rules at work: "Äpfel" directly follows "Apfel" because only the accent
    // differs, "Maße" precedes "Mast" because ß reads as ss, and "Mueller" precedes "Muller"
    // because e comes before l.
    constexpr std::string_view kWords[] = {
        "Abend", "Apfel",   "Äpfel"_ansi,  "Arzt",        "Bar",         "Bär"_ansi,
        "Bas",   "Ecke",    "Éclair"_ansi, "Garcia",      "Garçon"_ansi, "Maße"_ansi,
        "Mast",  "Mueller", "Muller",      "Müller"_ansi, "Ofen",        "Öl"_ansi,
        "Olive", "Strand",  "Straße"_ansi, "Strauch",     "Über"_ansi,   "Ufer",
        "Uhr",   "zu",      "Zucker",      "zuletzt",
    };
    const std::vector<std::string> expected(std::begin(kWords), std::end(kWords));
    // Several seeds start the sort from different arrangements, so that a lucky one does not hide
    // a wrong compare.
    for (unsigned seed : {1u, 2u, 3u}) EXPECT_EQ(SortedByCollation(expected, seed), expected);
}

// The language's reserved words in the order of its lookup table, which a
// binary search under this collation relies on.
constexpr std::string_view kReservedWords[] = {
    "Ab",
    "Abs",
    "Access",
    "Ähnlich"_ansi,
    "Alles",
    "and",
    "AndMarks",
    "AnsiToOem",
    "Arctan",
    "Asc",
    "Ascii",
    "Assigned",
    "Avg",
    "bis",
    "BitAnd",
    "BitAndNot",
    "BitNot",
    "BitOr",
    "BitShl",
    "BitShr",
    "BitXor",
    "BlobSize",
    "Bold",
    "Calc",
    "Ceil",
    "CgiGetParam",
    "CgiWrite",
    "CgiWriteHtm",
    "CgiWriteLn",
    "ChDir",
    "Choice",
    "Chr",
    "ClearBlob",
    "ClearDat",
    "Clip2Text",
    "Close",
    "ClrArray",
    "CombineDateTime",
    "Compile",
    "Contains",
    "ConvBlob",
    "CopyBlob",
    "CopyMemo",
    "Cos",
    "Count",
    "CountRecs",
    "CreateObject",
    "CreateOleObject",
    "CurrentRecordId",
    "C_Form",
    "DateStr",
    "DateTimeStr",
    "DateTimeVal",
    "DatToDbf",
    "Day",
    "DayOfWeek",
    "DbDir",
    "DbfToDat",
    "DbName",
    "Default",
    "DelFile",
    "DelIndex",
    "DelMark",
    "DelMarks",
    "DelMemo",
    "DelRec",
    "DigitStr",
    "Div",
    "EditOff",
    "EditOn",
    "EmbedBlob",
    "Enthält"_ansi,
    "EnumStr",
    "EnumVal",
    "EoT",
    "Equal",
    "EsGibt",
    "EVL",
    "Exchange",
    "ExecMacro",
    "ExecProg",
    "Exists",
    "Exp",
    "Fields",
    "FileNo",
    "FileNr",
    "FileSize",
    "FillStr",
    "FindRec",
    "FindTable",
    "First",
    "FirstRec",
    "Floor",
    "Frac",
    "From",
    "FSum",
    "FullTextRank",
    "GenIndex",
    "GetDir",
    "GetEnv",
    "GetField",
    "GetLinkedFile",
    "GetMarks",
    "GetPara",
    "GetRec",
    "GetSize",
    "GetType",
    "GotoXY",
    "Greater",
    "Groß"_ansi,
    "Größer"_ansi,
    "Halt",
    "Has",
    "Hat",
    "HexStr",
    "High",
    "HL",
    "Hour",
    "in",
    "InArray",
    "IndDef",
    "IndName",
    "IndNo",
    "IndNr",
    "InitFont",
    "Int",
    "IntervalBound",
    "IsFile",
    "IsMark",
    "ist",
    "IsUndef",
    "Italic",
    "Jahr",
    "Klein",
    "Kleiner",
    "Label",
    "LabelNo",
    "LabelNr",
    "Länge"_ansi,
    "Last",
    "LastRec",
    "LeftStr",
    "Length",
    "Less",
    "Like",
    "Link",
    "LinkBlob",
    "LinkCount",
    "Links",
    "LinkSum",
    "Lock",
    "Log",
    "LoopRecs",
    "Lower",
    "LTrim",
    "L_Form",
    "MakeDate",
    "MakeDateTime",
    "MakeDir",
    "MakeTime",
    "MarkRel",
    "MarkTable",
    "Max",
    "MaxFile",
    "MaxLabel",
    "MaxN",
    "Mean",
    "Memo2Html",
    "MemoLen",
    "MemoStr",
    "Millisecond",
    "Millisekunde",
    "Min",
    "MinN",
    "Minute",
    "Mod",
    "ModifyRec",
    "Monat",
    "Month",
    "MoveBegin",
    "MoveEnd",
    "NetId",
    "NetUsers",
    "NewGuid",
    "NewRec",
    "NewTable",
    "NextRec",
    "NHandles",
    "Nicht",
    "NLoop",
    "NMarks",
    "not",
    "Note",
    "NotMarks",
    "Not_Equal",
    "Now",
    "NTimes",
    "Oder",
    "OemToAnsi",
    "or",
    "ParamStr",
    "Pick",
    "PlaySound",
    "Pos",
    "PostRec",
    "PrevRec",
    "PrimFile",
    "Print",
    "PrivDir",
    "PutMarks",
    "PutRec",
    "Random",
    "Read",
    "ReadLn",
    "ReadMemo",
    "ReadNext",
    "ReadPrev",
    "ReadRec",
    "RealVal",
    "Rechts",
    "RecNo",
    "RecNr",
    "Redim",
    "RegenAll",
    "RegenInd",
    "RelIndex",
    "RemDir",
    "Reset",
    "Rewrite",
    "RightStr",
    "RollBack",
    "Round",
    "RTrim",
    "R_Form",
    "Scan",
    "ScanRec",
    "ScanRecs",
    "Second",
    "Sekunde",
    "Sel",
    "SetAuto",
    "SetField",
    "SetFilter",
    "SetMark",
    "SetPara",
    "SetRecord",
    "similar",
    "Sin",
    "SortMark",
    "Soundex",
    "Sqrt",
    "Str",
    "StrSort",
    "Stunde",
    "Sub",
    "SubPath",
    "Subst",
    "Sum",
    "SumRecs",
    "Swap",
    "Tag",
    "TAppend",
    "TestBit",
    "TestKeys",
    "TestLn",
    "Text2Clip",
    "TimeStr",
    "Today",
    "ToHtml",
    "TransOff",
    "TransOn",
    "und",
    "ungleich",
    "Unlock",
    "Upper",
    "upto",
    "UserNo",
    "Val",
    "ValStr",
    "VL",
    "von",
    "VX",
    "Week",
    "WeekDayNo",
    "Wert",
    "WhereX",
    "WhereY",
    "wie",
    "Write",
    "Writeln",
    "WriteRec",
    "XMal",
    "XWert",
    "Year",
    "ZCount",
    "ZSum",
    "Zugewiesen",
};

// The underscore shows why plain code order with case would not do: letters fold to capitals, 65
// to 90, and "_" is 95, so "C_Form" follows "CurrentRecordId".
TEST(Collation, ReservedWordTableIsInCollationOrder) {
    ASSERT_EQ(std::size(kReservedWords), 297u);
    for (size_t k = 1; k < std::size(kReservedWords); ++k) {
        // The order must be strict, since two equal neighbours would leave a binary search free to
        // land on either. Checking neighbours is enough only because the order is transitive.
        EXPECT_LT(CollateCompare(kReservedWords[k - 1], kReservedWords[k]), 0)
            << rtl::Cp1252ToUtf8(kReservedWords[k - 1]) << " / "
            << rtl::Cp1252ToUtf8(kReservedWords[k]);
    }
    const std::vector<std::string> expected(std::begin(kReservedWords), std::end(kReservedWords));
    EXPECT_EQ(SortedByCollation(expected, 7), expected);
}

}  // namespace
