#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/language/core_solver.h"
#include "engine/language/field_values.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/file_system.h"
#include "engine/storage/index_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/language/compiler_fixture.h"
#include "tests/engine/language/scan_coder.h"
#include "tests/support/code_builder.h"
#include "tests/support/fake_solver.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/mem_relation.h"
#include "tests/support/temp_dir.h"

namespace zad {
namespace {

using testsupport::FakeLocalSession;
using testsupport::FakeSolver;
using testsupport::MemRelation;
using namespace rtl::literals;

// ---- Stand-ins for the compiler and the interpreter ---------------------------------
//
// Field lists are column names separated by ",", "-" before a descending
// one; "(...)" is an expression. An expression "UPPER(<column>)" compiles to
// "upper:<n>", which the solver evaluates on the record; anything else fails
// to compile.

class KeyCoder : public test::TScanCoder {
public:
    // Borrowed, and set after construction, because the coder is handed to the services before the
    // relation is made. Column names are looked up here, so it must be set before a column list or
    // an UPPER text is compiled.
    MemRelation* Relation = nullptr;
    // Raised at the start of Compile, so refused texts count too. Tests compare it with the number
    // of indexes made, not with the number of records.
    int Compiles = 0;
    // Stored before the text is parsed, which lets a test see what reached the compiler even when
    // the answer was a refusal.
    WideString LastSource;

    // Packs a text into entries of a column word, a length word and a type byte. With Name as
    // column 2 and Ort as column 5, "Name, -Ort" gives the column words 2 and 0x8005. An unknown
    // name ends it with -50, leaving the entries written before it in the list.
    int16_t CompileIndexFields(const WideString& text, int16_t, TZadKeyFieldList& fields) override {
        // Clears what the caller's list held before; the entries behind the last one written stay
        // zero.
        fields.fill(0);
        const AnsiString source = rtl::WideToAnsi(text);
        // A leading bracket turns the whole text into one expression entry. The text is stored
        // with its brackets and is not compiled here, so a bad expression still returns 0 and is
        // refused later, by Compile. The length 21 is what a string column of 20 characters takes
        // in a key.
        if (!source.empty() && source.front() == '(') {
            TzfMemory::WriteWord(fields.data(), 0, kExpressionKeyColumn);
            TzfMemory::WriteWord(fields.data(), 2, 21);
            fields[4] = kColumnString;
            TzfMemory::WriteShortString(fields.data(), kExpressionTextOffset, 255, source);
            return 0;
        }
        size_t from = 0;
        int entry = 0;
        // The comparison is <=, so the part behind a final comma is looked up as well, as an empty
        // name. For a text of size 3 such as "a,b" the steps start at 0 and 2, and 4 ends the
        // loop.
        while (from <= source.size()) {
            size_t end = source.find(',', from);
            if (end == AnsiString::npos) end = source.size();
            AnsiString name = source.substr(from, end - from);
            from = end + 1;
            // For a name of blanks alone the search gives npos and the erase empties the string;
            // the next line then erases from npos + 1, which is 0, and that is harmless on an
            // empty string.
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            // Looked for after trimming, so the blank in ", -Ort" does no harm. The sign must go
            // before the lookup, as column names carry none.
            const bool descending = !name.empty() && name.front() == '-';
            if (descending) name.erase(0, 1);
            const int32_t column = Relation->ColumnNumberByName(name);
            // Columns count from 1, which leaves 0 free to mean that no column has the name.
            if (column == 0) return -50;
            const size_t at = static_cast<size_t>(entry++) * kKeyFieldEntrySize;
            TzfMemory::WriteWord(fields.data(), at,
                                 static_cast<uint16_t>(column | (descending ? 0x8000 : 0)));
            // The entry takes the column's full size, so lists made here index whole columns;
            // shorter lengths have to be written by hand with Fields.
            TzfMemory::WriteWord(fields.data(), at + 2,
                                 static_cast<uint16_t>(Relation->GetColumnSize(column)));
            fields[at + 4] = static_cast<uint8_t>(Relation->GetColumnType(column));
        }
        return 0;
    }
    // Understands one form, UPPER around a column name, and answers -25 for anything else. The
    // code it writes is what KeySolver parses, so the "upper:" prefix must stay the same in both
    // classes.
    int16_t Compile(int16_t, int16_t, const WideString& source, TZadTableSet&,
                    std::string& code) override {
        ++Compiles;
        LastSource = source;
        const AnsiString text = rtl::WideToAnsi(source);
        // The prefix test comes first: when it holds, the text has at least six characters and
        // back() has something to read.
        if (text.rfind("UPPER(", 0) != 0 || text.back() != ')') return -25;
        // Six characters of prefix and one bracket are cut off: "UPPER(Name)" has 11 characters,
        // so four are taken from position 6, "Name".
        const int32_t column = Relation->ColumnNumberByName(text.substr(6, text.size() - 7));
        if (column == 0) return -25;
        code = "upper:" + std::to_string(column);
        return 0;
    }
    // Two texts count as the same code when they differ in blanks alone. Letter case still
    // matters, so "upper(Name)" and "UPPER(Name)" are different.
    bool SameCode(int16_t, const WideString& a, const WideString& b) override {
        const auto squeeze = [](WideString s) {
            s.erase(std::remove(s.begin(), s.end(), u' '), s.end());
            return s;
        };
        return squeeze(a) == squeeze(b);
    }
};

class KeySolver : public FakeSolver {
public:
    // Must be the relation whose column numbers KeyCoder wrote into the code; with another one the
    // number would select a different field.
    MemRelation* Relation = nullptr;
    // The sandbox setting of every evaluation.
    std::vector<uint8_t> Sandboxes;

    // Notes the sandbox setting before it looks at the code, so failed evaluations are in the list
    // as well. Code of any other form gives 25, and result is then left alone.
    int16_t EvaluateCodeOnRecord(int16_t, uint8_t* record, std::string_view code,
                                 TZadVariant& result, int16_t) override {
        Sandboxes.push_back(Sandbox);
        if (code.rfind("upper:", 0) != 0) return 25;
        AnsiString text;
        Relation->GetStringField(record, std::stoi(std::string(code.substr(6))), text);
        // toupper is undefined for negative values other than EOF, and a plain char above 127 may
        // be negative, hence the step through unsigned char.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        result.SetString(rtl::AnsiToWide(text));
        return 0;
    }
};

// A session's services with the stand-ins, and a relation of the level.
struct Session {
    explicit Session(int16_t level, std::string fileName = "Mem.dat") : services(1) {
        auto coder = std::make_unique<KeyCoder>();
        auto solver = std::make_unique<KeySolver>();
        this->coder = coder.get();
        this->solver = solver.get();
        services.SetCoder(std::move(coder));
        services.SetSolver(std::move(solver));
        relation = std::make_unique<MemRelation>(&services, level, std::move(fileName));
        this->coder->Relation = relation.get();
        this->solver->Relation = relation.get();
    }

    // Declared first and so destroyed last: the relation holds a pointer to it, and it owns the
    // objects behind coder and solver.
    TZadServices services;
    KeyCoder* coder;
    KeySolver* solver;
    std::unique_ptr<MemRelation> relation;
};

// One entry of a key field list before packing: the column number with 0x8000 added for
// descending, the bytes the field takes in the key, and the column type. Nothing ties the three
// together, which lets tests write entries that do not fit their column.
struct Field {
    uint16_t ref;
    uint16_t length;
    uint8_t type;
};

// Packs the entries one behind the other into a zeroed list, in the same layout that KeyCoder
// writes. An empty initializer list gives an all-zero list, a description without a field.
TZadKeyFieldList Fields(std::initializer_list<Field> fields) {
    TZadKeyFieldList list{};
    size_t at = 0;
    for (const Field& f : fields) {
        TzfMemory::WriteWord(list.data(), at, f.ref);
        TzfMemory::WriteWord(list.data(), at + 2, f.length);
        list[at + 4] = f.type;
        at += kKeyFieldEntrySize;
    }
    return list;
}

// The entry of a whole column.
Field Of(TZadRelation& relation, int32_t column, bool descending = false) {
    // Length and type come from the column itself, so the entry agrees with the relation on any
    // level. Column 5 descending becomes the reference 0x8005.
    return {static_cast<uint16_t>(column | (descending ? 0x8000 : 0)),
            static_cast<uint16_t>(relation.GetColumnSize(column)),
            static_cast<uint8_t>(relation.GetColumnType(column))};
}

// Sizes the buffer from the list and starts it at zero, so that whole keys can be compared as
// vectors without stray bytes. recNo goes into the first four bytes.
std::vector<uint8_t> KeyOf(TZadRelation& relation, const uint8_t* record,
                           const TZadKeyFieldList& list, int32_t recNo) {
    std::vector<uint8_t> key(static_cast<size_t>(KeyBufferSize(list, 255)));
    relation.BuildKey(record, list, key.data(), recNo);
    return key;
}

// Reads the leading record number, the part of a key that tells which record it belongs to.
int32_t RecNo(const std::vector<uint8_t>& key) {
    return TzfMemory::ReadInteger(key.data(), 0);
}

bool FileThere(const std::string& folder, const std::string& name) {
    return std::filesystem::exists(std::filesystem::path(folder) / name);
}

// ---- Names ---------------------------------------------------------------------------

TEST(IndexNamesTest, NumbersNamesAndKinds) {
    // On level 4 system indexes have fixed names that are matched without regard to case. Numbers
    // -1, -2 and -3 stand for the Inr, Id and Primary names, 1 upwards for the "In" ones, and
    // -9999 is the answer for "sys_In0" and "sys_In10".
    MemRelation large(nullptr, 4);
    EXPECT_EQ(large.IndexNameToNumber("SYS_INR"), -1);
    EXPECT_EQ(large.IndexNameToNumber("sys_In3"), 3);
    EXPECT_EQ(large.IndexNameToNumber("sys_Id"), -2);
    EXPECT_EQ(large.IndexNameToNumber("sys_Primary"), -3);
    EXPECT_EQ(large.IndexNameToNumber("sys_In0"), -9999);
    EXPECT_EQ(large.IndexNameToNumber("sys_In10"), -9999);
    // The kind goes by the shape of the name: "sys_In12" has the kind of the numbered names,
    // although a name with two digits, "sys_In10", gives no number above.
    EXPECT_EQ(large.GetIndexNameKind("sys_In12"), 3);
    EXPECT_EQ(large.GetIndexNameKind("sys_Foo"), 4);
    EXPECT_EQ(large.GetIndexNameKind("tmp007"), 2);
    EXPECT_EQ(large.GetIndexNameKind("a.ind"), 0);
    EXPECT_EQ(large.GetIndexNameKind("Kunden"), 1);
    EXPECT_EQ(large.IndexNumberToName(-1), "sys_Inr");
    EXPECT_EQ(large.IndexNumberToName(4), "sys_In4");
    EXPECT_EQ(large.TempIndexName(7), "tmp007");
    EXPECT_EQ(large.TempIndexNumber("tmp042"), 42);
    // The file name joins the table's name, "!" and the index name, so the indexes of several
    // tables can share a folder.
    EXPECT_EQ(large.GetIndexStorageName("Kunden"), "Mem!Kunden.ind");

    // On level 3 the system names are made from the table's file name, without its folder and
    // extension, and the number moves into the extension.
    MemRelation small(nullptr, 3, "C:\\Daten\\Artikel.dat");
    EXPECT_EQ(small.IndexNumberToName(1), "Artikel.in1");
    EXPECT_EQ(small.IndexNumberToName(-2), "Artikel.id");
    EXPECT_EQ(small.IndexNumberToName(-1), "Artikel.inr");
    EXPECT_EQ(small.IndexNumberToName(-3), "Artikel");
    EXPECT_EQ(small.IndexNameToNumber("ARTIKEL.INR"), -1);
    EXPECT_EQ(small.IndexNameToNumber("Artikel.in7"), 7);
    EXPECT_EQ(small.GetIndexNameKind("Artikel.$05"), 2);
    EXPECT_EQ(small.TempIndexNumber("Artikel.$05"), 5);
    EXPECT_EQ(small.TempIndexName(5), "Artikel.$05");
    EXPECT_EQ(small.GetIndexNameKind("Artikel.in1"), 3);
    EXPECT_EQ(small.GetIndexNameKind("Preise"), 1);
    // With or without ".ind" a name is of the same kind here, while another extension gives kind
    // 0.
    EXPECT_EQ(small.GetIndexNameKind("Preise.ind"), 1);
    EXPECT_EQ(small.GetIndexNameKind("Preise.txt"), 0);
    EXPECT_EQ(small.GetIndexStorageName("Preise"), "Preise.ind");
    EXPECT_EQ(small.GetIndexStorageName("Artikel.id"), "Artikel.id");
    // On level 1 the table's part of the name is cut to eight characters: "Lieferantenliste"
    // becomes "Lieferan".
    MemRelation level1(nullptr, 1, "Lieferantenliste.dat");
    EXPECT_EQ(level1.IndexNumberToName(2), "Lieferan.in2");
}

TEST(IndexNamesTest, LogicalNumbersResolveToSlots) {
    MemRelation relation(nullptr, 5);
    // Logical numbers start at 1 and slots at 0. Without any system index, 1 is slot 0, and 0
    // resolves to nothing.
    EXPECT_EQ(relation.ResolveIndexNumber(0), -1);
    EXPECT_EQ(relation.ResolveIndexNumber(1), 0);
    // With the record number index in slot 0 and the Id index in slot 1, ordinary indexes are
    // counted past them: logical 2 is slot 2 - 1 + 2 = 3. -2 gives the Id index itself, and -3
    // gives -1, as no primary index is set.
    relation.RecordNumberIndex = 0;
    relation.IdIndex = 1;
    EXPECT_EQ(relation.ResolveIndexNumber(-2), 1);
    EXPECT_EQ(relation.ResolveIndexNumber(-3), -1);
    EXPECT_EQ(relation.ResolveIndexNumber(2), 3);
}

TEST(IndexNamesTest, FieldListTexts) {
    // The columns get the numbers 1 to 5 in this order, which is where the 2 and 5 in the expected
    // texts come from.
    MemRelation relation(nullptr, 5);
    relation.AddColumn("Nr", kColumnLongInt);
    relation.AddColumn("Name", kColumnString, 0, 20);
    relation.AddColumn("Plz", kColumnString, 0, 5);
    relation.AddColumn("Land", kColumnString, 0, 3);
    relation.AddColumn("Ort", kColumnString, 0, 30);
    const TZadKeyFieldList list = Fields({Of(relation, 2), Of(relation, 5, true)});
    EXPECT_EQ(relation.FormatFieldList(list, true, 256, 0, false), "Name, -Ort");
    EXPECT_EQ(relation.FormatFieldList(list, false, 256, 0, true), "$2, -$5");
    EXPECT_EQ(relation.FormatFieldList(list, true, 256, 0, true), "2, -5");
    EXPECT_EQ(relation.FormatFieldList(list, false, 256, 0, false), "${Name}, -${Ort}");
    // A third argument of 1 leaves just the first of the two fields.
    EXPECT_EQ(relation.FormatFieldList(list, true, 1, 0, false), "Name");
    // Length 11 of a string is a length byte and ten characters, so it is written as ":10", while
    // the number's 4 is written as it is. With 1 as the fourth argument Nr, which has its full
    // length, gets no suffix; with 2 both fields get one.
    const TZadKeyFieldList cut = Fields({{2, 11, kColumnString}, {1, 4, kColumnLongInt}});
    EXPECT_EQ(relation.FormatFieldList(cut, true, 256, 1, false), "Name:10, Nr");
    EXPECT_EQ(relation.FormatFieldList(cut, true, 256, 2, false), "Name:10, Nr:4");
    // There is no column 9; the text shows a question mark instead of failing.
    EXPECT_EQ(relation.FormatFieldList(Fields({{9, 4, kColumnLongInt}}), true, 256, 0, false), "?");
    // An expression stored without brackets is given them in the text. Its length is written
    // unreduced, 21, unlike that of the string column above.
    TZadKeyFieldList expression = Fields({{kExpressionKeyColumn, 21, kColumnString}});
    TzfMemory::WriteShortString(expression.data(), kExpressionTextOffset, 255, "UPPER(Name)");
    EXPECT_EQ(relation.FormatFieldList(expression, true, 256, 1, false), "(UPPER(Name)):21");
}

// ---- Keys ----------------------------------------------------------------------------

class KeysTest : public ::testing::Test {
protected:
    // The level decides how keys are laid out and ordered, so it is a parameter that OldKeysTest
    // sets to 3. Wert and Gross are nullable, the others are not.
    explicit KeysTest(int16_t level = 5) : session_(level) {
        MemRelation& r = *session_.relation;
        name_ = r.AddColumn("Name", kColumnString, 0, 20);
        value_ = r.AddColumn("Wert", kColumnFloat, kColumnFlagNullable);
        count_ = r.AddColumn("Menge", kColumnLongInt);
        huge_ = r.AddColumn("Gross", kColumnHugeInt, kColumnFlagNullable);
        flag_ = r.AddColumn("Fertig", kColumnBoolean);
        r.Activate(0);
    }

    MemRelation& R() { return *session_.relation; }
    // Builds a record without storing it. A missing value is written as 0 together with the null
    // mark; Gross and Fertig keep the zero bytes of the new vector.
    std::vector<uint8_t> Record(const char* name, std::optional<double> value, int32_t count) {
        std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
        R().SetStringField(record.data(), name_, name, false);
        R().SetFloatField(record.data(), value_, value.value_or(0), !value.has_value());
        R().SetIntegerField(record.data(), count_, count, false);
        return record;
    }
    // The assertion ends this helper only. A test that calls it goes on after a failed append,
    // though it is still reported as failed.
    void Append(const char* name, std::optional<double> value, int32_t count) {
        auto record = Record(name, value, count);
        ASSERT_GT(R().AppendRecord(record.data(), nullptr), 0);
    }

    Session session_;
    // Column numbers as AddColumn returned them, used for both records and field lists.
    int32_t name_, value_, count_, huge_, flag_;
};

TEST_F(KeysTest, OrderOfFieldsNullsDescendingAndRecordNumbers) {
    // CompareKeys answers whether its first key sorts before its second. Above level 3 NULL comes
    // before any value, even -5.
    const TZadKeyFieldList byValue = Fields({Of(R(), value_)});
    const auto null = KeyOf(R(), Record("a", std::nullopt, 0).data(), byValue, 1);
    const auto negative = KeyOf(R(), Record("a", -5.0, 0).data(), byValue, 2);
    // In and out: the comparison clears it when the fields of the two keys are equal and leaves it
    // at 1 otherwise. A caller therefore sets it to 1 before the first comparison and can watch it
    // over many.
    uint8_t flag = 1;
    EXPECT_TRUE(R().CompareKeys(null.data(), negative.data(), flag, byValue));
    EXPECT_FALSE(R().CompareKeys(negative.data(), null.data(), flag, byValue));
    EXPECT_EQ(flag, 1);

    // A descending field reverses only itself; equal fields fall back to the
    // record number and clear the flag.
    const TZadKeyFieldList mixed = Fields({Of(R(), name_), Of(R(), count_, true)});
    // Four keys for two fields: a1 and a2 differ in the descending count, b1 in the name, and
    // a2again has the fields of a2 with record number 4 instead of 2.
    const auto a1 = KeyOf(R(), Record("A", 0.0, 1).data(), mixed, 1);
    const auto a2 = KeyOf(R(), Record("A", 0.0, 2).data(), mixed, 2);
    const auto b1 = KeyOf(R(), Record("B", 0.0, 1).data(), mixed, 3);
    const auto a2again = KeyOf(R(), Record("A", 0.0, 2).data(), mixed, 4);
    // Count 2 comes before count 1 since that field is descending, while "A" still comes before
    // "B", whatever the counts are.
    EXPECT_TRUE(R().CompareKeys(a2.data(), a1.data(), flag, mixed));
    EXPECT_TRUE(R().CompareKeys(a1.data(), b1.data(), flag, mixed));
    EXPECT_EQ(flag, 1);
    // With equal fields the lower record number, 2 against 4, goes first, and the cleared flag
    // tells the caller that these were duplicates.
    EXPECT_TRUE(R().CompareKeys(a2.data(), a2again.data(), flag, mixed));
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(R().KeyFieldsEqual(a2.data(), a2again.data(), mixed));
    EXPECT_TRUE(R().IsKeyHit(a2.data(), a2again.data(), mixed));
    // The same fields with record number 0 are no hit: IsKeyHit wants a key that belongs to a
    // record, not just matching values.
    auto noRecord = a2again;
    TzfMemory::WriteInteger(noRecord.data(), 0, 0);
    EXPECT_FALSE(R().IsKeyHit(a2.data(), noRecord.data(), mixed));
}

class OldKeysTest : public KeysTest {
protected:
    // The same columns on level 3, where NULL has no place of its own in the order.
    OldKeysTest() : KeysTest(3) {}
};

TEST_F(OldKeysTest, EqualValuesDifferByTheirNullBytesOnly) {
    const TZadKeyFieldList byValue = Fields({Of(R(), value_)});
    // Up to level 3 a key holds no null byte: NULL is the value 0.
    const auto null = KeyOf(R(), Record("a", std::nullopt, 0).data(), byValue, 1);
    const auto zero = KeyOf(R(), Record("a", 0.0, 0).data(), byValue, 2);
    EXPECT_TRUE(R().KeyFieldsEqual(null.data(), zero.data(), byValue));
    // The last byte of this one-field key is the null byte. Giving it the mark of a present value
    // makes the fields differ although both doubles are 0.
    auto marked = zero;
    marked.back() = kNullFlagHasValue;
    EXPECT_FALSE(R().KeyFieldsEqual(zero.data(), marked.data(), byValue));
    uint8_t flag = 1;
    // Offset 4 skips the record number, and 9 is the double's eight bytes plus the null byte. The
    // key without the mark is the lesser one.
    EXPECT_EQ(R().CompareField(zero.data() + 4, marked.data() + 4, true, 9, 9, kColumnFloat), -1);
    // Were the fields taken as equal, the record number would decide and put marked first. That
    // zero still comes first, with the flag left at 1, shows that the null byte decided.
    TzfMemory::WriteInteger(marked.data(), 0, 0);  // a lower record number
    EXPECT_TRUE(R().CompareKeys(zero.data(), marked.data(), flag, byValue));
    EXPECT_EQ(flag, 1);
}

TEST_F(KeysTest, SearchKeysFromTextsAndValues) {
    // The two indexes share the first field and differ in the type of the second, so an empty
    // second part can be tried on a huge integer and on a boolean.
    ASSERT_GE(R().CreateIndex("Suche", Fields({Of(R(), name_), Of(R(), huge_)}), {}, 0, false), 0);
    ASSERT_GE(R().CreateIndex("Fertig", Fields({Of(R(), name_), Of(R(), flag_)}), {}, 0, false), 0);
    const int16_t byHuge = R().IndexNumberOfFile("Suche");
    const int16_t byFlag = R().IndexNumberOfFile("Fertig");
    ASSERT_GE(byHuge, 0);
    // Layout of this key: record number at 0, the name with its length byte at 4 to 24, the 64-bit
    // number at 25, and its null byte at 33.
    std::vector<uint8_t> key(static_cast<size_t>(R().KeyBufferSizeOf(byHuge)));

    // An empty later part of an upper bound is the type's largest value.
    ASSERT_EQ(R().KeyFromText(byHuge, u"ABC,", key.data(), u',', 0x7FFFFFFF), 0);
    EXPECT_EQ(TzfMemory::ReadInt64(key.data(), 4 + 21), 9223372036854775807);
    EXPECT_EQ(key[4 + 21 + 8], kNullFlagHasValue);
    // The same text with record number 1 is a lower bound, so the missing part becomes the least
    // 64-bit value. It is the record number 0x7FFFFFFF that asks for the upper end.
    ASSERT_EQ(R().KeyFromText(byHuge, u"ABC,", key.data(), u',', 1), 0);
    EXPECT_EQ(TzfMemory::ReadInt64(key.data(), 4 + 21), std::numeric_limits<int64_t>::min());
    std::vector<uint8_t> flagKey(static_cast<size_t>(R().KeyBufferSizeOf(byFlag)));
    // For a boolean the largest value is 1. The name keeps length 3 at offset 4, with its letters
    // from offset 5.
    ASSERT_EQ(R().KeyFromText(byFlag, u"(ABC) ,", flagKey.data(), u',', 0x7FFFFFFF), 0);
    EXPECT_EQ(flagKey[4 + 21], 1);
    EXPECT_EQ(flagKey[5], 'A');  // the brackets and the blank went
    EXPECT_EQ(flagKey[4], 3);
    // A part that cannot be read as a number fails with -55 instead of counting as an empty one.
    EXPECT_EQ(R().KeyFromText(byHuge, u"ABC,zwölf", key.data(), u',', 0), -55);

    // A key from values is the key of a record holding them.
    std::vector<TZadVariant> values(2);
    // One value for each field, in the order of the index. Record number 9 is passed to both ways
    // of building the key, because the vectors are compared whole.
    values[0].SetString(u"Hallo");
    values[1].SetInteger(-17);
    ASSERT_EQ(R().KeyFromValues(byHuge, values, key.data(), 9), 0);
    auto record = Record("Hallo", 0.0, 0);
    R().SetHugeIntField(record.data(), huge_, -17, false);
    EXPECT_EQ(key, KeyOf(R(), record.data(), R().GetIndexFile(byHuge)->KeyFields(), 9));
    // Twelve is no open index here. The error names it by number, as there is no index name to
    // give.
    EXPECT_EQ(R().KeyFromValues(12, values, key.data(), 0), -6);
    EXPECT_EQ(session_.services.ErrorArgument, u"#12");

    // Back into a record, and as the lower and upper end of a range.
    std::vector<uint8_t> copy(static_cast<size_t>(R().GetRecordSize()));
    // Only the indexed fields can come back from a key; the record starts as zeros and the name is
    // read from it as a check.
    R().KeyToRecord(byHuge, key.data(), copy.data());
    AnsiString name;
    R().GetStringField(copy.data(), name_, name);
    EXPECT_EQ(name, "Hallo");
    // The last argument is the number of leading fields to keep. With 1 the name stays and the
    // number is raised to its maximum, while the record number 9 is left as it was.
    auto upper = key;
    R().CompleteKeyBound(upper.data(), byHuge, true, 1);
    EXPECT_EQ(TzfMemory::ReadInt64(upper.data(), 4 + 21), 9223372036854775807);
    EXPECT_EQ(RecNo(upper), 9);
    // Downwards the second field becomes NULL, which lies below the least number, so records
    // without a value fall into the range too.
    auto lower = key;
    R().CompleteKeyBound(lower.data(), byHuge, false, 1);
    EXPECT_EQ(lower[4 + 21 + 8], kNullFlagNull);  // NULL, the least of all
    // The middle key is the one tested. The key itself lies between its two ends; with the key as
    // lower end, the completed lower bound falls outside. No upper end is given in that second
    // call.
    EXPECT_FALSE(R().KeyOutOfRange(byHuge, lower.data(), key.data(), upper.data()));
    EXPECT_TRUE(R().KeyOutOfRange(byHuge, key.data(), lower.data(), nullptr));

    // Positions count from 1 and offsets from the start of the key, so Gross is field 2 at 4 + 21
    // = 25. A column that is not in the index gives -1.
    int32_t offset = 0;
    EXPECT_EQ(R().ColumnPositionInKey(huge_, byHuge, offset), 2);
    EXPECT_EQ(offset, 4 + 21);
    EXPECT_EQ(R().ColumnPositionInKey(count_, byHuge, offset), -1);
    TZadVariant read;
    EXPECT_TRUE(R().ReadKeyField(key.data(), byHuge, read, huge_, 2));
    EXPECT_EQ(read.Value, -17);
    // Gross is the key's second field, so asking with 1 finds nothing there.
    EXPECT_FALSE(R().ReadKeyField(key.data(), byHuge, read, huge_, 1));

    // With these arguments the text is read as a record number, 77, and goes into the first four
    // bytes. A text that is no number, "x7", gives -46.
    EXPECT_EQ(R().TextToKeyOrRecNo(1, byHuge, true, u',', key.data(), u"77"), 0);
    EXPECT_EQ(RecNo(key), 77);
    EXPECT_EQ(R().TextToKeyOrRecNo(1, byHuge, true, u',', key.data(), u"x7"), -46);
}

// ---- Index builds ------------------------------------------------------------------------

struct Row {
    // The plain form of a test record, kept beside the relation so that the expected order can be
    // worked out without any key code. Row i is record i + 1.
    std::string name;
    std::optional<double> value;
    int32_t count;
};

// A fixed seed gives the same rows in each run. The values are drawn from small pools on purpose:
// 10000 rows over 300 names come to about 33 rows a name, so the second and third fields and the
// record number have to decide often.
std::vector<Row> MakeRows(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        std::string name;
        // One to eight letters, which keeps a name of nine letters free for a test that needs a
        // new one.
        const int length = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < length; ++k) name += static_cast<char>('A' + rng() % 26);
        names.push_back(name);
    }
    const std::optional<double> values[] = {std::nullopt, -1.5, 0.0, 2.25, 7.0};
    std::vector<Row> rows;
    // The parts of a braced list are evaluated from left to right, so the generator is drawn from
    // in a fixed order: name, value, count.
    for (int i = 0; i < n; ++i) {
        rows.push_back(
            {names[rng() % names.size()], values[rng() % 5], static_cast<int32_t>(rng() % 50)});
    }
    return rows;
}

class IndexBuildTest : public ::testing::TestWithParam<int16_t> {
protected:
    // session_ is declared before rows_ and so is made first. The rows are then appended in order,
    // which is what makes record numbers equal to the row index plus one.
    IndexBuildTest() : session_(GetParam()), rows_(MakeRows(10000, 19)) {
        MemRelation& r = R();
        r.AddColumn("Name", kColumnString, 0, 20);
        r.AddColumn("Wert", kColumnFloat, kColumnFlagNullable);
        r.AddColumn("Menge", kColumnLongInt);
        r.AddColumn("Nr", kColumnLongInt);
        r.Activate(0);
        std::vector<uint8_t> record(static_cast<size_t>(r.GetRecordSize()));
        int32_t nr = 0;
        for (const Row& row : rows_) {
            // The buffer is used again for each row; clearing it keeps the end of a longer earlier
            // name out of the next record.
            std::fill(record.begin(), record.end(), 0);
            r.SetStringField(record.data(), 1, row.name, false);
            r.SetFloatField(record.data(), 2, row.value.value_or(0.0), !row.value.has_value());
            r.SetIntegerField(record.data(), 3, row.count, false);
            // A running number, different in each record: the one column here that a unique index
            // accepts.
            r.SetIntegerField(record.data(), 4, ++nr, false);
            r.AppendRecord(record.data(), nullptr);
        }
    }

    MemRelation& R() { return *session_.relation; }
    // Name ascending, Wert descending, Menge ascending: above level 3 a NULL
    // sorts first, so last when descending; up to level 3 it is the value 0.
    std::vector<int32_t> Expected() const {
        // Record numbers from 1 up, sorted by looking at rows_. The sort is stable, so rows with
        // equal fields stay in record number order, just as keys with equal fields do.
        std::vector<int32_t> order(rows_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i + 1);
        const bool nullsFirst = GetParam() > 3;
        std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
            const Row& a = rows_[static_cast<size_t>(x - 1)];
            const Row& b = rows_[static_cast<size_t>(y - 1)];
            if (a.name != b.name) return a.name < b.name;
            int value = 0;
            if (nullsFirst && (!a.value || !b.value)) {
                // NULL counts 0 and a value 1: NULL against a value is -1, two NULLs are 0 and
                // leave the decision to the count.
                value = int{a.value.has_value()} - int{b.value.has_value()};
            } else {
                // On level 3 a NULL and a stored 0.0 tie here, and the count decides between them.
                const double va = a.value.value_or(0.0);
                const double vb = b.value.value_or(0.0);
                value = va < vb ? -1 : (vb < va ? 1 : 0);
            }
            // The difference is turned round here for the descending field, which also moves the
            // NULLs behind all values.
            if (value != 0) return value > 0;  // descending
            return a.count < b.count;
        });
        return order;
    }
    // Collects the record numbers of an index from one end to the other. A result of 0 means that
    // a key was delivered and 1 that the end was reached; an error also ends the loop and then
    // fails the check behind it.
    std::vector<int32_t> Walk(int16_t n, bool backwards) {
        std::vector<uint8_t> key(static_cast<size_t>(R().KeyBufferSizeOf(n)));
        std::vector<int32_t> order;
        int16_t result = backwards ? R().LastKey(n, key.data()) : R().FirstKey(n, key.data());
        while (result == 0) {
            order.push_back(RecNo(key));
            result = backwards ? R().PriorKey(n, key.data()) : R().NextKey(n, key.data());
        }
        EXPECT_EQ(result, 1);
        // A walk from the back is turned round, so both directions compare with the same expected
        // order.
        if (backwards) std::reverse(order.begin(), order.end());
        return order;
    }
    // Built from the relation at each call, since the column sizes depend on the level under test.
    TZadKeyFieldList List() { return Fields({Of(R(), 1), Of(R(), 2, true), Of(R(), 3)}); }

    Session session_;
    std::vector<Row> rows_;
};

// One expected order serves for everything here: walking both ways, walking again after the file
// is reopened, sorting bookmarks by text, and inserting them singly.
TEST_P(IndexBuildTest, KeyWalksFollowTheKeyOrder) {
    std::vector<std::pair<int32_t, int32_t>> progress;
    const int16_t n = R().CreateIndex(
        "Namen", List(), [&](int32_t done, int32_t total) { progress.emplace_back(done, total); },
        0, false);
    ASSERT_GE(n, 0);
    const std::vector<int32_t> expected = Expected();
    EXPECT_EQ(Walk(n, false), expected);
    EXPECT_EQ(Walk(n, true), expected);
    EXPECT_EQ(R().GetIndexFile(n)->ReadKeyCount(), 10000);
    // Locks are counted up and down, so zero shows that building and walking gave back what they
    // took.
    EXPECT_EQ(R().GetReadLockCount(), 0);
    EXPECT_EQ(R().GetWriteLockCount(), 0);

    // The total is twice the 10000 records. Progress starts at 0, reports the full total twice at
    // the end, and stays within 110 calls, far from one for each record.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), std::make_pair(0, 20000));
    EXPECT_EQ(progress[progress.size() - 2], std::make_pair(20000, 20000));
    EXPECT_EQ(progress.back(), std::make_pair(20000, 20000));
    EXPECT_LE(progress.size(), 110u);
    // The session's sorter is shared, and its item limit has to be back at 0 when the build is
    // over.
    EXPECT_EQ(session_.services.Sorter.ItemLimit(), 0u);

    // Read back from its file.
    R().GetIndexFile(n)->Close();
    EXPECT_EQ(R().LoadIndex(n), 0);
    EXPECT_EQ(Walk(n, false), expected);

    // The same order for bookmarks, sorted and inserted one by one.
    TZadBookmarkList marks;
    // The marks go in from the highest record number down, so keeping the input order for equal
    // fields would give a wrong result; the record number must decide.
    for (int32_t recNo = 10000; recNo >= 1; --recNo) marks.Add(recNo);
    // The text names the same fields and directions as List(), so the same expected order applies.
    ASSERT_EQ(R().SortBookmarks(u"Name, -Wert, Menge", marks), 0);
    std::vector<int32_t> sorted;
    for (int32_t i = 0; i < marks.Top(); ++i) sorted.push_back(marks.GetItem(i));
    EXPECT_EQ(sorted, expected);
    // The first 300 in key order are neighbours and come from only a few names, which makes the
    // insertions depend on the later fields as well.
    std::vector<int32_t> picked(expected.begin(), expected.begin() + 300);
    std::shuffle(picked.begin(), picked.end(), std::mt19937(5));
    TZadBookmarkList some;
    for (int32_t recNo : picked) ASSERT_EQ(R().InsertBookmarkSorted(recNo, some, n), 0);
    ASSERT_EQ(some.Count(), 300);
    // The list may hold any subset, so each pair of neighbours is compared by its place in the
    // full order.
    for (int32_t i = 1; i < some.Top(); ++i) {
        const auto at = [&](int32_t slot) {
            return std::find(expected.begin(), expected.end(), some.GetItem(slot));
        };
        ASSERT_LT(at(i - 1), at(i));
    }
}

// Guards against a comparison that remembers the description it was created with: the callbacks
// are made once, while the file is given two more descriptions under them.
TEST_P(IndexBuildTest, TreeComparisonsFollowTheIndexDescriptionAsItStands) {
    const int16_t n = R().CreateIndex("Namen", List(), {}, 0, false);
    ASSERT_GE(n, 0);
    TZadIndexFile& file = *R().GetIndexFile(n);
    TZadIndexCallbacks callbacks(R(), file);
    std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
    // Each pair both ways, against the relation's own comparison of the
    // description the file holds at that moment.
    const auto agree = [&](const char* what) {
        // Asked for at each call, because a changed description changes the key size too.
        const int32_t size = file.KeyBufferSize();
        // The steps of 7 and 11 give 29 and 19 records, 551 pairs, with some where x and y are the
        // same record and both keys are equal.
        for (int32_t x = 1; x <= 200; x += 7) {
            for (int32_t y = 1; y <= 200; y += 11) {
                std::vector<uint8_t> a(static_cast<size_t>(size)), b(a);
                R().ReadRecord(x, record.data());
                R().BuildKey(record.data(), file.KeyFields(), a.data(), x);
                R().ReadRecord(y, record.data());
                R().BuildKey(record.data(), file.KeyFields(), b.data(), y);
                for (const auto& [p, q] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                    // Both flags start at 1, since a comparison only clears them. A flag left from
                    // the pair before would hide a difference.
                    uint8_t stateA = 1, stateB = 1;
                    const bool expected =
                        R().CompareKeys(p->data(), q->data(), stateA, file.KeyFields(), size);
                    ASSERT_EQ(callbacks.KeyLess(p->data(), q->data(), stateB), expected)
                        << what << " " << x << " " << y;
                    ASSERT_EQ(stateB, stateA) << what << " " << x << " " << y;
                }
            }
        }
    };
    agree("name, -value, count");
    // The same file object takes another description: Menge descending, Nr.
    ASSERT_EQ(file.SetKeyFields(Fields({Of(R(), 3, true), Of(R(), 4)})), 0);
    agree("-count, nr");
    // Back to the first description, to see that nothing of the second one has stuck.
    ASSERT_EQ(file.SetKeyFields(List()), 0);
    agree("name, -value, count again");
}

// Index upkeep after the build: an update has to move a key, and a delete has to drop one key and
// renumber another.
TEST_P(IndexBuildTest, RecordsChangedAfterTheBuildKeepTheirKeys) {
    const int16_t n = R().CreateIndex("Namen", List(), {}, 0, false);
    ASSERT_GE(n, 0);
    std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
    R().ReadRecord(5, record.data());
    // Nine letters are more than any generated name has, so no other row shares this one.
    R().SetStringField(record.data(), 1, "AAAAAAAAA", false);
    ASSERT_EQ(R().UpdateRecord(record.data(), nullptr, 5, nullptr), 0);
    ASSERT_EQ(R().DeleteRecord(nullptr, 9), 0);  // record 10000 becomes 9
    // The same changes on the plain rows: record 5 is rows_[4], and the last row takes the place
    // of record 9, leaving 9999 rows for Expected().
    rows_[4].name = "AAAAAAAAA";
    rows_[8] = rows_.back();
    rows_.pop_back();
    EXPECT_EQ(Walk(n, false), Expected());
}

// A build that fails over duplicates must leave nothing behind: no file, no slot and no sorter
// limit. The same name can be used right after it.
TEST_P(IndexBuildTest, AUniqueIndexOverDuplicatesIsRefused) {
    const std::string folder = R().IndexFolder();
    // Above level 3 the file name carries the table's name before "!".
    const std::string file = GetParam() > 3 ? "Mem!Einmal.ind" : "Einmal.ind";
    // There are at most 300 names for 10000 records, so duplicates are certain. The error argument
    // is the field list as text, not the index name.
    EXPECT_EQ(R().CreateIndex("Einmal", Fields({Of(R(), 1)}), {}, 0, true), -30);
    EXPECT_EQ(session_.services.LastErrorCode, -30);
    EXPECT_EQ(session_.services.ErrorArgument, u"Name");
    EXPECT_FALSE(FileThere(folder, file));
    // GetIndexCount gives the highest slot in use, so -1 means that there is no index.
    EXPECT_EQ(R().GetIndexCount(), -1);
    EXPECT_EQ(session_.services.Sorter.ItemLimit(), 0u);

    // Nr differs in each record, so the index is made, under the name that was refused before.
    const int16_t unique = R().CreateIndex("Einmal", Fields({Of(R(), 4)}), {}, 0, true);
    ASSERT_GE(unique, 0);
    EXPECT_TRUE(FileThere(folder, file));
    EXPECT_TRUE(R().GetIndexFile(unique)->IsUnique());
}

// One level from each side of the border after level 3, where file names and the order of NULL
// change.
INSTANTIATE_TEST_SUITE_P(Levels, IndexBuildTest, ::testing::Values(3, 5),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// Keys that lead with a whole number, NULL among the values: an index fill
// sorts them by a number made from that field before it compares keys.
class IntegerKeysTest : public ::testing::TestWithParam<int16_t> {
protected:
    // Nr and Klein are nullable, Tag and Lfd are not, so leading fields with and without a null
    // byte both occur. Lfd is the serial number used for the unique indexes.
    IntegerKeysTest() : session_(GetParam()) {
        MemRelation& r = R();
        number_ = r.AddColumn("Nr", kColumnLongInt, kColumnFlagNullable);
        small_ = r.AddColumn("Klein", kColumnSmallInt, kColumnFlagNullable);
        day_ = r.AddColumn("Tag", kColumnDate);
        serial_ = r.AddColumn("Lfd", kColumnLongInt);
        r.Activate(0);
    }

    MemRelation& R() { return *session_.relation; }
    // Values from the edges of each type, zero, NULL and a few repeats.
    std::vector<uint8_t> RandomRecord(std::mt19937& rng, int32_t serial) {
        // The ends of the range catch a prefix that overflows or loses the sign, and 65536, 255
        // and 256 one that mixes up the byte order.
        static const int32_t numbers[] = {INT32_MIN, INT32_MIN + 1, -70000,   -1, 0,
                                          1,         65536,         INT32_MAX};
        static const int16_t smalls[] = {INT16_MIN, -300, -1, 0, 1, 255, 256, INT16_MAX};
        std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
        R().SetIntegerField(record.data(), number_, numbers[rng() % 8], rng() % 6 == 0);
        R().SetIntegerField(record.data(), small_, smalls[rng() % 8], rng() % 6 == 0);
        // Days from -3 to 3: a date can lie below zero and must still sort before the positive
        // ones.
        R().SetIntegerField(record.data(), day_, static_cast<int32_t>(rng() % 7) - 3, false);
        R().SetIntegerField(record.data(), serial_, serial, false);
        return record;
    }
    // Each list leads with a whole number, ascending or descending. Some have a second field that
    // decides where the first ones are equal.
    std::vector<TZadKeyFieldList> Lists() {
        return {Fields({Of(R(), number_)}), Fields({Of(R(), number_, true)}),
                Fields({Of(R(), small_), Of(R(), number_)}), Fields({Of(R(), small_, true)}),
                Fields({Of(R(), day_), Of(R(), number_, true)})};
    }
    // Forwards only. It stops at the first result other than 0, so an error shows up as an order
    // that is too short.
    std::vector<int32_t> Walk(int16_t n) {
        std::vector<uint8_t> key(static_cast<size_t>(R().KeyBufferSizeOf(n)));
        std::vector<int32_t> order;
        for (int16_t result = R().FirstKey(n, key.data()); result == 0;
             result = R().NextKey(n, key.data())) {
            order.push_back(RecNo(key));
        }
        return order;
    }

    Session session_;
    int32_t number_, small_, day_, serial_;
};

// The prefix is a shortcut and need not tell all keys apart, but where two prefixes differ, the
// full comparison must agree with them and must see different fields.
TEST_P(IntegerKeysTest, PrefixesOrderAsTheKeysDo) {
    std::mt19937 rng(23);
    for (const TZadKeyFieldList& list : Lists()) {
        const int32_t keySize = KeyBufferSize(list, kMaxKeyFields - 1);
        const TZadKeyComparer comparer(R(), list, keySize);
        // The mask takes off the descending bit, leaving the column number.
        const int32_t lead = TzfMemory::ReadWord(list.data(), 0) & 0x7FFF;
        // The null byte is the last byte of the field. For a field of four bytes and a null byte
        // this is 4 + 5 - 1 = 8.
        const size_t nullAt = 4 + static_cast<size_t>(R().GetColumnSize(lead)) - 1;
        std::vector<std::vector<uint8_t>> keys;
        for (int32_t i = 1; i <= 250; ++i) {
            keys.push_back(KeyOf(R(), RandomRecord(rng, i).data(), list, i));
            // A damaged null byte compares like any value's.
            if (R().ColumnHasNullIndicator(lead) && rng() % 10 == 0) keys.back()[nullAt] = 2;
        }
        int ordered = 0;
        for (const auto& a : keys) {
            for (const auto& b : keys) {
                // Equal prefixes say nothing and greater ones turn up when the pair comes round
                // the other way, so only smaller ones are checked.
                if (comparer.OrderPrefix(a.data()) >= comparer.OrderPrefix(b.data())) continue;
                ++ordered;
                uint8_t flag = 1;
                ASSERT_TRUE(R().CompareKeys(a.data(), b.data(), flag, list, keySize));
                ASSERT_FALSE(R().CompareKeys(b.data(), a.data(), flag, list, keySize));
                ASSERT_EQ(flag, 1) << "keys with different prefixes have equal fields";
            }
        }
        // Without this a prefix that is the same for all keys would pass, since the loop would
        // have nothing to compare.
        EXPECT_GT(ordered, 1000);
    }
}

// Covers the whole fill: sorting by prefix first, writing the tree, and noticing duplicates on the
// way.
TEST_P(IntegerKeysTest, FilledIndexesWalkInKeyOrderAndFindDuplicates) {
    std::mt19937 rng(29);
    constexpr int32_t kRecords = 6000;
    for (int32_t i = 1; i <= kRecords; ++i) {
        // Record i gets the serial number -i. The numbers are distinct, and ascending serials run
        // against the record numbers.
        ASSERT_GT(R().AppendRecord(RandomRecord(rng, -i).data(), nullptr), 0);
    }
    int index = 0;
    for (const TZadKeyFieldList& list : Lists()) {
        const int16_t n = R().CreateIndex("Zahl" + std::to_string(++index), list, {}, 0, false);
        ASSERT_GE(n, 0);
        // Starts with one unused entry, so keys can be looked up by record number, which counts
        // from 1.
        std::vector<std::vector<uint8_t>> keys(1);
        std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
        for (int32_t recNo = 1; recNo <= kRecords; ++recNo) {
            R().ReadRecord(recNo, record.data());
            keys.push_back(KeyOf(R(), record.data(), list, recNo));
        }
        std::vector<int32_t> expected(kRecords);
        std::iota(expected.begin(), expected.end(), 1);
        // The relation's own comparison falls back to the record number, so no two keys tie and
        // the expected order is unique.
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
            uint8_t flag = 1;
            return R().CompareKeys(keys[static_cast<size_t>(x)].data(),
                                   keys[static_cast<size_t>(y)].data(), flag, list);
        });
        EXPECT_EQ(Walk(n), expected) << "index " << index;
        EXPECT_EQ(R().GetIndexFile(n)->ReadKeyCount(), kRecords);
    }
    // A unique index is refused over one pair of equal numbers far apart,
    // and made over distinct ones.
    std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
    // Rewrites the serial number of record 17. The assertion ends only the lambda, not the test
    // around it.
    const auto setSerial = [&](int32_t serial) {
        R().ReadRecord(17, record.data());
        R().SetIntegerField(record.data(), serial_, serial, false);
        ASSERT_EQ(R().UpdateRecord(record.data(), nullptr, 17, nullptr), 0);
    };
    // Record 5000 already holds -5000, so records 17 and 5000 are now the one equal pair among
    // 6000.
    setSerial(-5000);
    EXPECT_EQ(R().CreateIndex("Doppelt", Fields({Of(R(), serial_)}), {}, 0, true), -30);
    EXPECT_EQ(session_.services.LastErrorCode, -30);
    EXPECT_EQ(session_.services.ErrorArgument, u"Lfd");
    // Puts back the value that record 17 had at first, which makes the column unique again. This
    // index is descending, where the refused one was ascending.
    setSerial(-17);
    EXPECT_GE(R().CreateIndex("Einmal", Fields({Of(R(), serial_, true)}), {}, 0, true), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, IntegerKeysTest, ::testing::Values(3, 5),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// The comparer's key sort gives the order of a plain stable sort with
// Before, over keys of every length, leading with texts (NULL, collation
// equals, long common starts), numbers, descending fields and floats, with
// keys that are equal to the last byte among them.
class SortedKeysTest : public ::testing::TestWithParam<int16_t> {
protected:
    // The columns are chosen for the keys they give: short numbers, strings with a null byte, wide
    // strings, floats, and a text of 150 characters that makes the longest key.
    SortedKeysTest() : session_(GetParam()) {
        MemRelation& r = R();
        name_ = r.AddColumn("Name", kColumnString, kColumnFlagNullable, 20);
        wide_ = r.AddColumn("Breit", kColumnWideString, kColumnFlagNullable, 10);
        number_ = r.AddColumn("Nr", kColumnLongInt, kColumnFlagNullable);
        price_ = r.AddColumn("Preis", kColumnFloat);
        long_ = r.AddColumn("Lang", kColumnString, 0, 150);
        r.Activate(0);
    }

    MemRelation& R() { return *session_.relation; }
    std::vector<uint8_t> RandomRecord(std::mt19937& rng) {
        static const std::string_view names[] = {"",
                                                 "Meier",
                                                 "Maier",
                                                 "MEIER",
                                                 "Meier GmbH & Co",
                                                 "Meier GmbH & Co KG",
                                                 "Meier GmbH ^ Co",
                                                 "Straße"_ansi,
                                                 "Strasse",
                                                 "Bär"_ansi,
                                                 "Bar",
                                                 "Bas",
                                                 "Müller"_ansi,
                                                 "Muller",
                                                 "Zander"};
        static const int32_t numbers[] = {INT32_MIN, -1, 0, 7, INT32_MAX};
        std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
        const std::string_view name = names[rng() % std::size(names)];
        R().SetString(record.data(), name_, name, rng() % 8 == 0);
        std::u16string wide;
        // The step through uint8_t keeps a byte such as 0xDF at 0x00DF; as a negative char it
        // would widen to 0xFFDF. Ten characters are as many as the column Breit takes.
        for (char c : name.substr(0, 10)) wide += static_cast<char16_t>(static_cast<uint8_t>(c));
        R().SetWideString(record.data(), wide_, wide);
        R().SetLongInt(record.data(), number_, numbers[rng() % 5], rng() % 6 == 0);
        // Four possible prices, 0 to 1.5, so most of the decisions fall to the next field.
        R().SetFloat(record.data(), price_, static_cast<double>(rng() % 4) / 2);
        // Long texts that differ only near their end.
        R().SetString(record.data(), long_, std::string(120, 'x') + std::string(name));
        return record;
    }
    // Between them the lists lead with each column type in use, in both directions for some, and
    // one of them names the column Breit twice.
    std::vector<TZadKeyFieldList> Lists() {
        return {Fields({Of(R(), number_)}),
                Fields({Of(R(), name_)}),
                Fields({Of(R(), name_, true), Of(R(), number_)}),
                Fields({Of(R(), number_, true), Of(R(), name_)}),
                Fields({Of(R(), wide_), Of(R(), number_, true)}),
                Fields({Of(R(), price_), Of(R(), name_)}),
                Fields({Of(R(), name_), Of(R(), wide_), Of(R(), number_)}),
                Fields({Of(R(), wide_, true), Of(R(), name_), Of(R(), wide_), Of(R(), price_)}),
                Fields({Of(R(), long_), Of(R(), number_)})};
    }

    Session session_;
    int32_t name_, wide_, number_, price_, long_;
};

// Before is taken as the definition of the order. SortKeys may use prefixes and moves of its own,
// but must return the same bytes and the same word on duplicates as a stable sort with Before.
TEST_P(SortedKeysTest, SortAsAPlainStableSortDoes) {
    std::mt19937 rng(31);
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 300; ++i) records.push_back(RandomRecord(rng));
    std::set<size_t> widths;
    for (const uint8_t flags : {uint8_t{1}, uint8_t{0}}) {
        // Set before the comparer is made; each list is tried with both settings.
        session_.services.CompareFlags = flags;
        for (const TZadKeyFieldList& list : Lists()) {
            const int32_t keySize = KeyBufferSize(list, kMaxKeyFields - 1);
            const auto width = static_cast<size_t>(keySize);
            widths.insert(width);
            const TZadKeyComparer comparer(R(), list, keySize);
            // Record numbers repeat: some keys are equal to the last byte.
            std::vector<std::vector<uint8_t>> keys;
            for (const auto& record : records) {
                keys.push_back(KeyOf(R(), record.data(), list, static_cast<int32_t>(rng() % 200)));
                // KeyOf asks for the buffer size with another field count than the one above. Both
                // must agree, or the flat array below would have the wrong stride.
                ASSERT_EQ(keys.back().size(), width);
            }
            const auto before = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                uint8_t flag = 1;
                return comparer.Before(a.data(), b.data(), flag);
            };
            std::vector<std::vector<uint8_t>> sorted = keys;
            std::stable_sort(sorted.begin(), sorted.end(), before);
            // Inputs that a sort may treat specially: already in order, in reverse, fifty copies
            // of one key, and just two keys.
            std::vector<std::vector<uint8_t>> reversed(sorted.rbegin(), sorted.rend());
            std::vector<std::vector<uint8_t>> same(50, keys.front());
            std::vector<std::vector<uint8_t>> distinct(keys.begin(), keys.begin() + 2);
            for (const auto* input : {&keys, &sorted, &reversed, &same, &distinct}) {
                SCOPED_TRACE(testing::Message() << "flags " << int(flags) << " width " << width
                                                << " keys " << input->size());
                std::vector<std::vector<uint8_t>> expected = *input;
                std::stable_sort(expected.begin(), expected.end(), before);
                // After sorting, keys with equal fields stand side by side, so comparing
                // neighbours is enough to clear the flag if there is any duplicate. SortKeys has
                // to leave its own flag in the same state, 0 for duplicates found.
                uint8_t equalFields = 1;
                for (size_t i = 1; i < expected.size(); ++i) {
                    comparer.Before(expected[i - 1].data(), expected[i].data(), equalFields);
                }
                // SortKeys orders keys in place, lying end to end and each width bytes long.
                std::vector<uint8_t> flat;
                for (const auto& key : *input) flat.insert(flat.end(), key.begin(), key.end());
                uint8_t duplicate = 1;
                comparer.SortKeys(flat.data(), input->size(), width, duplicate);
                std::vector<std::vector<uint8_t>> got;
                for (size_t i = 0; i < input->size(); ++i) {
                    got.emplace_back(flat.begin() + static_cast<ptrdiff_t>(i * width),
                                     flat.begin() + static_cast<ptrdiff_t>((i + 1) * width));
                }
                // Compared byte for byte, so a key that was only partly moved would show up too.
                ASSERT_EQ(got, expected);
                EXPECT_EQ(duplicate, equalFields);
            }
            // Prefixes never contradict the order, nor call equal fields
            // different.
            for (const auto& a : keys) {
                for (const auto& b : keys) {
                    if (comparer.OrderPrefix(a.data()) >= comparer.OrderPrefix(b.data())) continue;
                    uint8_t flag = 1;
                    ASSERT_TRUE(comparer.Before(a.data(), b.data(), flag));
                    ASSERT_EQ(flag, 1);
                }
            }
        }
    }
    // Keys in every block size and beyond.
    EXPECT_GE(widths.size(), 5u);
    EXPECT_GT(*widths.rbegin(), 128u);
}

// One set of working lists kept over sorts of every key width and of
// growing and shrinking counts (as a result set refilled again and again
// keeps it): each sort orders as one with lists of its own.
TEST_P(SortedKeysTest, KeptWorkingListsSortAsFreshOnes) {
    std::mt19937 rng(47);
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 300; ++i) records.push_back(RandomRecord(rng));
    TZadKeySortScratch kept;
    // First large, then small, then larger again: the lists shrink below what they held and
    // afterwards grow back over old contents.
    for (const size_t count : {size_t{300}, size_t{7}, size_t{120}}) {
        for (const TZadKeyFieldList& list : Lists()) {
            const int32_t keySize = KeyBufferSize(list, kMaxKeyFields - 1);
            const auto width = static_cast<size_t>(keySize);
            const TZadKeyComparer comparer(R(), list, keySize);
            std::vector<uint8_t> flat;
            for (size_t i = 0; i < count; ++i) {
                const std::vector<uint8_t> key =
                    KeyOf(R(), records[i].data(), list, static_cast<int32_t>(rng() % 50));
                flat.insert(flat.end(), key.begin(), key.end());
            }
            // The same input sorted twice, once with lists made for this call and once with the
            // kept ones.
            std::vector<uint8_t> fresh = flat;
            uint8_t freshDuplicate = 1;
            comparer.SortKeys(fresh.data(), count, width, freshDuplicate);
            uint8_t keptDuplicate = 1;
            // The last argument is optional; the call above goes without it.
            comparer.SortKeys(flat.data(), count, width, keptDuplicate, &kept);
            SCOPED_TRACE(testing::Message() << "width " << width << " keys " << count);
            ASSERT_EQ(flat, fresh);
            EXPECT_EQ(keptDuplicate, freshDuplicate);
        }
    }
}

// A description with no field (as a damaged header can give): no prefix,
// and the keys sort as Before orders them, by their record numbers.
TEST_P(SortedKeysTest, AnEmptyDescriptionSortsByBeforeAlone) {
    const TZadKeyFieldList none{};
    const TZadKeyComparer comparer(R(), none, 16);
    std::vector<std::vector<uint8_t>> keys;
    // Each key is one byte value repeated 16 times: 250, 249 and 248. The record number is made of
    // those bytes as well, so the third key has the lowest one and the input starts in reverse
    // order.
    for (uint8_t i = 0; i < 3; ++i) keys.emplace_back(16, static_cast<uint8_t>(250 - i));
    std::vector<std::vector<uint8_t>> expected = keys;
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        uint8_t flag = 1;
        return comparer.Before(a.data(), b.data(), flag);
    });
    std::vector<uint8_t> flat;
    for (const auto& key : keys) flat.insert(flat.end(), key.begin(), key.end());
    uint8_t duplicate = 1;
    comparer.SortKeys(flat.data(), 3, 16, duplicate);
    std::vector<uint8_t> want;
    for (const auto& key : expected) want.insert(want.end(), key.begin(), key.end());
    EXPECT_EQ(flat, want);
    // With no field there is nothing to make a prefix from: it is 0, and HasOrderPrefix tells
    // callers not to use it.
    EXPECT_EQ(comparer.OrderPrefix(flat.data()), 0u);
    EXPECT_FALSE(comparer.HasOrderPrefix());
}

INSTANTIATE_TEST_SUITE_P(Levels, SortedKeysTest, ::testing::Values(3, 5),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// Follows an expression index from its text to its keys: compiled once, evaluated for each record,
// found again by its description, and refused when it does not compile.
TEST(ExpressionIndexTest, CompiledOncePerIndex) {
    Session session(5);
    MemRelation& r = *session.relation;
    r.AddColumn("Name", kColumnString, 0, 20);
    r.Activate(0);
    std::vector<uint8_t> record(static_cast<size_t>(r.GetRecordSize()));
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA", "Beta"}) {
        r.SetStringField(record.data(), 1, name, false);
        r.AppendRecord(record.data(), nullptr);
    }
    TZadKeyFieldList upper{};
    ASSERT_EQ(session.coder->CompileIndexFields(u"(UPPER(Name))", 0, upper), 0);
    const int16_t n = r.CreateIndex("Gross", upper, {}, 0, false);
    ASSERT_GE(n, 0);
    // Five records were evaluated, yet the text was compiled once, not once for each record.
    EXPECT_EQ(session.coder->Compiles, 1);
    std::vector<uint8_t> key(static_cast<size_t>(r.KeyBufferSizeOf(n)));
    std::vector<int32_t> order;
    for (int16_t result = r.FirstKey(n, key.data()); result == 0;
         result = r.NextKey(n, key.data())) {
        order.push_back(RecNo(key));
    }
    // In capitals the names are BETA, ALPHA, GAMMA, ALPHA and BETA. Equal ones follow their record
    // numbers: 2 and 4, then 1 and 5, then 3.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 1, 5, 3}));
    // An index expression is stored text: it runs sandboxed. A sort text
    // the caller gives is not.
    ASSERT_FALSE(session.solver->Sandboxes.empty());
    // No evaluation ran with the setting 0, and the next check shows that the setting was put back
    // afterwards.
    EXPECT_EQ(std::count(session.solver->Sandboxes.begin(), session.solver->Sandboxes.end(), 0), 0);
    EXPECT_EQ(session.solver->Sandbox, 0);
    // Emptied so that the following check sees only the evaluations made by the bookmark sort.
    session.solver->Sandboxes.clear();
    TZadBookmarkList marks;
    for (int32_t recNo = 1; recNo <= 5; ++recNo) marks.Add(recNo);
    ASSERT_EQ(r.SortBookmarks(u"(UPPER(Name))", marks), 0);
    // Record 3, GAMMA, is the greatest of the five and takes the last slot.
    EXPECT_EQ(marks.GetItem(4), 3);
    EXPECT_EQ(std::count(session.solver->Sandboxes.begin(), session.solver->Sandboxes.end(), 1), 0);
    WideString text;
    r.ReadRecord(3, record.data());
    r.KeyAsText(record.data(), n, text);
    // The text shows the computed value, in capitals, and not what the record holds.
    EXPECT_EQ(text, u"GAMMA");
    EXPECT_EQ(r.FindIndexByFields(upper, true, false), n);

    // The text as a field list writes it: without its brackets, and from
    // level 5 on marked "@"; "(a) + (b)" keeps its own brackets.
    TZadKeyFieldList marked = upper;
    TzfMemory::WriteShortString(marked.data(), kExpressionTextOffset, 255, "@UPPER(Name)");
    EXPECT_GE(r.CreateIndex("Markiert", marked, {}, 0, false), 0);
    TZadKeyFieldList twoParts = upper;
    TzfMemory::WriteShortString(twoParts.data(), kExpressionTextOffset, 255, "(Name) + (Name)");
    session.coder->Compiles = 0;
    EXPECT_EQ(r.CreateIndex("Zwei", twoParts, {}, 0, false), -98);
    EXPECT_EQ(session.coder->Compiles, 1);
    // The first and the last bracket do not belong together here. Taking them off as a pair would
    // leave "Name) + (Name", so the text must arrive unchanged.
    EXPECT_EQ(session.coder->LastSource, u"(Name) + (Name)");

    // An expression that does not compile makes no index and no file.
    TZadKeyFieldList broken{};
    // This call succeeds for any text in brackets, as it only stores it. The refusal comes from
    // Compile, during CreateIndex.
    session.coder->CompileIndexFields(u"(LOWER(Name))", 0, broken);
    EXPECT_EQ(r.CreateIndex("Klein", broken, {}, 0, false), -98);
    EXPECT_EQ(session.services.ErrorArgument, u"Klein");
    EXPECT_FALSE(FileThere(r.IndexFolder(), "Mem!Klein.ind"));
}

// The session's own interpreter evaluates an index expression on each record
// in turn and converts its value to the key's type.
TEST(ExpressionIndexTest, TheInterpreterComputesTheKeys) {
    class TimesCoder : public test::TScanCoder {
    public:
        // "(Menge * -1)" as code: column 1 of table 1, times -1.
        int16_t Compile(int16_t, int16_t table, const WideString& source, TZadTableSet&,
                        std::string& code) override {
            // The source arrives without the outer brackets that the field list holds. Any other
            // text is refused, which makes a wrongly stripped text fail the test.
            if (source != u"Menge * -1") return -25;
            code = testsupport::CodeBuilder()
                       .Column(static_cast<uint8_t>(table), 1)
                       .Op(kOpMultiply)
                       .Op(kOpMinus)
                       .Int(1)
                       .Bytes();
            return 0;
        }
    };
    TZadServices services(1);
    FakeLocalSession session(1, &services);
    MemRelation relation(&services, 5, "Werte.dat");
    relation.AddColumn("Menge", kColumnLongInt);
    relation.Activate(0);
    // The number 1 has to agree in the accessor, in Attach and in TableOrder, since the generated
    // code reaches the column through its table number.
    testsupport::FakeAccessor accessor(relation, 1, &services, &session.Context());
    ASSERT_EQ(session.OpenLanguage(std::make_unique<TimesCoder>(),
                                   std::make_unique<TZadCoreSolver>(&services)),
              0);
    session.Attach(1, &relation, &accessor);
    session.Context().TableOrder = {1};
    std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
    for (int32_t menge : {3, 1, 2}) {
        relation.SetIntegerField(record.data(), 1, menge, false);
        relation.AppendRecord(record.data(), nullptr);
    }
    // The key entry is a float of 8 bytes, while the expression works on whole numbers, so a
    // conversion has to happen between evaluating and storing.
    TZadKeyFieldList list = Fields({{kExpressionKeyColumn, 8, kColumnFloat}});
    TzfMemory::WriteShortString(list.data(), kExpressionTextOffset, 255, "(Menge * -1)");
    const int16_t n = relation.CreateIndex("Minus", list, {}, 0, false);
    ASSERT_GE(n, 0);
    std::vector<uint8_t> key(static_cast<size_t>(relation.KeyBufferSizeOf(n)));
    std::vector<int32_t> order;
    std::vector<double> keys;
    for (int16_t r = relation.FirstKey(n, key.data()); r == 0;
         r = relation.NextKey(n, key.data())) {
        order.push_back(RecNo(key));
        keys.push_back(TzfMemory::ReadDouble(key.data(), 4));
    }
    // Menge 3, 1 and 2 become -3, -1 and -2, so the ascending keys lead to records 1, 3 and 2.
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(keys, (std::vector<double>{-3.0, -2.0, -1.0}));
    // The sandbox setting used during the evaluation must not remain for what the session runs
    // next.
    EXPECT_EQ(services.Solver()->Sandbox, 0);
}

// ---- With the session's compiler and interpreter -----------------------------------------

class CompiledKeysTest : public compilertest::CompilerFixture {
protected:
    // Five articles in record order, with "Mutter" and "mutter" differing in case only and 0.1 as
    // the price of two, so that both collation and ties are tested.
    CompiledKeysTest() {
        std::vector<uint8_t> record(static_cast<size_t>(artikel.GetRecordSize()));
        const std::pair<const char*, double> rows[] = {
            {"Mutter", 0.25}, {"Schraube", 0.1}, {"Dübel", 0.1}, {"Anker", 2.5}, {"mutter", 0.3}};
        for (const auto& [name, price] : rows) {
            std::fill(record.begin(), record.end(), 0);
            artikel.InitRecord(record.data());
            // The names in the source are UTF-8 and the string field holds Windows-1252 bytes, so
            // "Dübel" has to be converted first.
            artikel.SetStringField(record.data(), compilertest::kArtikelName,
                                   rtl::Utf8ToCp1252(name), false);
            artikel.SetFloatField(record.data(), compilertest::kPreis, price, false);
            artikel.AppendRecord(record.data(), nullptr);
        }
    }
    // Forwards only, ending at the first result other than 0.
    std::vector<int32_t> Walk(int16_t n) {
        std::vector<uint8_t> key(static_cast<size_t>(artikel.KeyBufferSizeOf(n)));
        std::vector<int32_t> order;
        for (int16_t r = artikel.FirstKey(n, key.data()); r == 0;
             r = artikel.NextKey(n, key.data())) {
            order.push_back(RecNo(key));
        }
        return order;
    }
};

TEST_F(CompiledKeysTest, IndexTextsCompileIntoTheirOrder) {
    const int16_t byName = artikel.CreateIndexFromText("Namen", u"Name, -Preis", {}, 0, false);
    ASSERT_GE(byName, 0);
    // By the session's collation, which keeps the letter case.
    EXPECT_EQ(Walk(byName), (std::vector<int32_t>{4, 3, 1, 2, 5}));
    EXPECT_EQ(artikel.GetIndexDefinitionText(byName, true, 1, false), "Name, -Preis");
    // The index has a second field, -Preis. It serves a search for Name alone as long as the last
    // argument is false; with true it does not count as a match.
    EXPECT_EQ(artikel.FindIndexForFieldList(u"Name", false), byName);
    EXPECT_EQ(artikel.FindIndexForFieldList(u"Name", true), -1);

    const int16_t byPrice = artikel.CreateIndexFromText("Teuer", u"(@Preis * -1)", {}, 0, false);
    ASSERT_GE(byPrice, 0);
    // The keys are -2.5, -0.3, -0.25 and twice -0.1. Records 2 and 3 tie and follow their record
    // numbers.
    EXPECT_EQ(Walk(byPrice), (std::vector<int32_t>{4, 5, 1, 2, 3}));
    EXPECT_EQ(artikel.FindIndexByFields(artikel.GetIndexFile(byPrice)->KeyFields(), true, false),
              byPrice);
    const int16_t byText = artikel.CreateIndexFromText("Text", u"(@Name)", {}, 0, false);
    ASSERT_GE(byText, 0);
    // The five names are all different, so the computed name gives the same order as the index on
    // the column.
    EXPECT_EQ(Walk(byText), (std::vector<int32_t>{4, 3, 1, 2, 5}));
    EXPECT_EQ(Solver().Sandbox, 0);

    // A text that names no column makes no index.
    EXPECT_LT(artikel.CreateIndexFromText("Falsch", u"Gewicht", {}, 0, false), 0);
    EXPECT_FALSE(FileThere(artikel.IndexFolder(), "Artikel!Falsch.ind"));

    TZadBookmarkList marks;
    for (int32_t recNo = 1; recNo <= 5; ++recNo) marks.Add(recNo);
    ASSERT_EQ(artikel.SortBookmarks(u"-Preis, Name", marks), 0);
    std::vector<int32_t> sorted;
    for (int32_t i = 0; i < marks.Top(); ++i) sorted.push_back(marks.GetItem(i));
    // At the price 0.1 the second field decides, so Dübel, record 3, comes before Schraube, record
    // 2. In the index by price alone it was the other way round.
    EXPECT_EQ(sorted, (std::vector<int32_t>{4, 5, 1, 3, 2}));
}

// ---- Refusals -----------------------------------------------------------------------------

class IndexRefusalTest : public KeysTest {};

TEST_F(IndexRefusalTest, CreateRefusesWhatCannotBeBuilt) {
    const TZadKeyFieldList byName = Fields({Of(R(), name_)});
    Append("x", 1.0, 1);
    const std::string folder = R().IndexFolder();

    // Without the right to change the structure a lasting index is refused with -149, while one
    // with a temporary name is still made. The full rights are then put back for the rest of the
    // test.
    R().SetFlags(kRelationRightsMask & ~kRelationRightStructure);
    EXPECT_EQ(R().CreateIndex("Namen", byName, {}, 0, false), -149);
    EXPECT_GE(R().CreateIndex("tmp001", byName, {}, 0, false), 0);
    R().SetFlags(kRelationRightsMask);

    // Three lists that do not fit the columns: a four-byte number with length 3, a column that
    // does not exist, and no field at all. All of them give -98 and leave no file.
    EXPECT_EQ(
        R().CreateIndex("Falsch", Fields({{static_cast<uint16_t>(count_), 3, kColumnLongInt}}), {},
                        0, false),
        -98);
    EXPECT_EQ(R().CreateIndex("Falsch", Fields({{99, 4, kColumnLongInt}}), {}, 0, false), -98);
    EXPECT_EQ(R().CreateIndex("Falsch", TZadKeyFieldList{}, {}, 0, false), -98);
    EXPECT_FALSE(FileThere(folder, "Mem!Falsch.ind"));

    ASSERT_GE(R().CreateIndex("Namen", byName, {}, 0, false), 0);
    // Names are compared without regard to case. An index that the table already has gives -23,
    // while a file that merely lies in the folder gives -22.
    EXPECT_EQ(R().CreateIndex("namen", byName, {}, 0, false), -23);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the index is tried.
    std::ofstream(std::filesystem::path(folder) / "Mem!Alt.ind") << "alt";
    EXPECT_EQ(R().CreateIndex("Alt", byName, {}, 0, false), -22);
    EXPECT_EQ(session_.services.LastErrorCode, -22);

    // From text: the compiler's list, checked against the level's limits.
    EXPECT_EQ(R().CreateIndexFromText("Text", u"Name, Unbekannt", {}, 0, false), -50);
    EXPECT_GE(R().CreateIndexFromText("Text", u"Menge, -Name", {}, 0, false), 0);
    EXPECT_EQ(R().GetReadLockCount() + R().GetWriteLockCount(), 0);
}

// Fifteen indexes fit on level 3, and the next one is refused with -67.
TEST(IndexLimitsTest, TheSixteenthIndexOfALevel3Table) {
    Session session(3);
    MemRelation& r = *session.relation;
    r.AddColumn("Menge", kColumnLongInt);
    r.Activate(0);
    const TZadKeyFieldList list = Fields({Of(r, 1)});
    for (int i = 0; i < 15; ++i) {
        ASSERT_GE(r.CreateIndex("ix" + std::to_string(i), list, {}, 0, false), 0) << i;
    }
    EXPECT_EQ(r.CreateIndex("ix15", list, {}, 0, false), -67);
    EXPECT_EQ(session.services.LastErrorCode, -67);

    // Too many fields or bytes for the level, from text.
    std::u16string twelve;
    // Eleven times the name with a comma and once without make twelve fields. The table already
    // has its fifteen indexes at this point, yet the answer is -61: the field list is reported
    // before the number of indexes.
    for (int i = 0; i < 11; ++i) twelve += u"Menge, ";
    twelve += u"Menge";
    EXPECT_EQ(r.CreateIndexFromText("viele", twelve, {}, 0, false), -61);
}

TEST_F(IndexRefusalTest, IndexNamesMustBePlainNames) {
    const TZadKeyFieldList byName = Fields({Of(R(), name_)});
    testsupport::TempDir outside;
    const std::string victim = outside.File("victim.ind");
    std::ofstream(victim) << "keep";
    const std::string folder = R().IndexFolder();
    // From the index folder this name leads up and into the second temporary folder, to
    // victim.ind. It would reach that file if it were used as a path.
    const std::string escape =
        "..\\" + std::filesystem::path(outside.path()).filename().string() + "\\victim";
    // A separator of either kind, a drive prefix or ".." makes the name invalid. The error
    // argument repeats the name exactly as it was given.
    for (const std::string& name :
         {escape, std::string("a\\b"), std::string("a/b"), std::string("C:x"), std::string("..")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(R().CreateIndex(name, byName, {}, 0, false), -176);
        EXPECT_EQ(session_.services.ErrorArgument, rtl::AnsiToWide(name));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // A slot named from outside (a shared header) is neither loaded nor
    // removed.
    const int16_t slot = R().OpenIndex(escape);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(R().LoadIndex(slot), -176);
    EXPECT_EQ(R().RemoveIndex(slot), -176);
    EXPECT_TRUE(std::filesystem::exists(victim));
    EXPECT_EQ(R().GetIndexStorageName(escape), "");
}

TEST_F(IndexRefusalTest, AHeaderThatDisagreesWithItsKeysIsNotUsed) {
    Append("a", 1.0, 1);
    const int16_t n =
        R().CreateIndex("Patch", Fields({Of(R(), name_), Of(R(), count_)}), {}, 0, false);
    ASSERT_GE(n, 0);
    // Closed first, so that the patched bytes are read from the file on the next load.
    R().GetIndexFile(n)->Close();
    {
        // The first entry's length (user header 30 + entries 9 + 2): a string
        // may be indexed by any length, but the tree's keys keep theirs.
        std::fstream file(std::filesystem::path(R().IndexFolder()) / "Mem!Patch.ind",
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(41);
        // The length 30 as a word, low byte first. It was 21 before, so the header's list now asks
        // for longer keys than the tree holds.
        const char length[2] = {30, 0};
        file.write(length, 2);
    }
    EXPECT_EQ(R().LoadIndex(n), -28);
    EXPECT_EQ(session_.services.ErrorArgument, u"Patch");
    uint8_t key[64];
    // After the failed load the index is marked as unusable, so reading it gives -95 and not the
    // first error again.
    EXPECT_EQ(R().FirstKey(n, key), -95);
    EXPECT_EQ(R().GetReadLockCount(), 0);
    EXPECT_FALSE(R().GetIndexFile(n)->IsOpen());
}

TEST_F(IndexRefusalTest, ASystemIndexWithoutItsFileIsMadeAgain) {
    // Menge runs from 30 down to 1, which puts record 30 first in the index.
    for (int i = 0; i < 30; ++i) Append("n", i, 30 - i);
    const TZadKeyFieldList byCount = Fields({Of(R(), count_)});
    const int16_t system = R().CreateIndex("sys_In1", byCount, {}, 0, false);
    const int16_t user = R().CreateIndex("Menge", byCount, {}, 0, false);
    ASSERT_GE(system, 0);
    ASSERT_GE(user, 0);
    EXPECT_EQ(R().GetIndexDefinitionText(user, true, 0, false), "Menge");
    // Closing comes before removing, so no open handle keeps the file alive and LoadIndex has to
    // look in the folder.
    for (const int16_t n : {system, user}) {
        R().GetIndexFile(n)->Close();
        std::filesystem::remove(std::filesystem::path(R().IndexFolder()) /
                                ("Mem!" + R().IndexNames()[n] + ".ind"));
    }
    // A system index can be rebuilt from the records alone, so a missing file is no error; all 30
    // keys are there again.
    EXPECT_EQ(R().LoadIndex(system), 0);
    uint8_t key[16];
    ASSERT_EQ(R().FirstKey(system, key), 0);
    EXPECT_EQ(TzfMemory::ReadInteger(key, 0), 30);  // Menge 1
    EXPECT_EQ(R().GetIndexFile(system)->ReadKeyCount(), 30);
    // Any other index whose file is gone stays unusable.
    EXPECT_EQ(R().LoadIndex(user), -2);
    EXPECT_EQ(R().LoadIndex(user), -95);
    EXPECT_EQ(R().GetIndexDefinitionText(user, true, 0, false), "");
}

TEST_F(IndexRefusalTest, LocksThatFailEndTheOperation) {
    Append("a", 1.0, 1);
    const TZadKeyFieldList byName = Fields({Of(R(), name_)});
    // Makes each write lock fail. The code comes back unchanged, and no slot is left behind by the
    // refused index.
    R().SetWriteLockResult(-110);
    EXPECT_EQ(R().CreateIndex("Namen", byName, {}, 0, false), -110);
    EXPECT_EQ(R().GetIndexCount(), -1);
    R().SetWriteLockResult(0);
    const int16_t n = R().CreateIndex("Namen", byName, {}, 0, false);
    ASSERT_GE(n, 0);
    R().SetReadLockResult(-110);
    uint8_t key[64];
    EXPECT_EQ(R().FirstKey(n, key), -110);
    // A failed read lock is not remembered: as soon as locks succeed again, so does the same call.
    // That differs from a failed load, which sticks.
    R().SetReadLockResult(0);
    EXPECT_EQ(R().FirstKey(n, key), 0);
    EXPECT_EQ(R().GetReadLockCount(), 0);
}

// ---- Dropping and temporary indexes ---------------------------------------------------------

class IndexUser : public IRelationListener {
public:
    // The slot this listener refuses to give up; with -1 it agrees to all drops.
    int16_t Using = -1;
    AnsiString GetName() override { return "user"; }
    void RecordDeleted(int32_t, int32_t) override {}
    void RecordModified(int32_t, int32_t) override {}
    void DataChanged() override {}
    void TableEmptied() override {}
    // Only takes permission away. It does not set allowed to true, so a refusal by another
    // listener stays in force.
    void CanDropIndex(int16_t index, bool& allowed) override {
        if (index == Using) allowed = false;
    }
    void IndexDropped(int16_t) override {}
    bool IsEditingRecord(int32_t) override { return false; }
};

TEST_F(IndexRefusalTest, TemporaryIndexesComeAndGo) {
    Append("a", 1.0, 1);
    const TZadKeyFieldList byName = Fields({Of(R(), name_)});
    const TZadKeyFieldList byCount = Fields({Of(R(), count_)});
    // The last argument asks for a temporary index when no index fits. Without it the search ends
    // with -1.
    ASSERT_EQ(R().FindIndexByFields(byName, true, false), -1);
    const int16_t made = R().FindIndexByFields(byName, true, true);
    ASSERT_GE(made, 0);
    EXPECT_EQ(R().GetIndexFile(made)->IndexName(), "tmp001");
    EXPECT_EQ(R().FindIndexByFields(byName, false, true), made);
    // CreateTempIndex does not look for an existing index with the same fields, so two calls with
    // the same list make two indexes.
    ASSERT_EQ(R().CreateTempIndex(byCount, false), made + 1);
    EXPECT_EQ(R().CreateTempIndex(byCount, false), made + 2);
    EXPECT_EQ(R().GetIndexFile(made + 2)->IndexName(), "tmp003");

    IndexUser user;
    user.Using = made;
    R().AddClient(&user);
    // The listener's refusal turns into -116. The neighbouring temporary index, which nobody uses,
    // may go.
    EXPECT_EQ(R().CanDropIndex(made), -116);
    EXPECT_EQ(R().CanDropIndex(made + 1), 0);
    EXPECT_TRUE(R().DropObsoleteIndexes());
    EXPECT_EQ(R().GetIndexCount(), made);  // only the one in use is left
    EXPECT_EQ(R().GetIndexFile(made)->IndexName(), "tmp001");
    EXPECT_FALSE(FileThere(R().IndexFolder(), "Mem!tmp002.ind"));
    EXPECT_EQ(R().GetTableLockCount(), 0);
    // Taken out once its part is done; the relation was given a pointer to this local object.
    R().RemoveClient(&user);

    // System indexes stay; every temporary name taken gives up.
    ASSERT_GE(R().CreateIndex("sys_Id", byName, {}, 0, false), 0);
    // IdIndex was set when the index named sys_Id was made. A system index gives -34, another code
    // than one in use.
    EXPECT_EQ(R().CanDropIndex(R().IdIndex), -34);
    for (int i = 1; i <= 99; ++i) {
        char name[32];
        // "%.3d" pads to three digits, giving the file names tmp001 to tmp099 that the search for
        // a free name tries.
        std::snprintf(name, sizeof name, "Mem!tmp%.3d.ind", i);
        std::ofstream(std::filesystem::path(R().IndexFolder()) / name) << "x";
    }
    const int16_t last = R().CreateTempIndex(byCount, false);
    // Either code will do: the last name tried may be taken by a file or by an index of the table.
    EXPECT_TRUE(last == -22 || last == -23);

    // A result set gets no temporary index.
    R().SetResultSet(true);
    EXPECT_EQ(R().FindIndexByFields(Fields({Of(R(), value_)}), false, true), -1);
}

// What a workstation sees of a folder where another makes "Mem!tmp001.ind"
// right after the first look for it.
class MadeAfterTheLook : public testsupport::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Denies the file once, at the first question for it, and tells the truth from then on. That
    // recreates the moment between looking and creating.
    bool FileExists(const AnsiString& name) override {
        if (!looked && name.find("tmp001") != AnsiString::npos) {
            looked = true;
            return false;
        }
        return ForwardingFileSystem::FileExists(name);
    }
    // Also read by the test, which would prove nothing if the wrong answer had not been given.
    bool looked = false;
};

TEST_F(IndexRefusalTest, ATemporaryNameAnotherWorkstationTakesMeanwhileIsPassedOver) {
    Append("a", 1.0, 1);
    const std::string folder = R().IndexFolder();
    // A second file system on the same folder plays the other workstation. It keeps the file open,
    // with five known bytes in it.
    TzfOSFileSystem other;
    other.SetRootDirectory(rtl::Utf8ToCp1252(folder));
    const int32_t held = other.CreateFile("Mem!tmp001.ind");
    ASSERT_GE(held, 0);
    ASSERT_EQ(other.WriteAt(held, "other", 0, 5), 5);
    MadeAfterTheLook seen(*R().GetFileSystem(0));
    R().SetSeenFileSystem(&seen);

    const int16_t slot = R().CreateTempIndex(Fields({Of(R(), count_)}), false);
    // Taken back before the checks, because the wrapper is a local and must not stay in use by the
    // relation.
    R().SetSeenFileSystem(nullptr);
    EXPECT_TRUE(seen.looked);
    ASSERT_GE(slot, 0);
    // Creating tmp001 failed because the file existed after all, and the next name was tried
    // instead of giving up or overwriting it.
    EXPECT_EQ(R().GetIndexFile(slot)->IndexName(), "tmp002");
    // The other's file is as it made it.
    char bytes[6] = {};
    EXPECT_EQ(other.ReadAt(held, bytes, 0, 5), 5);
    EXPECT_STREQ(bytes, "other");
    other.CloseFile(held);
}

// ---- Lookups and links ------------------------------------------------------------------------

class LinkTest : public ::testing::Test {
protected:
    // The link column names its target table "Komponisten", the same name as the master's file.
    // Attaching both relations to one session is what lets the detail table find it. Bach, Mozart
    // and Brahms become records 1 to 3.
    LinkTest() : session_(5, "Komponisten.dat"), local_(1, &session_.services) {
        MemRelation& master = Master();
        master.AddColumn("Id", kColumnRecordId);
        master.AddColumn("Name", kColumnString, 0, 20);
        master.Activate(0);
        detail_.AddColumn(
            std::make_unique<TZadAdlColumnDef>("Komponist", "Komponisten", 0, kColumnLink));
        detail_.Activate(0);
        local_.Attach(1, &master);
        local_.Attach(2, &detail_);
        for (const char* name : {"Bach", "Mozart", "Brahms"}) AddMaster(name);
    }
    MemRelation& Master() { return *session_.relation; }
    void AddMaster(const char* name) {
        std::vector<uint8_t> record(static_cast<size_t>(Master().GetRecordSize()));
        Master().InitRecord(record.data());
        Master().SetStringField(record.data(), 2, name, false);
        Master().AppendRecord(record.data(), nullptr);
    }
    AnsiString MasterName(int32_t recNo) {
        std::vector<uint8_t> record(static_cast<size_t>(Master().GetRecordSize()));
        Master().ReadRecord(recNo, record.data());
        AnsiString name;
        Master().GetStringField(record.data(), 2, name);
        return name;
    }

    // Declared first because the other two members take the address of its services; it is also
    // destroyed after them.
    Session session_;
    MemRelation detail_{&session_.services, 5, "Werke.dat"};
    FakeLocalSession local_;
};

TEST_F(LinkTest, FindByIdAndTheRecordNumberIndex) {
    // Starts at a value that is not a valid status, so that a call which leaves it unset would be
    // noticed.
    int32_t status = 9;
    // Without the index sys_Id there is nothing to search in, which gives -64.
    EXPECT_EQ(Master().FindById(u"Bach", status), -64);
    EXPECT_EQ(status, 0);
    ASSERT_GE(Master().CreateIndex("sys_Id", Fields({Of(Master(), 2)}), {}, 0, false), 0);
    ASSERT_GE(Master().CreateIndex("sys_Inr", Fields({Of(Master(), 1)}), {}, 0, false), 0);
    // Status 2 is an exact hit, 1 means that the next greater name was taken, and 0 that there is
    // none. "Beethoven" falls between Bach and Brahms and gives record 3 with status 1.
    EXPECT_EQ(Master().FindById(u"Brahms", status), 3);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Master().FindById(u"Beethoven", status), 3);  // Brahms follows
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Master().FindById(u"Zappa", status), 0);
    EXPECT_EQ(status, 0);

    // Looks up an id through sys_Inr. An id that no record has, and 0 as well, give 0.
    EXPECT_EQ(Master().RecNoOfInr(2), 2);
    EXPECT_EQ(Master().RecNoOfInr(4), 0);
    EXPECT_EQ(Master().RecNoOfInr(0), 0);
    EXPECT_EQ(detail_.RecNoOfInr(1), 0);  // no RecordId column
}

TEST_F(LinkTest, LinkTextsFindOrMakeTheirMaster) {
    ASSERT_GE(Master().CreateIndex("sys_Id", Fields({Of(Master(), 2)}), {}, 0, false), 0);
    // An existing name gives its id, an empty text means no link, and an unknown name appends a
    // master record and gives the new id, 4.
    EXPECT_EQ(detail_.LinkIdFromText(1, u"Mozart"), 2);
    EXPECT_EQ(detail_.LinkIdFromText(1, u""), 0);
    EXPECT_EQ(detail_.LinkIdFromText(1, u"Haydn"), 4);
    EXPECT_EQ(Master().GetRecordCount(), 4);
    EXPECT_EQ(MasterName(4), "Haydn");
    EXPECT_EQ(detail_.LinkIdFromText(1, u"Haydn"), 4);  // found now

    std::vector<uint8_t> record(static_cast<size_t>(detail_.GetRecordSize()));
    TZadVariant text;
    text.SetString(u"Bach");
    // Setting a link field by text goes through the same lookup and stores the id, not the name.
    ASSERT_EQ(detail_.SetValue(record.data(), 1, text), 0);
    int32_t id = 0;
    detail_.GetLinkField(record.data(), 1, id);
    EXPECT_EQ(id, 1);

    // A master that cannot be made leaves the field as it was.
    Master().SetAppendResult(-160);
    EXPECT_EQ(detail_.LinkIdFromText(1, u"Liszt"), -160);
    text.SetString(u"Liszt");
    EXPECT_EQ(detail_.SetValue(record.data(), 1, text), -160);
    EXPECT_EQ(detail_.PutField(record.data(), 1, false, "Liszt", 3), -160);
    detail_.GetLinkField(record.data(), 1, id);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Master().GetRecordCount(), 4);
}

TEST_F(LinkTest, KeyTextsNameLinkedRecords) {
    // The texts are looked up through this index, so it has to be there before the key is made.
    ASSERT_GE(Master().CreateIndex("sys_Id", Fields({Of(Master(), 2)}), {}, 0, false), 0);
    const int16_t n = detail_.CreateIndex("Komponist", Fields({Of(detail_, 1)}), {}, 0, false);
    ASSERT_GE(n, 0);
    std::vector<uint8_t> key(static_cast<size_t>(detail_.KeyBufferSizeOf(n)));
    // A name is looked up in the master and becomes its id, while a text of digits is taken as the
    // id itself. The id lies at offset 4, behind the record number.
    ASSERT_EQ(detail_.KeyFromText(n, u"Mozart", key.data(), u',', 0), 0);
    EXPECT_EQ(TzfMemory::ReadInteger(key.data(), 4), 2);
    ASSERT_EQ(detail_.KeyFromText(n, u"3", key.data(), u',', 0), 0);
    EXPECT_EQ(TzfMemory::ReadInteger(key.data(), 4), 3);
}

// Works (Werke) name their composers through a Relation column: the pairs
// (work, composer) lie in the relation table "Besetzung.rel".
class RelationColumnTest : public LinkTest {
protected:
    // The work's id is set in the relation's own record buffer and is not appended, so there is an
    // id 7 but no stored work with it. Both tables are attached after they are activated.
    RelationColumnTest() {
        works_.AddColumn("Id", kColumnRecordId);
        works_.AddColumn(
            std::make_unique<TZadAdlColumnDef>("Besetzung", "Komponisten", 0, kColumnRelation));
        works_.Activate(0);
        pairs_.AddColumn(std::make_unique<TZadAdlColumnDef>("Werk", "Werke2", 0, kColumnLink));
        pairs_.AddColumn(
            std::make_unique<TZadAdlColumnDef>("Komponist", "Komponisten", 0, kColumnLink));
        pairs_.Activate(0);
        local_.Attach(3, &works_);
        local_.Attach(4, &pairs_);
        works_.SetRecordId(works_.GetRecordBuffer(), 7);
    }
    // Reads the relation table in record order, so a test can check the pairs as well as the order
    // in which they were added.
    std::vector<std::pair<int32_t, int32_t>> Pairs() {
        std::vector<std::pair<int32_t, int32_t>> result;
        std::vector<uint8_t> record(static_cast<size_t>(pairs_.GetRecordSize()));
        for (int32_t recNo = 1; recNo <= pairs_.GetRecordCount(); ++recNo) {
            pairs_.ReadRecord(recNo, record.data());
            int32_t work = 0;
            int32_t composer = 0;
            pairs_.GetLinkField(record.data(), 1, work);
            pairs_.GetLinkField(record.data(), 2, composer);
            result.emplace_back(work, composer);
        }
        return result;
    }

    MemRelation works_{&session_.services, 5, "Werke2.dat"};
    MemRelation pairs_{&session_.services, 5, "Besetzung.rel"};
};

TEST_F(RelationColumnTest, TextsNameTargetsAndMakeMissingOnes) {
    ASSERT_GE(Master().CreateIndex("sys_Id", Fields({Of(Master(), 2)}), {}, 0, false), 0);
    // The slashes separate the names; blanks around them and the empty part between two slashes
    // are dropped. Haydn is unknown and is made as record 4, and Bach goes in twice, since no pair
    // index exists yet.
    ASSERT_EQ(works_.SetRelationField(2, u"  Bach / Haydn//Bach "), 0);
    EXPECT_EQ(Pairs(), (std::vector<std::pair<int32_t, int32_t>>{{7, 1}, {7, 4}, {7, 1}}));
    EXPECT_EQ(MasterName(4), "Haydn");

    // With a pair index in slot 3 a pair goes in once. Its fields are record
    // references: the record numbers of the linked records.
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_GE(pairs_.CreateIndex(name, Fields({Of(pairs_, 1)}), {}, 0, false), 0);
    }
    ASSERT_EQ(pairs_.CreateIndex("Paare", Fields({{1, 4, 25}, {2, 4, 25}}), {}, 0, false), 3);
    std::vector<uint8_t> key(static_cast<size_t>(pairs_.KeyBufferSizeOf(3)));
    ASSERT_EQ(pairs_.FirstKey(3, key.data()), 0);
    EXPECT_EQ(TzfMemory::ReadInteger(key.data(), 4), 1);  // no work 7 stored: count + 1
    EXPECT_EQ(TzfMemory::ReadInteger(key.data(), 8), 1);  // Bach is record 1
    ASSERT_EQ(works_.SetRelationField(2, u"Brahms/Haydn"), 0);
    // Haydn is already paired with work 7 and is passed over; Brahms is the only new pair, which
    // makes four.
    EXPECT_EQ(Pairs().size(), 4u);
    EXPECT_EQ(Pairs().back(), std::make_pair(7, 3));
}

TEST(DisplayTextTest, DisplayFieldsNameTheRecordIdColumn) {
    MemRelation relation(nullptr, 5);
    relation.AddColumn("Id", kColumnRecordId);
    relation.AddColumn("Name", kColumnString, 0, 20);
    relation.AddColumn("Ort", kColumnString, 0, 30);
    // Set before Activate, after which the text is read from the record id column.
    relation.SetDisplayFieldList(Fields({Of(relation, 2), Of(relation, 3)}));
    relation.Activate(0);
    auto* id = dynamic_cast<TZadRecordIdColumnDef*>(relation.GetColumnDef(1));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->DisplayText, "Name, Ort");

    // A list that does not fit the columns names nothing.
    MemRelation other(nullptr, 5);
    other.AddColumn("Id", kColumnRecordId);
    other.AddColumn("Name", kColumnString, 0, 20);
    // The first entry fits its column and the second names column 7, which does not exist. One bad
    // entry is enough to leave the whole text empty.
    other.SetDisplayFieldList(Fields({{2, 21, kColumnString}, {7, 4, kColumnLongInt}}));
    other.Activate(0);
    EXPECT_EQ(dynamic_cast<TZadRecordIdColumnDef*>(other.GetColumnDef(1))->DisplayText, "");
}

TEST(BookmarkSortTest, SixtyThousandBookmarksAfterAFill) {
    Session session(5);
    MemRelation& r = *session.relation;
    r.AddColumn("Menge", kColumnLongInt);
    r.Activate(0);
    std::vector<uint8_t> record(static_cast<size_t>(r.GetRecordSize()));
    TZadBookmarkList marks;
    for (int32_t i = 1; i <= 60000; ++i) {
        // 7919 shares no factor with 60000, so the values are a permutation of 0 to 59999. The
        // product stays below 2^31 even for the last i.
        r.SetIntegerField(record.data(), 1, (i * 7919) % 60000, false);
        r.AppendRecord(record.data(), nullptr);
        marks.Add(i);
    }
    // This index runs upwards and the sort below downwards, so its fields are not exactly those of
    // the sort.
    ASSERT_GE(r.CreateIndex("Menge", Fields({Of(r, 1)}), {}, 0, false), 0);
    ASSERT_EQ(r.SortBookmarks(u"-Menge", marks), 0);
    ASSERT_EQ(marks.Count(), 60000);
    // One above the greatest value, so the first comparison holds.
    int32_t previous = 60000;
    for (int32_t slot = 0; slot < marks.Top(); ++slot) {
        r.ReadRecord(marks.GetItem(slot), record.data());
        int32_t v = 0;
        r.GetIntegerField(record.data(), 1, v);
        ASSERT_LE(v, previous);
        previous = v;
    }
}

// Counts the records read.
class CountingRelation : public MemRelation {
public:
    using MemRelation::MemRelation;
    // Set to 0 by the test before each sort, so it counts the reads of that sort alone.
    int Reads = 0;
    // Counts failed reads too. The test's own reads name MemRelation::ReadRecord directly and so
    // stay out of the count.
    int16_t ReadRecord(int32_t recNo, uint8_t* record) override {
        ++Reads;
        return MemRelation::ReadRecord(recNo, record);
    }
};

// Marks put in the order of an index with exactly the sort's fields come
// out as sorting their records' keys gives them (fields, then record
// number), without reading a record; every other case sorts as before.
TEST(BookmarkSortTest, MarksInTheOrderOfAMatchingIndex) {
    // Built by hand and not with Session, since that always makes a plain MemRelation and here the
    // reads have to be counted.
    TZadServices services(1);
    auto coder = std::make_unique<KeyCoder>();
    KeyCoder* keyCoder = coder.get();
    services.SetCoder(std::move(coder));
    services.SetSolver(std::make_unique<KeySolver>());
    CountingRelation r(&services, 5);
    keyCoder->Relation = &r;
    r.AddColumn("Menge", kColumnLongInt);
    r.AddColumn("Art", kColumnSmallInt);
    r.AddColumn("Name", kColumnString, 0, 20);
    r.Activate(0);
    std::vector<uint8_t> record(static_cast<size_t>(r.GetRecordSize()));
    for (int32_t i = 1; i <= 3000; ++i) {
        r.SetIntegerField(record.data(), 1, (i * 7919) % 300, false);  // ten records each
        r.SetIntegerField(record.data(), 2, i % 7, false);
        r.SetStringField(record.data(), 3, std::to_string(i % 50), false);
        r.AppendRecord(record.data(), nullptr);
    }
    ASSERT_GE(r.CreateIndex("MengeArt", Fields({Of(r, 1, true), Of(r, 2)}), {}, 0, false), 0);
    ASSERT_GE(r.CreateIndex("Name", Fields({Of(r, 3)}), {}, 0, false), 0);

    // Reads without counting. It overwrites the shared record buffer, so a caller must not keep
    // half-built data there.
    const auto value = [&](int32_t recNo, int32_t column) {
        r.MemRelation::ReadRecord(recNo, record.data());
        int32_t v = 0;
        r.GetIntegerField(record.data(), column, v);
        return v;
    };
    // Menge descending, Art, record number.
    const auto expected = [&](std::vector<int32_t> recNos, bool menge_descending) {
        // The record number as the last part leaves no ties between different records, so an
        // unstable sort is enough.
        std::sort(recNos.begin(), recNos.end(), [&](int32_t a, int32_t b) {
            const int32_t ma = value(a, 1) * (menge_descending ? -1 : 1);
            const int32_t mb = value(b, 1) * (menge_descending ? -1 : 1);
            return std::tuple(ma, value(a, 2), a) < std::tuple(mb, value(b, 2), b);
        });
        return recNos;
    };
    std::mt19937 random(11);
    // A shuffled list cut to length gives distinct records in random order. The generator runs on
    // between calls, so the second round gets other marks than the first.
    const auto pick = [&](int32_t count) {
        std::vector<int32_t> all(static_cast<size_t>(r.GetRecordCount()));
        std::iota(all.begin(), all.end(), 1);
        std::shuffle(all.begin(), all.end(), random);
        all.resize(static_cast<size_t>(count));
        return all;
    };
    const auto sorted = [&](const std::u16string& text, const std::vector<int32_t>& marks,
                            int& reads) {
        TZadBookmarkList list;
        for (const int32_t recNo : marks) list.Add(recNo);
        // Reset after the list is filled and read right after the sort, so nothing else enters the
        // count.
        r.Reads = 0;
        EXPECT_EQ(r.SortBookmarks(text, list), 0);
        reads = r.Reads;
        std::vector<int32_t> out;
        for (int32_t slot = list.FirstIndex(); slot >= 0; slot = list.NextIndex(slot)) {
            out.push_back(list.GetItem(slot));
        }
        return out;
    };

    struct Case {
        const char* what;
        std::u16string text;
        std::vector<int32_t> marks;
        // Whether the marks should come straight from the index, which shows in that no record is
        // read.
        bool byIndex;
    };
    const auto run = [&] {
        const std::vector<int32_t> many = pick(1500);
        std::vector<int32_t> twice = many;
        twice.push_back(many.front());
        // Same text, different way: 1500 of 3000 marks are taken from the index, while for 100 the
        // records are read and sorted. A mark that occurs twice also goes the way of sorting.
        const Case cases[] = {
            {"every record", u"-Menge, Art", pick(r.GetRecordCount()), true},
            {"half of them", u"-Menge, Art", many, true},
            {"a few (sorted)", u"-Menge, Art", pick(100), false},
            {"no index with these fields", u"Menge, Art", many, false},
            {"a prefix of the index's fields", u"-Menge", many, false},
            {"a record marked twice", u"-Menge, Art", twice, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            int reads = 0;
            EXPECT_EQ(sorted(c.text, c.marks, reads), expected(c.marks, c.text[0] == u'-'));
            EXPECT_EQ(reads == 0, c.byIndex);
        }
    };
    run();
    // Keys changed and records moved by a delete after the build.
    for (int32_t recNo = 1; recNo <= 400; recNo += 3) {
        r.MemRelation::ReadRecord(recNo, record.data());
        r.SetIntegerField(record.data(), 1, 1000 - recNo, false);
        ASSERT_EQ(r.UpdateRecord(record.data(), nullptr, recNo, nullptr), 0);
    }
    // Deleting moves the last record into the gap, so its key has to carry the new number. An
    // index left with the old one would show up in the second round.
    ASSERT_EQ(r.DeleteRecord(nullptr, 17), 0);
    ASSERT_EQ(r.DeleteRecord(nullptr, 2000), 0);
    run();

    // A text index keeps the sort (the session's comparison decides there).
    int reads = 0;
    EXPECT_EQ(sorted(u"Name", pick(1500), reads).size(), 1500u);
    // One read for each mark, although an index with exactly this field exists.
    EXPECT_EQ(reads, 1500);

    // A mark that is no record fails as the sort's read fails; the list stays.
    TZadBookmarkList list;
    for (const int32_t recNo : pick(1500)) list.Add(recNo);
    // One past the last record, in slot 1500 behind 1500 valid marks. The last checks show that
    // the failed sort left it there and dropped nothing.
    list.Add(r.GetRecordCount() + 1);
    // The expected code is taken from the base class's own read, so the test does not fix a number
    // for it.
    const int16_t noRecord = r.MemRelation::ReadRecord(r.GetRecordCount() + 1, record.data());
    ASSERT_LT(noRecord, 0);
    EXPECT_EQ(r.SortBookmarks(u"-Menge, Art", list), noRecord);
    EXPECT_EQ(list.Count(), 1501);
    EXPECT_EQ(list.GetItem(1500), r.GetRecordCount() + 1);
}

// ---- Damaged input ---------------------------------------------------------------------------

// Random key lists and key bytes (with a sanitizer, every read stays inside
// its buffer), and the comparison stays an order: a key never sorts before
// itself, and of two keys at most one sorts before the other.
TEST_F(KeysTest, RandomListsAndKeyBytesStayInsideTheirBuffers) {
    // The helper supplies the number of rounds and the seed. The failure messages give the round,
    // which with the same seed leads back to the same input.
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(3000, 118);
    std::mt19937 rng(seed);
    const uint8_t types[] = {kColumnChar,
                             kColumnString,
                             kColumnSmallInt,
                             kColumnFloat,
                             kColumnByte,
                             kColumnDate,
                             kColumnTime,
                             kColumnTimeStamp,
                             kColumnLongInt,
                             kColumnWideString,
                             kColumnHugeInt,
                             kColumnGuid,
                             25,
                             kColumnEnum,
                             kColumnMemo};
    for (int round = 0; round < rounds; ++round) {
        TZadKeyFieldList list{};
        const int entries = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < entries; ++i) {
            const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
            // The relation has five columns, so 6 and 7 do not exist. A reference of 0 becomes 1,
            // and about one in sixteen is a wholly random word.
            uint16_t ref = static_cast<uint16_t>(rng() % 8);
            if (rng() % 4 == 0) ref |= 0x8000;
            if (rng() % 16 == 0) ref = static_cast<uint16_t>(rng());
            TzfMemory::WriteWord(list.data(), at, ref == 0 ? 1 : ref);
            // Up to 299, with no regard to the type, so many lengths are too short or too long for
            // their values.
            TzfMemory::WriteWord(list.data(), at + 2, static_cast<uint16_t>(rng() % 300));
            list[at + 4] = types[rng() % std::size(types)];
        }
        // In about one round of ten the first entry becomes an expression, with a text that means
        // nothing.
        if (rng() % 10 == 0) {
            TzfMemory::WriteWord(list.data(), 0, kExpressionKeyColumn);
            TzfMemory::WriteShortString(list.data(), kExpressionTextOffset, 255,
                                        std::string(rng() % 40, 'x'));
        }
        // Keys as an index file would hand them over: the size its header
        // claims, which need not be the list's.
        const int32_t listSize = KeyBufferSize(list, 255);
        // At least 4 bytes, enough for the record number. The other sizes run up to 67 and can end
        // in the middle of a field.
        const int32_t keySize = rng() % 3 == 0 ? 4 + static_cast<int32_t>(rng() % 64) : listSize;
        std::vector<uint8_t> a(static_cast<size_t>(keySize));
        std::vector<uint8_t> b(static_cast<size_t>(keySize));
        for (auto& x : a) x = static_cast<uint8_t>(rng());
        // x is still the zero from the vector when it is read here, so about a third of the bytes
        // stay zero and the rest are random.
        for (auto& x : b) x = static_cast<uint8_t>(rng() % 3 == 0 ? x : rng());
        uint8_t flag = 1;
        const bool before = R().CompareKeys(a.data(), b.data(), flag, list, keySize);
        const bool after = R().CompareKeys(b.data(), a.data(), flag, list, keySize);
        // Both false is allowed, as equal keys do not sort before each other. Only both true would
        // break the order.
        ASSERT_FALSE(before && after) << "round " << round;
        ASSERT_FALSE(R().CompareKeys(a.data(), a.data(), flag, list, keySize)) << "round " << round;
        // The overload without a size takes the list's own size for granted, so it may be called
        // only when the buffers are that long.
        if (keySize == listSize) {
            ASSERT_EQ(R().CompareKeys(b.data(), a.data(), flag, list), after) << "round " << round;
            ASSERT_FALSE(R().CompareKeys(b.data(), b.data(), flag, list)) << "round " << round;
            // The result does not matter for random bytes; the call is made so that its reads can
            // be watched. The same holds for building a key from a random record.
            R().KeyFieldsEqual(a.data(), b.data(), list);
            std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
            for (auto& x : record) x = static_cast<uint8_t>(rng());
            R().BuildKey(record.data(), list, a.data(), 1);
        }
    }
}

TEST_F(KeysTest, RandomHeaderEntriesNeverLeadOutsideTheKeys) {
    std::vector<uint8_t> record(static_cast<size_t>(R().GetRecordSize()));
    // Names repeat after 11 records and values after 3, which gives the tree some equal leading
    // fields.
    for (int i = 0; i < 40; ++i) Append(std::to_string(i * 37 % 11).c_str(), i % 3, i);
    const int16_t n = R().CreateIndex(
        "Fuzz", Fields({Of(R(), name_), Of(R(), value_), Of(R(), count_)}), {}, 0, false);
    ASSERT_GE(n, 0);
    const std::filesystem::path path = std::filesystem::path(R().IndexFolder()) / "Mem!Fuzz.ind";
    R().GetIndexFile(n)->Close();
    // The good file is kept in memory and written back at the end of each round, so the damage
    // does not add up.
    std::vector<char> original(static_cast<size_t>(std::filesystem::file_size(path)));
    std::ifstream(path, std::ios::binary)
        .read(original.data(), static_cast<std::streamsize>(original.size()));
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(200, 1180);
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<char> bytes = original;
        // The header's entries and key buffer size (user header 30: 9 ..),
        // a few bytes at a time.
        const int changes = 1 + static_cast<int>(rng() % 4);
        // Touches the file offsets 37 to 56. Offset 41, the length of the first entry, is among
        // them.
        for (int k = 0; k < changes; ++k) bytes[30 + 7 + rng() % 20] = static_cast<char>(rng());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing and opening again makes the header be read anew. The index has to come back to
        // the same slot, as n is used throughout.
        R().CloseIndex(n);
        ASSERT_EQ(R().OpenIndex("Fuzz"), n);
        const int16_t loaded = R().LoadIndex(n);
        uint8_t key[512];
        int steps = 0;
        // Tried even when the load failed, where it should end at once. The limit of 100 steps,
        // against 40 keys, stops a walk that damaged entries could make endless.
        for (int16_t r = R().FirstKey(n, key); r == 0 && steps < 100; r = R().NextKey(n, key)) {
            ++steps;
        }
        // The key size is asked for only after a good load, and the buffer is sized by what the
        // damaged header led to.
        if (loaded == 0) {
            std::vector<uint8_t> probe(static_cast<size_t>(R().KeyBufferSizeOf(n)));
            R().KeyFromText(n, u"3,1,2", probe.data(), u',', 0x7FFFFFFF);
        }
        // Closed before the good contents are written back to the same path.
        R().GetIndexFile(n)->Close();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(original.data(), static_cast<std::streamsize>(original.size()));
    }
    // Failed loads and broken-off walks are included here, so error paths have to give back their
    // locks as well.
    EXPECT_EQ(R().GetReadLockCount(), 0);
}

}  // namespace
}  // namespace zad
