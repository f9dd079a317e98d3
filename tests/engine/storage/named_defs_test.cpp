/*
 * Checks how key definitions parse column lists, write them back as narrow, wide or quoted text
 * and carry them through Clone, and how TZadNamedDefs finds and deletes definitions by name.
 * Candidate keys strip the $ and braces while parsing and hold bare names. Foreign keys made by
 * CreateW hold each name with a leading $, which only the wide getters drop.
 */
#include "engine/storage/named_defs.h"

#include <gtest/gtest.h>

using namespace zad;

namespace {

// The braces pick the vector's range constructor, which turns each C string into an AnsiString.
std::vector<AnsiString> Names(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

}  // namespace

TEST(CandidateKeyDef, ColumnFormsRoundTrip) {
    TZadCandidateKeyDef key("Primary", 1, "${Nummer},${Datum}");
    EXPECT_EQ(key.Columns, Names({"Nummer", "Datum"}));
    EXPECT_EQ(key.GetColumnReferences(), "${Nummer},${Datum}");
    EXPECT_EQ(key.GetColumnsW(), u"Nummer,Datum");

    // Three commas give four pieces: white space around a name is trimmed, the blank piece is
    // dropped, and the blank inside the braces stays part of the name.
    TZadCandidateKeyDef plain("u", 0, " $A ,\tB\r\n, ,{C D}");
    EXPECT_EQ(plain.Columns, Names({"A", "B", "C D"}));
    EXPECT_TRUE(TZadCandidateKeyDef("e", 0, "").Columns.empty());

    auto wide = TZadCandidateKeyDef::CreateW("w", 1, u"Kunde,Straße");
    // ß is the single byte 0xDF in code page 1252. The literal is split because the hex escape
    // would otherwise take the following 'e' as one more digit.
    EXPECT_EQ(wide->Columns, Names({"Kunde",
                                    "Stra\xDF"
                                    "e"}));
}

TEST(CandidateKeyDef, CloneKeepsNamesWithBlanks) {
    TZadCandidateKeyDef key("k", 0, "");
    // AddColumn takes the name unparsed, so its blank does not split it.
    key.AddColumn("Kunden Nr");
    key.AddColumn("Ort");
    auto clone = key.Clone();
    // Clone returns a base pointer; the cast proves that the derived type was kept.
    auto* copy = dynamic_cast<TZadCandidateKeyDef*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name, "k");
    EXPECT_EQ(copy->Primary, 0);
    EXPECT_EQ(copy->Columns, key.Columns);
    EXPECT_EQ(copy->GetColumnsW(), u"Kunden Nr,Ort");
    // The level-4 form reads back to the same names.
    TZadCandidateKeyDef reread("k", 0, key.GetColumnReferences());
    EXPECT_EQ(reread.Columns, Names({"Kunden Nr", "Ort"}));
}

TEST(ForeignKeyDef, PlainAndDollarForms) {
    // The parent's columns come before the parent table and the key's own columns last, so a
    // mix-up would show as $Nr in Columns.
    auto fk = TZadForeignKeyDef::CreateW("fk", kForeignKeyCascade, kForeignKeyNoAction, u"Nr",
                                         "Kunden", u"KdNr");
    EXPECT_EQ(fk->Columns, Names({"$KdNr"}));
    EXPECT_EQ(fk->ParentColumns, Names({"$Nr"}));
    EXPECT_EQ(fk->GetColumnsW(), u"KdNr");
    EXPECT_EQ(fk->GetColumns(), "$KdNr");
    EXPECT_EQ(fk->GetParentColumnsW(), u"Nr");

    auto clone = fk->Clone();
    auto* copy = dynamic_cast<TZadForeignKeyDef*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // Equal lists also show that cloning adds no second $.
    EXPECT_EQ(copy->Columns, fk->Columns);
    EXPECT_EQ(copy->ParentColumns, fk->ParentColumns);
    EXPECT_EQ(copy->ParentTable, "Kunden");
    EXPECT_EQ(copy->DeleteAction, kForeignKeyCascade);
    EXPECT_EQ(copy->UpdateAction, kForeignKeyNoAction);
}

TEST(ForeignKeyDef, CommaTextsSurviveOddNames) {
    struct Case {
        const char* text;
        std::vector<AnsiString> items;
    };
    // Commas and blanks both separate items, but blanks around a comma belong to it. An empty
    // place between or after commas counts as an item, while an empty text has none.
    const Case cases[] = {
        {"a,b", Names({"a", "b"})},
        {"a b", Names({"a", "b"})},
        {" a , b ", Names({"a", "b"})},
        {"a,,b", Names({"a", "", "b"})},
        {"a,", Names({"a", ""})},
        {"\"x y\",\"p,q\"", Names({"x y", "p,q"})},
        {"\"say \"\"hi\"\"\"", Names({"say \"hi\""})},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadCommaText(c.text), c.items) << c.text;

    const std::vector<AnsiString> odd = Names({"Kunden Nr", "a,b", "q\"t", "plain", "tab\there"});
    // A blank, comma, quote or tab forces quotes, and an inner quote is doubled. Unquoted, "Kunden
    // Nr" would read back as two names.
    EXPECT_EQ(WriteCommaText(odd), "\"Kunden Nr\",\"a,b\",\"q\"\"t\",plain,\"tab\there\"");
    EXPECT_EQ(ReadCommaText(WriteCommaText(odd)), odd);

    TZadForeignKeyDef fk("f", 0, 0, "\"Nr 1\"", "T", "\"Kd Nr\",Ort");
    auto copy = fk.Clone();
    EXPECT_EQ(static_cast<TZadForeignKeyDef*>(copy.get())->Columns, Names({"Kd Nr", "Ort"}));
    EXPECT_EQ(static_cast<TZadForeignKeyDef*>(copy.get())->ParentColumns, Names({"Nr 1"}));
}

TEST(NamedDefs, LookupIgnoresAsciiCaseAndOwnsItems) {
    TZadNamedDefs defs;
    defs.Add(std::make_unique<TZadCandidateKeyDef>("Primary", 1, "a"));
    defs.Add(std::make_unique<TZadForeignKeyDef>("FK_Kunde", 0, 0, "Nr", "Kunden", "KdNr"));
    EXPECT_EQ(defs.IndexOfName("PRIMARY"), 0);
    EXPECT_EQ(defs.IndexOfName("fk_kunde"), 1);
    EXPECT_EQ(defs.IndexOfName("missing"), -1);
    EXPECT_EQ(defs.GetItem(1)->Name, "FK_Kunde");
    defs.DeleteByName("missing");
    EXPECT_EQ(defs.GetCount(), 2);
    defs.DeleteByName("primary");
    EXPECT_EQ(defs.GetCount(), 1);
    // The later definition has moved up from index 1 to 0.
    EXPECT_EQ(defs.GetItem(0)->Name, "FK_Kunde");
}
