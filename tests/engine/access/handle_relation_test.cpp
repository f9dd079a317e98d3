// Relation calls: names, definitions, indexes and links.

#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/data_file.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/access/handle_fixture.h"

namespace handletest {
namespace {

// Adds the relation handles of the three tables most tests here use. OpenTable hands back the
// handle of a table that is already open, so these are shared with the fixture and are released
// with its session, not by the tests.
class RelationTest : public HandleTest {
protected:
    RelationTest() {
        MakeTables();
        kunde = OpenTable(u"Kunde");
        auftrag = OpenTable(u"Auftrag");
        gruppe = OpenTable(u"Gruppe");
    }
    // Reaches the engine's table behind a handle. The low byte is the relation's number within its
    // session: handle 259 is 256 + 3 and gives 3. The cast to a reference throws when the relation
    // is not a stored table.
    TZadTable& Table(int16_t relation) {
        return dynamic_cast<TZadTable&>(
            *GetLocalSession(session)->GetRelation(static_cast<uint16_t>(relation & 0xFF)));
    }
    // The return code of the call tells the kind of index, which the cases below expect as 0 for
    // an ordinary one, 1 for unique and 2 for the primary key; it is handed out only when kind is
    // given.
    std::string Description(int16_t relation, const char* index, uint8_t names, uint8_t lengths,
                            int16_t* kind = nullptr) {
        char text[256] = {};
        const int16_t result = ZadGetIndexDescription(relation, index, text, 255, names, lengths);
        if (kind != nullptr) *kind = result;
        return text;
    }

    int16_t kunde = 0, auftrag = 0, gruppe = 0;
};

TEST_F(RelationTest, NamesAndTableInformation) {
    char text[300] = {};
    ASSERT_EQ(ZadGetRelationName(kunde, text, 299, 0), 0);
    EXPECT_STREQ(text, "Kunde");
    // The last argument chooses the form: 0 gives the table's name, 1 a text that contains the
    // file name.
    ASSERT_EQ(ZadGetRelationName(kunde, text, 299, 1), 0);
    EXPECT_NE(std::string(text).find("Kunde.dat"), std::string::npos) << text;
    EXPECT_EQ(ZadGetRelationRecordCount(kunde), 3);

    uint8_t info[kTableInfoSize];
    // Filling the record with 0xEE makes a byte the call leaves alone differ from zero, so the
    // zero checks below prove that it was written.
    std::memset(info, 0xEE, sizeof info);
    ASSERT_EQ(ZadGetTableInfo(kunde, info), 0);
    EXPECT_EQ(reinterpret_cast<const char*>(info), Table(kunde).FileName());
    EXPECT_EQ(TzfMemory::ReadWord(info, kTableInfoLevelOffset), 5);
    EXPECT_EQ(TzfMemory::ReadInteger(info, kTableInfoCapacityOffset),
              Table(kunde).DataFile()->Capacity());
    EXPECT_EQ(info[263], 0);

    // A result is no stored table.
    const auto [statement, result] = Query(u"SELECT Name, Umsatz * 2 FROM Kunde");
    // The cursor of a result has a relation handle too, but calls that need a stored table refuse
    // it with the code for a bad handle.
    const int16_t resultRelation = ZadGetCursorRelation(result);
    EXPECT_EQ(ZadGetTableInfo(resultRelation, info), kZadBadRelationHandle);
    EXPECT_EQ(ZadGetFulltextIndexCount(resultRelation), kZadBadRelationHandle);
    ZadFreeCursor(result);
    ZadFreeStatement(statement);
}

// Reads the fixed-layout records of the three kinds of definition. Checks are counted from 0,
// foreign keys and full-text indexes from 1.
TEST_F(RelationTest, CheckForeignKeyAndFulltextRecords) {
    uint8_t check[kCheckRecordSize];
    std::memset(check, 0xEE, sizeof check);
    ASSERT_EQ(ZadGetCheckDef(kunde, 0, check), 0);
    EXPECT_EQ(TzfMemory::ReadWord(check, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(check + kCheckNameOffset), "klein");
    EXPECT_EQ(check[43], 0);
    std::u16string condition;
    // The condition is stored as 16-bit units and ends at a zero word, so the position moves on by
    // two bytes. Only the number is looked for, which leaves the spelling of the rest open.
    for (size_t at = kCheckConditionOffset; TzfMemory::ReadWord(check, at) != 0; at += 2) {
        condition.push_back(static_cast<char16_t>(TzfMemory::ReadWord(check, at)));
    }
    EXPECT_NE(condition.find(u"1000"), std::u16string::npos);

    ASSERT_EQ(ZadGetForeignKeyCount(auftrag), 1);
    uint8_t key[kForeignKeyRecordSize];
    std::memset(key, 0xEE, sizeof key);
    ASSERT_EQ(ZadGetForeignKeyDef(auftrag, 1, key), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(key), "zumKunden");
    EXPECT_STREQ(reinterpret_cast<const char*>(key + kForeignKeyParentOffset), "Kunde");
    EXPECT_STREQ(reinterpret_cast<const char*>(key + kForeignKeyParentColumnsOffset), "Umsatz");
    EXPECT_STREQ(reinterpret_cast<const char*>(key + kForeignKeyChildColumnsOffset), "KWert");
    // The foreign key was declared without an update or delete action, and both read as 0; the
    // update action stands in the record twice.
    EXPECT_EQ(TzfMemory::ReadWord(key, kForeignKeyUpdateOffset), 0);
    EXPECT_EQ(TzfMemory::ReadWord(key, kForeignKeyUpdateCopyOffset), 0);
    EXPECT_EQ(TzfMemory::ReadWord(key, kForeignKeyDeleteOffset), 0);
    // A foreign key is counted at the table that declares it, so Kunde, which is only referred to,
    // has none.
    EXPECT_EQ(ZadGetForeignKeyCount(kunde), 0);

    ASSERT_EQ(ZadGetFulltextIndexCount(kunde), 1);
    uint8_t fulltext[kFulltextRecordSize];
    std::memset(fulltext, 0xEE, sizeof fulltext);
    ASSERT_EQ(ZadGetFulltextIndexDef(kunde, 1, fulltext), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(fulltext), "KText");
    EXPECT_STREQ(reinterpret_cast<const char*>(fulltext + kFulltextColumnsOffset), "Notiz");
    EXPECT_STREQ(reinterpret_cast<const char*>(fulltext + kFulltextDictionaryOffset), "Woerter");
    EXPECT_EQ(fulltext[kFulltextRecordSize - 1], 0);
    EXPECT_EQ(ZadGetFulltextIndexCount(auftrag), 0);
}

TEST_F(RelationTest, IndexNamesAndDescriptions) {
    TZadTable& table = Table(kunde);
    // Teil mixes a column that has a sign and a key length with a plain one, and Ausdruck is an
    // expression, so each form of description has an index to show it.
    ASSERT_GE(table.CreateIndex("Teil", u"-${Name}:5, ${Umsatz}", {}), 0) << Message();
    ASSERT_GE(table.CreateIndex("Ausdruck", u"(@Name)", {}), 0) << Message();
    char names[512] = {};
    ASSERT_EQ(ZadGetIndexNames(kunde, names, 511), 0);
    // A comma at both ends lets each name be searched with its separators, so Teil would not be
    // found inside a longer name such as Teilung.
    const std::string list = std::string(",") + names + ",";
    for (const char* index : {",KName,", ",Teil,", ",Ausdruck,"}) {
        EXPECT_NE(list.find(index), std::string::npos) << names;
    }
    EXPECT_LT(list.find(",KName,"), list.find(",Teil,"));

    // Switch 2 writes every key length; a whole column's counts its null
    // byte (the engine's own key length, which reads back as the same key).
    const struct {
        const char* Index;
        // With 1 a column is written as Name, with 0 as ${Name}.
        uint8_t Names;
        // 0 leaves key lengths out and 1 writes those that were given, such as the 5 of Teil. An
        // expression has its length written with 1 already.
        uint8_t Lengths;
        // A text that ends in a colon is only the beginning of what is expected, as the length
        // behind it is the engine's own.
        const char* Text;
    } cases[] = {
        {"KName", 1, 0, "Name"},
        {"KName", 0, 0, "${Name}"},
        {"KName", 1, 1, "Name"},
        {"KName", 1, 2, "Name:"},
        {"Teil", 1, 0, "-Name, Umsatz"},
        {"Teil", 1, 1, "-Name:5, Umsatz"},
        {"Teil", 0, 2, "-${Name}:5, ${Umsatz}:"},
        {"Ausdruck", 1, 0, "(@Name)"},
        {"Ausdruck", 0, 1, "(@Name):"},
    };
    for (const auto& c : cases) {
        int16_t kind = -1;
        const std::string text = Description(kunde, c.Index, c.Names, c.Lengths, &kind);
        const std::string expected = c.Text;
        // For "Name:" the description must begin with these characters and go on after them, so a
        // missing length fails while its value stays open.
        if (expected.back() == ':') {
            EXPECT_EQ(text.rfind(expected, 0), 0u) << c.Index << " " << text;
            EXPECT_GT(text.size(), expected.size());
        } else {
            EXPECT_EQ(text, expected) << c.Index << " " << int{c.Names} << int{c.Lengths};
        }
        EXPECT_EQ(kind, 0);
    }
    ASSERT_EQ(Sql(u"CREATE TABLE Eltern LEVEL 5 (Nr INTEGER, Kennung INTEGER, PRIMARY KEY (Nr), "
                  u"UNIQUE (Kennung))"),
              0)
        << Message();
    const int16_t eltern = OpenTable(u"Eltern");
    int16_t kind = -1;
    EXPECT_EQ(Description(eltern, "sys_Primary", 1, 0, &kind), "Nr");
    EXPECT_EQ(kind, 2);
    // The last argument makes the index unique, which turns the kind into 1.
    ASSERT_GE(Table(eltern).CreateIndex("Eindeutig", u"${Kennung}", {}, 0, true), 0);
    EXPECT_EQ(Description(eltern, "Eindeutig", 1, 0, &kind), "Kennung");
    EXPECT_EQ(kind, 1);
}

// A Relation column and a Link column both name their target table. A plain column succeeds with
// an empty text, and only an unknown column is an error.
TEST_F(RelationTest, LinkedTablesAndRelationColumns) {
    char text[64] = {};
    ASSERT_EQ(ZadGetLinkedTableName(kunde, "Gruppen", text, 63), 0);
    EXPECT_STREQ(text, "Gruppe");
    ASSERT_EQ(ZadGetLinkedTableName(auftrag, "Kunde", text, 63), 0);
    EXPECT_STREQ(text, "Kunde");
    ASSERT_EQ(ZadGetLinkedTableName(auftrag, "Betrag", text, 63), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ZadGetLinkedTableName(auftrag, "Fehlt", text, 63), kZadUnknownColumn);

    ASSERT_EQ(ZadGetRelationColumnsTo(kunde, gruppe, text, 63), 0);
    EXPECT_STREQ(text, "Gruppen");
    // Auftrag links to Kunde, but Kunde has no Relation column to Auftrag, so the list is empty
    // and the call still succeeds.
    ASSERT_EQ(ZadGetRelationColumnsTo(kunde, auftrag, text, 63), 0);
    EXPECT_STREQ(text, "");
}

// Woerter is made the primary because it has no part in the links asked for, so a primary left
// changed by the search would be noticed.
TEST_F(RelationTest, RelationLinkPutsThePrimaryBack) {
    TZadAdlModel& model = GetLocalSession(session)->LinkModel();
    const int16_t woerter = OpenTable(u"Woerter");
    model.SetPrimary(static_cast<uint16_t>(woerter & 0xFF));
    char detail[64] = {};
    char master[64] = {};
    // Directly: the Link column and the master's RecordId.
    EXPECT_EQ(ZadGetRelationLink(auftrag, kunde, detail, master, 63, 63), 2) << Message();
    // A direct link answers 2 and a link through a relation table answers 1.
    EXPECT_STREQ(detail, "Kunde");
    EXPECT_STREQ(master, "Nr");
    EXPECT_EQ(model.GetPrimary(), woerter & 0xFF);
    // Through the relation table of Kunde's Relation column, both ways.
    EXPECT_EQ(ZadGetRelationLink(gruppe, kunde, detail, master, 63, 63), 1) << Message();
    // Gruppen is a column of Kunde, yet its name comes back on the side of Gruppe: as the detail
    // when Gruppe is the detail, and as the master in the reversed call below.
    EXPECT_STREQ(detail, "Gruppen");
    EXPECT_STREQ(master, "");
    EXPECT_EQ(ZadGetRelationLink(kunde, gruppe, detail, master, 63, 63), 1) << Message();
    EXPECT_STREQ(detail, "");
    EXPECT_STREQ(master, "Gruppen");
    // Not linked.
    EXPECT_LE(ZadGetRelationLink(woerter, kunde, detail, master, 63, 63), 0);
    // A text that does not fit.
    EXPECT_EQ(ZadGetRelationLink(auftrag, kunde, detail, master, 2, 63), kZadBufferTooSmall);
    // The call before this failed, since Kunde has five characters and the limit was 2. The
    // primary has to be put back on that way out as well.
    EXPECT_EQ(model.GetPrimary(), woerter & 0xFF);
}

}  // namespace
}  // namespace handletest
