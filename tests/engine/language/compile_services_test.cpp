/*
 * Tests the services built on the compiler: comparing code, declaring variables, compiling key and
 * index definitions, listing code as text and reporting runtime errors. The tests compile against
 * the fixture's tables and then inspect the resulting bytes. Compile failures come back as
 * negative message numbers, which also reach the services object where a test checks for them.
 * Tests that need other tables attach their own to the session and detach them again at the end.
 */
#include <gtest/gtest.h>

#include "engine/language/byte_code.h"
#include "engine/language/variables.h"
#include "tests/engine/language/compiler_fixture.h"

namespace zad::compilertest {
namespace {

// Adds readers for the packed key definition to the common fixture, so that tests can compare
// entries as values and not as bytes.
class CompileServicesTest : public CompilerFixture {
protected:
    // Entry i of a key definition: table, column field, length, type.
    struct Entry {
        uint16_t Table;
        uint16_t Column;
        int16_t Length;
        uint8_t Type;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    static Entry EntryOf(const TZadKeyDefinition& fields, int i) {
        // Entries lie back to back at a fixed size. Their fields are put together from single
        // bytes, low byte first, which works at any alignment and on any host byte order.
        const uint8_t* at = fields.data() + i * kKeyDefinitionEntrySize;
        return {static_cast<uint16_t>(at[0] | at[1] << 8),
                static_cast<uint16_t>(at[2] | at[3] << 8), static_cast<int16_t>(at[4] | at[5] << 8),
                at[6]};
    }
    int16_t KeyDefinition(std::u16string_view text, TZadKeyDefinition& fields,
                          int16_t table = kArtikel) {
        // The set of tables used is required by the call but of no interest to these tests, so it
        // is dropped.
        TZadTableSet tables;
        return Coder().CompileKeyDefinition(WideString(text), table, fields, tables);
    }
};

TEST_F(CompileServicesTest, SameCodeComparesTheCompiledCode) {
    // Spacing leaves no trace in the code, so both texts compile to the same bytes.
    EXPECT_TRUE(Coder().SameCode(kArtikel, u"Preis*2+1", u"  Preis *  2 + 1 "));
    EXPECT_FALSE(Coder().SameCode(kArtikel, u"Preis*2", u"Preis*3"));
    // A text that does not compile equals nothing, not even itself.
    EXPECT_FALSE(Coder().SameCode(kArtikel, u"Nix", u"Nix"));
}

TEST_F(CompileServicesTest, VariableDeclarations) {
    TSourceVarRec declaration;
    EXPECT_EQ(Coder().ParseVariableDeclaration(kArtikel, u"Rabatt Preis", declaration),
              -kMsgEqualsMissing);
    // The return value is negative, while ParseError holds the same number as a positive one.
    EXPECT_EQ(declaration.ParseError, kMsgEqualsMissing);
    ASSERT_EQ(Coder().ParseVariableDeclaration(kArtikel, u" Rabatt = Preis * 2", declaration), 0);
    EXPECT_EQ(declaration.Name, "Rabatt");
    // The column reference carries its table and a two-byte column number. The operator 42, the
    // code of '*', stands between its operands as it does in the text.
    EXPECT_EQ(declaration.Code, Bytes({185, kArtikel, kPreis, 0, 42, 68, 2}));
    EXPECT_EQ(declaration.Tables, TableSetOf(kArtikel));
    // The text has 19 characters, so a complete parse ends at 20.
    EXPECT_EQ(declaration.Position, 20);
    // A compile error moves the position to where the compile stopped.
    EXPECT_EQ(Coder().ParseVariableDeclaration(kArtikel, u"Rabatt = 1 + Nix", declaration),
              -kMsgUnknownName);
    EXPECT_EQ(declaration.ParseError, kMsgUnknownName);
    EXPECT_EQ(declaration.Position, 17);

    int16_t error = 0;
    // Filled beforehand to show that the declaration adds its tables to the set and does not
    // replace it.
    TZadTableSet tables = TableSetOf(kKunden);
    const int32_t number = Coder().DeclareVariable(kArtikel, u"Rabatt = Preis * 2", error, tables);
    ASSERT_EQ(error, 0);
    const auto* definition =
        dynamic_cast<const TZadDefVariable*>(services.Variables.GetVariable(number));
    // The cast gives null if the number names no variable or one of another class.
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->Code(), Bytes({185, kArtikel, kPreis, 0, 42, 68, 2}));
    TZadTableSet both = TableSetOf(kKunden);
    TableSetInclude(both, kArtikel);
    EXPECT_EQ(tables, both);
}

TEST_F(CompileServicesTest, NoDeclarationBeyondTheLastVariable) {
    while (services.Variables.GetTop() < kMaxUserVariables) {
        // Stops the test when a variable cannot be added; without that the loop would not end.
        ASSERT_GT(services.Variables.AddSingle("v", false, kVariantInteger), 0);
    }
    TSourceVarRec declaration;
    EXPECT_EQ(Coder().ParseVariableDeclaration(kArtikel, u"Neu = 1", declaration),
              -kMsgTooManyVariables);
    // A variable that exists may still be declared.
    EXPECT_EQ(Coder().ParseVariableDeclaration(kArtikel, u"DefInput = 1", declaration), 0);
}

TEST_F(CompileServicesTest, KeyDefinitionsOfColumns) {
    TZadKeyDefinition fields{};
    ASSERT_EQ(KeyDefinition(u"Name, -Preis", fields), 0);
    const auto nameSize = static_cast<int16_t>(artikel.GetColumnSize(kArtikelName));
    EXPECT_EQ(EntryOf(fields, 0), (Entry{kArtikel, kArtikelName, nameSize, kColumnString}));
    // The minus sign sets the descending bit inside the column field, so the column number must be
    // masked before use. The length 8 is the plain size of the float column.
    EXPECT_EQ(
        EntryOf(fields, 1),
        (Entry{kArtikel, static_cast<uint16_t>(kPreis | kKeyFieldDescending), 8, kColumnFloat}));
    // An entry of zeros follows the last field.
    EXPECT_EQ(EntryOf(fields, 2), (Entry{0, 0, 0, 0}));
    // A length suffix beyond the column's size takes the column's size.
    ASSERT_EQ(KeyDefinition(u"Name:200", fields), 0);
    EXPECT_EQ(EntryOf(fields, 0).Length, nameSize);
    ASSERT_EQ(KeyDefinition(u"Name:10", fields), 0);
    // Ten characters take eleven bytes, as in the column itself.
    EXPECT_EQ(EntryOf(fields, 0).Length, 11);

    struct Refusal {
        std::u16string_view Text;
        int16_t Code;
    };
    // An expression must stand in parentheses, and for this table it needs the at sign too:
    // "(Name)" is refused where "(@Name)" is accepted.
    const Refusal refusals[] = {
        {u"", kMsgIncomplete},
        {u"Preis + 1", kMsgBadIndexDefinition},
        {u"'x'", kMsgBadIndexDefinition},
        {u"( )", kMsgBadIndexDefinition},
        {u"(Name)", kMsgExpected},
        {u"Nix", kMsgUnknownName},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(rtl::WideToAnsi(r.Text));
        EXPECT_EQ(KeyDefinition(r.Text, fields), -r.Code);
        EXPECT_EQ(services.LastErrorCode, -r.Code);
        // The error argument is the whole definition text, not the part that failed.
        EXPECT_EQ(services.ErrorArgument, r.Text);
    }
    std::u16string many = u"Preis";
    // One field before the loop and kMaxKeyFields in it make one more than allowed.
    for (int i = 0; i < kMaxKeyFields; ++i) many += u", Preis";
    EXPECT_EQ(KeyDefinition(many, fields), -kMsgKeyTooManyFields);
}

TEST_F(CompileServicesTest, ExpressionKeys) {
    TZadKeyDefinition fields{};
    ASSERT_EQ(KeyDefinition(u"(@Name)", fields), 0);
    // An expression key has no table. A fixed column number marks it, and its source text is kept
    // behind the entries.
    EXPECT_EQ(EntryOf(fields, 0),
              (Entry{0, kExpressionKeyColumn, kExpressionKeyLength, kColumnWideString}));
    EXPECT_EQ(EntryOf(fields, 1), (Entry{0, 0, 0, 0}));
    // A length byte comes first, then the text without its parentheses: "@Name" has five
    // characters.
    EXPECT_EQ(fields[kKeyDefinitionTextOffset], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fields[kKeyDefinitionTextOffset + 1]), 5),
              "@Name");
    ASSERT_EQ(KeyDefinition(u"(@Name:20)", fields), 0);
    // The suffix replaces the default length: 20 characters and one extra byte.
    EXPECT_EQ(EntryOf(fields, 0).Length, 21);
    ASSERT_EQ(KeyDefinition(u"(@Preis * 2)", fields), 0);
    // A numeric expression is sorted as a float of 8 bytes, not as text.
    EXPECT_EQ(EntryOf(fields, 0), (Entry{0, kExpressionKeyColumn, 8, kColumnFloat}));

    TZadKeyFieldList list{};
    ASSERT_EQ(Coder().CompileIndexFields(u"(@Name)", kArtikel, list), 0);
    // A field list entry has no table number, so the column comes first, then the length and the
    // type.
    EXPECT_EQ(list[0] | list[1] << 8, kExpressionKeyColumn);
    EXPECT_EQ(list[2] | list[3] << 8, kExpressionKeyLength);
    EXPECT_EQ(list[4], kColumnWideString);
    EXPECT_EQ(list[5], 0);
    EXPECT_EQ(list[kExpressionTextOffset], 5);
    EXPECT_EQ(list[kExpressionTextOffset + 1], '@');
    // With the at sign this makes 301 characters, more than a single length byte can count.
    EXPECT_EQ(KeyDefinition(u"(@" + std::u16string(300, u'1') + u")", fields), -kMsgTooComplex);

    // Below level 5 no at sign; the short list keeps only texts that fit.
    testsupport::MemRelation alt(&services, 3, "Alt.dat");
    alt.AddColumn("A", kColumnString, 0, 10);
    alt.Activate(0);
    testsupport::FakeAccessor altAccessor(alt, 4, &services, &session.Context());
    session.Attach(4, &alt, &altAccessor);
    TZadShortKeyFieldList shortList{};
    // Five characters before the x's, 33 of them and the closing quote make 39, the longest text
    // accepted here; one more x is refused.
    const std::u16string fits = u"(A + '" + std::u16string(33, u'x') + u"')";
    ASSERT_EQ(Coder().CompileShortIndexFields(fits, 4, shortList), 0);
    EXPECT_EQ(shortList[kExpressionTextOffset], 39);
    const std::u16string tooLong = u"(A + '" + std::u16string(34, u'x') + u"')";
    EXPECT_EQ(Coder().CompileShortIndexFields(tooLong, 4, shortList), -kMsgTooComplex);
    // The table and its accessor are local objects, so the session must let go of them before they
    // are destroyed.
    session.Detach(4);
}

TEST_F(CompileServicesTest, KeyFieldsOfUnkeyableColumnsAndVariables) {
    testsupport::MemRelation notizen(&services, 5, "Notizen.dat");
    notizen.AddColumn("Text", kColumnMemo);
    notizen.Activate(0);
    session.Attach(4, &notizen);
    TZadKeyDefinition fields{};
    // A memo column cannot be sorted, and the error text names the column.
    EXPECT_EQ(KeyDefinition(u"Text", fields, 4), -kMsgWrongFieldType);
    EXPECT_EQ(Coder().ErrorText, u"Text");
    session.Detach(4);
    // A variable without a length would sort nothing.
    EXPECT_EQ(KeyDefinition(u"DefInput", fields), -kMsgBadIndexDefinition);
}

TEST_F(CompileServicesTest, IndexFieldListsOfEveryLevel) {
    TZadKeyFieldList list{};
    ASSERT_EQ(Coder().CompileIndexFields(u"Name, -Preis", kArtikel, list), 0);
    const uint8_t* second = list.data() + kKeyFieldEntrySize;
    EXPECT_EQ(list[0] | list[1] << 8, kArtikelName);
    EXPECT_EQ(list[4], kColumnString);
    EXPECT_EQ(second[0] | second[1] << 8, kPreis | kKeyFieldDescending);
    EXPECT_EQ(second[2] | second[3] << 8, 8);
    // A zero where the third entry would begin ends the list.
    EXPECT_EQ(list[2 * kKeyFieldEntrySize], 0);

    // A level-3 table: short lists, small keys.
    testsupport::MemRelation alt(&services, 3, "Alt.dat");
    alt.AddColumn("A", kColumnString, 0, 300);
    alt.AddColumn("B", kColumnString, 0, 300);
    alt.AddColumn("C", kColumnLongInt);
    alt.Activate(0);
    session.Attach(4, &alt);
    TZadShortKeyFieldList shortList{};
    // Either column may be 300 characters long, and together they exceed the key size of this
    // level. Both forms of the list must enforce that limit.
    EXPECT_EQ(Coder().CompileShortIndexFields(u"A, B", 4, shortList), -kMsgKeyTooLong);
    EXPECT_EQ(Coder().CompileIndexFields(u"A, B", 4, list), -kMsgKeyTooLong);
    std::u16string eleven = u"C";
    for (int i = 0; i < kMaxShortKeyFields; ++i) eleven += u", C";
    EXPECT_EQ(Coder().CompileShortIndexFields(eleven, 4, shortList), -kMsgKeyTooManyFields);
    // Cuts off the last ", C", which leaves exactly the permitted number of fields.
    eleven.resize(eleven.size() - 3);
    ASSERT_EQ(Coder().CompileShortIndexFields(eleven, 4, shortList), 0);
    // The last slot holds C, the third column, so column numbers start at 1.
    EXPECT_EQ(shortList[(kMaxShortKeyFields - 1) * kKeyFieldEntrySize], 3);
    session.Detach(4);
}

TEST_F(CompileServicesTest, ListingReadsTheCodeBack) {
    const std::string code = Compiled(u"Preis * 2 + 1");
    AnsiString text;
    int32_t column = 0;
    Coder().ListCode(0, code, text, column, 0, 1);
    // The listing is rebuilt from the code, not from the source text: the column gets its table
    // name, and the spacing is uniform.
    EXPECT_EQ(text, "$Artikel.Preis * 2 + 1");
    const std::string constants =
        Compiled(u"'a' + 1.5 + 24.12.2024 + 12:30 + Kunden + Preis in [1]");
    Coder().ListCode(0, constants, text, column, 0, 1);
    // Constants are written in full form, so 12:30 comes back as 12:30:00.
    EXPECT_EQ(text, "'a' + 1.5 + 24.12.2024 + 12:30:00 + Kunden + $Artikel.Preis in [1]");
    artikel.Close();
    Coder().ListCode(0, code, text, column, 0, 1);
    // The code holds column numbers, not names, so with the table closed the name cannot be looked
    // up. The rest is still listed.
    EXPECT_EQ(text, "<unknown field> * 2 + 1");
}

TEST_F(CompileServicesTest, RuntimeErrorsAreReportedWithTheListing) {
    const std::string code = Compiled(u"Preis / 0");
    // The error is found once the 0 is read: at the end of the code.
    Coder().ReportRuntimeError(178, u"", false, static_cast<int32_t>(code.size()) + 1, 1, code, 0);
    EXPECT_EQ(services.LastErrorCode, -178);
    EXPECT_EQ(services.ErrorSource, u"$Artikel.Preis / 0");
    EXPECT_EQ(services.ErrorPosition, 18);
    // At the "/" the listing had reached the operator.
    services.ClearError();
    // The column reference takes four bytes and the operator the fifth, so 6 is just past the "/".
    // The listing up to there has 16 characters, which gives position 17.
    Coder().ReportRuntimeError(178, u"", false, 6, 1, code, 0);
    EXPECT_EQ(services.ErrorPosition, 17);
    // The interpreter reports through the coder.
    services.ClearError();
    std::vector<uint8_t> record(static_cast<size_t>(artikel.GetRecordSize()));
    artikel.SetFloat(record.data(), kPreis, 2.5);
    TZadVariant value;
    // The interpreter returns the positive number, while the services record it as negative, as
    // with compile errors.
    EXPECT_EQ(Solver().EvaluateCodeOnRecord(kArtikel, record.data(), code, value, 0), 178);
    EXPECT_EQ(services.LastErrorCode, -178);
    EXPECT_EQ(services.ErrorSource, u"$Artikel.Preis / 0");
}

}  // namespace
}  // namespace zad::compilertest
