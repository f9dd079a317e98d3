// Blob, memo and wide-memo contents through the dataset's blob streams:
// large contents written and read back by any chunks and seeks, external
// files, and the edges of the stored bytes.

#include <sys/stat.h>

#include <fstream>
#include <random>

#include "engine/access/zad_blob_stream.h"
#include "engine/access/zad_fields.h"
#include "engine/access/zad_table.h"
#include "platform/db/application_exception.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;
using rtl::TSeekOrigin;

class BlobStreamTest : public ComponentTest {
protected:
    BlobStreamTest() {
        Sql({u"CREATE TABLE Inhalte LEVEL 5 (Nr INTEGER, Bild LONGVARBINARY, Notiz LONGVARCHAR, "
             u"Text LONGVARWCHAR)",
             u"INSERT INTO Inhalte (Nr) VALUES (1)"});
        database = Connect();
        table = OpenTable("Datenbank");
    }
    std::unique_ptr<TZadTable> OpenTable(const AnsiString& database) {
        auto t = std::make_unique<TZadTable>(nullptr);
        t->SetName("Inhalte");
        t->SetDatabaseName(database);
        t->SetTableName("Inhalte");
        t->Open();
        return t;
    }
    // The field's stored content, written by the engine as it is given
    // (a blob's first word included).
    void StoreRaw(const char* field, const std::vector<uint8_t>& bytes) {
        table->Edit();
        ASSERT_EQ(zad::ZadWriteBlob(table->CursorHandle(),
                                    static_cast<int16_t>(table->FieldByName(field)->FieldNo()), bytes.data(),
                                    static_cast<int32_t>(bytes.size())),
                  0);
        table->Post();
    }
    std::vector<uint8_t> ReadAll(const char* field) {
        auto stream = table->CreateBlobStream(table->FieldByName(field), bmRead);
        std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
        if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }
    std::unique_ptr<TZadDatabase> database;
    std::unique_ptr<TZadTable> table;
};

// A blob naming an external file: odd first word, name length, name.
std::vector<uint8_t> ExternalBlob(std::string_view name, int lengthExtra = 0) {
    std::vector<uint8_t> bytes = {1, 0, static_cast<uint8_t>(name.size() + lengthExtra), 0};
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

TEST_F(BlobStreamTest, TenMegabytesComeBackByAnyChunksAndSeeks) {
    constexpr size_t kSize = 10 * 1024 * 1024;
    std::mt19937 random(20240229);
    // Any bytes for the blob and the wide memo; text (no control
    // characters) for the memo, whose file keeps text.
    std::vector<uint8_t> bytes(kSize);
    std::vector<uint8_t> text(kSize);
    for (size_t i = 0; i < kSize; ++i) {
        bytes[i] = static_cast<uint8_t>(random());
        text[i] = static_cast<uint8_t>(' ' + random() % 224);
    }
    const std::pair<const char*, const std::vector<uint8_t>*> fields[] = {
        {"Bild", &bytes}, {"Notiz", &text}, {"Text", &bytes}};
    table->Edit();
    for (const auto& [name, content] : fields) {
        auto stream = table->CreateBlobStream(table->FieldByName(name), bmWrite);
        for (size_t at = 0; at < kSize; at += 1 << 20) {
            stream->WriteBuffer(content->data() + at, 1 << 20);
        }
    }
    table->Post();
    table.reset();
    database.reset();
    database = Connect("Wieder");
    table = OpenTable("Wieder");

    // Chunks of 1 byte to 64 KiB, spread evenly over their powers of two.
    std::uniform_int_distribution<int> powers(0, 16);
    const auto chunk = [&] {
        const int power = powers(random);
        return std::uniform_int_distribution<int>(1 << power >> 1 | 1, 1 << power)(random);
    };
    std::vector<uint8_t> buffer(65536);
    for (const auto& [name, expected] : fields) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>& content = *expected;
        auto stream = table->CreateBlobStream(table->FieldByName(name), bmRead);
        ASSERT_EQ(stream->GetSize(), static_cast<int64_t>(kSize));
        int64_t at = 0;
        while (at < static_cast<int64_t>(kSize)) {
            const int32_t read = stream->Read(buffer.data(), chunk());
            ASSERT_GT(read, 0);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + read, content.begin() + at)) << at;
            at += read;
        }
        EXPECT_EQ(stream->Read(buffer.data(), 10), 0);
        std::uniform_int_distribution<int64_t> places(0, static_cast<int64_t>(kSize) - 1);
        for (int i = 0; i < 300; ++i) {
            const int64_t place = places(random);
            switch (i % 3) {
                case 0: ASSERT_EQ(stream->Seek(place, TSeekOrigin::soBeginning), place); break;
                case 1:
                    ASSERT_EQ(stream->Seek(place - stream->GetPosition(), TSeekOrigin::soCurrent), place);
                    break;
                default:
                    ASSERT_EQ(stream->Seek(place - static_cast<int64_t>(kSize), TSeekOrigin::soEnd), place);
            }
            const int32_t read = stream->Read(buffer.data(), chunk());
            ASSERT_EQ(read, std::min<int64_t>(read, static_cast<int64_t>(kSize) - place));
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + read, content.begin() + place)) << place;
        }
    }
}

TEST_F(BlobStreamTest, ContentsThatCannotOrNeedNotBeStored) {
    // A wide memo of an odd number of bytes stays in the dataset.
    table->Edit();
    table->CreateBlobStream(table->FieldByName("Text"), bmWrite)->WriteBuffer("abc", 3);
    // Its text reads the last byte as a character of its own.
    EXPECT_EQ(table->FieldByName("Text")->AsWideString(), std::u16string({char16_t(0x6261), u'c'}));
    EXPECT_EQ(MessageOf([&] { table->Post(); }),
              "Wide memo \"Text\" is invalid, must have even number of bytes.");
    table->Cancel();
    EXPECT_TRUE(table->FieldByName("Text")->IsNull());

    // A write stream freed without a write stores an empty content.
    table->Edit();
    table->FieldByName("Bild")->SetAsString("Bild");
    table->FieldByName("Text")->SetAsString(AnsiString("Grüße"_ansi));
    table->Post();
    EXPECT_EQ(table->FieldByName("Bild")->AsString(), "Bild");
    EXPECT_EQ(table->FieldByName("Text")->AsString(), "Grüße"_ansi);
    EXPECT_EQ(table->FieldByName("Text")->AsVariant().AsWideString(), u"Grüße");
    table->Edit();
    table->CreateBlobStream(table->FieldByName("Bild"), bmWrite);
    EXPECT_TRUE(dynamic_cast<TBlobField*>(table->FieldByName("Bild"))->Modified);
    table->Post();
    table->Refresh();
    EXPECT_EQ(table->FieldByName("Bild")->AsString(), "");
    EXPECT_TRUE(table->FieldByName("Bild")->IsNull());
    EXPECT_EQ(table->FieldByName("Text")->AsString(), "Grüße"_ansi);
}

TEST_F(BlobStreamTest, ExternalFilesAndDamagedHeaders) {
    std::ofstream(dir.File("extern.bin"), std::ios::binary) << "Inhalt der Datei";
    std::filesystem::create_directory(dir.path() / "unter");
    std::ofstream(dir.File("unter/innen.bin"), std::ios::binary) << "innen";
    ASSERT_EQ(::mkfifo(dir.File("rohr").c_str(), 0600), 0);
    const std::string up = "..\\" + dir.path().filename().string() + "\\extern.bin";
    struct Case {
        std::vector<uint8_t> stored;
        std::string content;
    };
    const Case cases[] = {
        {ExternalBlob("extern.bin"), "Inhalt der Datei"},
        {ExternalBlob(".\\extern.bin"), "Inhalt der Datei"},
        {ExternalBlob("unter\\innen.bin"), "innen"},
        {ExternalBlob(up), "Inhalt der Datei"},
        {ExternalBlob("fehlt.bin"), ""},
        // A pipe or a folder is no file to read.
        {ExternalBlob("rohr"), ""},
        {ExternalBlob("unter"), ""},
        // A name longer than the bytes stored names nothing.
        {ExternalBlob("extern.bin", 1), ""},
        {{1, 0, 200}, ""},
        // A plain blob, and a first word alone.
        {{2, 0, 'x', 'y'}, "xy"},
        {{0, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.begin(), c.stored.end()));
        StoreRaw("Bild", c.stored);
        const std::vector<uint8_t> read = ReadAll("Bild");
        EXPECT_EQ(std::string(read.begin(), read.end()), c.content);
    }

    // Positions before the content move nothing; the end gives nothing.
    StoreRaw("Bild", ExternalBlob("extern.bin"));
    auto stream = table->CreateBlobStream(table->FieldByName("Bild"), bmRead);
    char buffer[8] = {};
    EXPECT_EQ(stream->Seek(-20, TSeekOrigin::soBeginning), -20);
    EXPECT_EQ(stream->Read(buffer, 8), 0);
    EXPECT_EQ(stream->Write("x", 1), 0);
    EXPECT_EQ(stream->Seek(0, TSeekOrigin::soEnd), 16);
    EXPECT_EQ(stream->Read(buffer, 8), 0);
    stream->Seek(-5, TSeekOrigin::soEnd);
    EXPECT_EQ(stream->Read(buffer, 8), 5);
    EXPECT_EQ(std::string(buffer, 5), "Datei");
}

TEST_F(BlobStreamTest, AHandlerFailingAsAStreamGoesReachesTheApplication) {
    std::vector<std::string> heard;
    SetApplicationExceptionHook([&heard](const std::exception& error) { heard.push_back(error.what()); });
    table->FieldByName("Notiz")->OnChange = [](TField*) { throw EDatabaseError("kaputt"); };
    table->Edit();
    {
        auto stream = table->CreateBlobStream(table->FieldByName("Notiz"), bmWrite);
        stream->WriteBuffer("neu", 3);
    }
    SetApplicationExceptionHook(nullptr);
    EXPECT_EQ(heard, std::vector<std::string>{"kaputt"});
    table->FieldByName("Notiz")->OnChange = nullptr;
    table->Post();
    EXPECT_EQ(table->FieldByName("Notiz")->AsString(), "neu");

    // A stream outliving its dataset's buffers reads and writes nothing.
    auto stream = table->CreateBlobStream(table->FieldByName("Notiz"), bmRead);
    table->Close();
    char buffer[4] = {};
    EXPECT_EQ(stream->Read(buffer, 4), 0);
    EXPECT_EQ(stream->GetSize(), 0);
}

}  // namespace
}  // namespace componenttest
