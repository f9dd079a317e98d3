/*
 * Checks that the contents of memo, blob and wide memo columns survive the way through an accessor
 * into storage and back, whole or in transfer chunks. The parameterized tests put a record into
 * edit or insert state, set contents or fill a write transfer, and read them while pending or
 * after a post, partly through a second accessor with no edit of its own. The table tests instead
 * place contents in the rows before the table is opened, so they read what no accessor wrote. A
 * transfer is begun for one column, moved by offset and count, and ended before the next one. Read
 * offsets count from behind a blob's two signature bytes, write offsets from the signature itself.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/ansi_literal.h"
#include "tests/engine/sql/accessor_fixture.h"

namespace accessortest {
namespace {

using namespace rtl::literals;

// Contents written through the accessor, in memory or into an engine
// table's memo and blob files.
class ContentsTest : public AccessorTest, public ::testing::WithParamInterface<Backend> {
protected:
    // GoogleTest builds a new fixture for every test and parameter, so each test starts from three
    // freshly generated rows and may change them freely.
    ContentsTest() { OpenWith(GetParam(), Generated(3)); }
};

INSTANTIATE_TEST_SUITE_P(Relations, ContentsTest,
                         ::testing::Values(Backend::kMemory, Backend::kEngineTable), BackendName);

// The first two bytes are the blob's signature. Read as a little-endian number, 0x42 0x4D gives
// the kind 0x4D42 that the tests expect.
const std::string kBlob = std::string("\x42\x4D", 2) + "Bild mit \0 Nullbyte";

TEST_P(ContentsTest, MemoBlobAndWideMemoTravelToTheTableAndBack) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(2), 0);
    ASSERT_EQ(a->ModifyRecord(), 0);
    ASSERT_EQ(a->SetMemoString(kNotiz, "Zeile 1\r\nZeile 2"), 0);
    ASSERT_EQ(a->SetBlobString(kBild, kBlob), 0);
    ASSERT_EQ(a->SetWideMemoString(kText, u"Straße €"), 0);
    // While editing, sizes and the kind come from what is pending.
    EXPECT_TRUE(a->IsPendingColumn(kBild));
    // The size of a blob includes its two signature bytes, unlike the length BeginReadTransfer
    // returns.
    EXPECT_EQ(a->GetBlobSize(kBild), static_cast<int32_t>(kBlob.size()));
    EXPECT_EQ(a->GetBlobKind(kBild), 0x4D42);
    // Sizes are in bytes, not characters: the text has 8 UTF-16 units, so 16 bytes.
    EXPECT_EQ(a->GetBlobSize(kText), 16);
    ASSERT_EQ(a->PostRecord(), 0);
    EXPECT_FALSE(a->IsPendingColumn(kBild));

    // A second accessor holds none of the first one's pending contents, so what it returns must
    // come from the posted record.
    auto b = MakeAccessor("Reader");
    ASSERT_EQ(b->GotoRecord(2), 0);
    AnsiString memo, blob, ansi;
    WideString wide;
    EXPECT_EQ(b->GetMemoString(kNotiz, memo, -1), 0);
    EXPECT_EQ(memo, "Zeile 1\r\nZeile 2");
    EXPECT_EQ(b->GetBlobString(kBild, blob, -1), 0);
    EXPECT_EQ(blob, kBlob);
    EXPECT_EQ(b->GetWideMemoString(kText, wide), 0);
    EXPECT_EQ(wide, u"Straße €");
    // From the table: size and kind.
    EXPECT_EQ(b->GetBlobSize(kBild), static_cast<int32_t>(kBlob.size()));
    EXPECT_EQ(b->GetBlobKind(kBild), 0x4D42);
    // A memo has no signature, so its kind is 0 rather than an error.
    EXPECT_EQ(b->GetBlobKind(kNotiz), 0);
    // A blob's text starts with its signature, which the maximum counts; a
    // memo's maximum counts bytes.
    EXPECT_EQ(b->GetBlobString(kBild, blob, 5), 0);
    EXPECT_EQ(blob, kBlob.substr(0, 5));
    EXPECT_EQ(b->GetMemoString(kNotiz, memo, 5), 0);
    EXPECT_EQ(memo, "Zeile");
    // A wide memo as ANSI text, 1 when not empty.
    EXPECT_EQ(b->GetFieldAsString(kText, ansi), 1);
    EXPECT_EQ(ansi, "Straße €"_ansi);
    EXPECT_EQ(b->GetFieldAsString(kNotiz, ansi), 1);
    TZadVariant value;
    EXPECT_EQ(b->FetchFieldValue(2, kNotiz, value), 0);
    EXPECT_EQ(value.Str, u"Zeile 1\r\nZeile 2");
    // An empty memo reads as 0 and nothing.
    ASSERT_EQ(b->GotoRecord(1), 0);
    EXPECT_EQ(b->GetFieldAsString(kNotiz, ansi), 0);
    EXPECT_EQ(b->GetBlobSize(kBild), 0);
}

TEST_P(ContentsTest, ColumnsWithoutContentsAreRefused) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(1), 0);
    // The refusals differ by call: setting or transferring contents on an ordinary column gives
    // -168, asking for its size or kind gives -144, and a column number the table does not have
    // gives -14.
    EXPECT_EQ(a->SetMemoString(kName, "x"), -168);
    EXPECT_EQ(services.LastErrorCode, -168);
    EXPECT_EQ(a->GetBlobSize(kName), -144);
    EXPECT_EQ(services.GetErrorMessage(), u"Unbekannter Feldtyp string");
    EXPECT_EQ(a->GetBlobKind(kPreis), -144);
    uint16_t signature = 0;
    EXPECT_EQ(a->BeginReadTransfer(kOrt, signature), -168);
    EXPECT_EQ(a->BeginWriteTransfer(kOrt, 4), -168);
    AnsiString text;
    EXPECT_EQ(a->GetMemoString(99, text, -1), -14);
}

TEST_P(ContentsTest, CancelDropsWhatIsPending) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(3), 0);
    ASSERT_EQ(a->ModifyRecord(), 0);
    ASSERT_EQ(a->SetMemoString(kNotiz, "alt"), 0);
    // Posting "alt" first gives the record a stored memo, so that after Cancel the test can tell a
    // return to the stored text from a memo that was merely emptied.
    ASSERT_EQ(a->PostRecord(), 0);
    ASSERT_EQ(a->ModifyRecord(), 0);
    ASSERT_EQ(a->SetMemoString(kNotiz, "neu"), 0);
    ASSERT_EQ(a->Cancel(), 0);
    AnsiString memo;
    EXPECT_EQ(a->GetMemoString(kNotiz, memo, -1), 0);
    EXPECT_EQ(memo, "alt");
}

TEST_P(ContentsTest, ABlobWrittenInChunksReadsBackInChunks) {
    std::string data = "\x07\x00";
    // The string made from the literal ends before its zero byte and is one byte long. Resizing to
    // 2 appends a zero, which completes the signature 07 00.
    data.resize(2);
    for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>('a' + i % 26));
    auto a = MakeAccessor();
    ASSERT_EQ(a->NewRecord(), 0);
    const auto size = static_cast<int32_t>(data.size());
    // The whole size, 702 bytes with the signature, is declared up front. The chunks then cover 0
    // to 299, 300 to 599 and the remaining 102 bytes.
    ASSERT_EQ(a->BeginWriteTransfer(kBild, size), 0);
    ASSERT_EQ(a->WriteTransferChunk(0, 300, data.data()), 0);
    ASSERT_EQ(a->WriteTransferChunk(300, 300, data.data() + 300), 0);
    ASSERT_EQ(a->WriteTransferChunk(600, size - 600, data.data() + 600), 0);
    a->ClearTransfer();
    ASSERT_EQ(a->PostRecord(), 0);

    auto b = MakeAccessor("Reader");
    ASSERT_EQ(b->GotoRecord(a->GetRecNo()), 0);
    uint16_t signature = 0;
    // The signature is handed over separately, so the length is 700 and read offset 0 is the
    // blob's third byte.
    ASSERT_EQ(b->BeginReadTransfer(kBild, signature), size - 2);
    EXPECT_EQ(signature, 7);
    std::string read;
    for (int32_t offset = 0; offset < size - 2; offset += 256) {
        char chunk[256];
        ASSERT_EQ(b->ReadTransferChunk(offset, 256, chunk), 0);
        // Each call fills all 256 bytes, with zeros behind the end, so only the valid part may be
        // appended: 256, 256 and then 188 bytes at offset 512.
        read.append(chunk, static_cast<size_t>(std::min(256, size - 2 - offset)));
    }
    b->EndTransfer();
    EXPECT_EQ(read, data.substr(2));
    EXPECT_FALSE(b->IsPendingColumn(kBild));
}

// Offsets and counts come from callers of the handle interface: whatever
// they are, nothing is read or written outside the contents.
TEST_P(ContentsTest, TransferChunksStayInsideTheContents) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(1), 0);
    ASSERT_EQ(a->ModifyRecord(), 0);
    const std::string memo(100, 'm');
    ASSERT_EQ(a->SetMemoString(kNotiz, memo), 0);
    ASSERT_EQ(a->SetBlobString(kBild, std::string("\x01\x02") + std::string(50, 'b')), 0);
    ASSERT_EQ(a->SetWideMemoString(kText, std::u16string(40, u'w')), 0);

    std::mt19937 random(23);
    // Offsets and counts reach far past the stored sizes of 100, 52 and 80 bytes, so many chunks
    // lie partly or wholly outside. The fixed seed makes a failure repeatable.
    std::uniform_int_distribution<int32_t> anywhere(-300, 300);
    for (int32_t column : {kNotiz, kBild, kText}) {
        uint16_t signature = 0;
        const int32_t length = a->BeginReadTransfer(column, signature);
        ASSERT_GT(length, 0);
        for (int i = 0; i < 300; ++i) {
            // The first round takes -2, the one negative offset with a meaning: on a blob it
            // addresses the signature, on both memo kinds it is outside.
            const int32_t offset = i == 0 ? -2 : anywhere(random);
            const int32_t count = std::abs(anywhere(random));
            // One byte more than requested, filled with 0xEE, serves as a guard: it must be
            // unchanged after the read. It also gives a count of 0 a valid destination.
            std::vector<uint8_t> out(static_cast<size_t>(count) + 1, 0xEE);
            ASSERT_EQ(a->ReadTransferChunk(offset, count, out.data()), 0);
            EXPECT_EQ(out.back(), 0xEE) << "past the destination";
            // What lies outside the contents reads as zeros.
            const int32_t start = column == kBild ? offset + 2 : offset & ~1;
            const int32_t stored = column == kBild ? length + 2 : length;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t at = start + k;
                const bool inside =
                    (offset >= 0 || (column == kBild && offset == -2)) && at >= 0 && at < stored;
                if (!inside) {
                    ASSERT_EQ(out[static_cast<size_t>(k)], 0) << offset << "+" << k;
                }
            }
        }
        a->EndTransfer();
    }

    // A write past the declared size fails and copies nothing.
    ASSERT_EQ(a->BeginWriteTransfer(kNotiz, 10), 0);
    const std::string source(64, 'x');
    // Bytes 8 to 10 would need a size of 11, one more than declared.
    EXPECT_EQ(a->WriteTransferChunk(8, 3, source.data()), -156);
    EXPECT_EQ(a->WriteTransferChunk(-2, 2, source.data()), -156);
    // Offset plus count exceeds the int32_t range here, so a bounds check that adds them in 32
    // bits could wrap to a negative sum and let the write pass.
    EXPECT_EQ(a->WriteTransferChunk(std::numeric_limits<int32_t>::max(), 2, source.data()), -156);
    EXPECT_EQ(a->WriteTransferChunk(2, -5, source.data()), -156);
    EXPECT_EQ(a->WriteTransferChunk(0, 10, source.data()), 0);
    a->ClearTransfer();
    // Without a running transfer nothing is written.
    EXPECT_EQ(a->WriteTransferChunk(0, 1, source.data()), -156);
    AnsiString text;
    // What the transfer wrote is now the pending memo, with exactly the 10 accepted bytes; the
    // refused chunks left no trace.
    EXPECT_EQ(a->GetMemoString(kNotiz, text, -1), 0);
    EXPECT_EQ(text, std::string(10, 'x'));
    // A wide memo's chunks start on whole characters.
    ASSERT_EQ(a->BeginWriteTransfer(kText, 6), 0);
    const char16_t units[] = {u'a', u'b', u'c'};
    EXPECT_EQ(a->WriteTransferChunk(0, 6, units), 0);
    // Offset 5 is rounded down to 4 before the range is checked, so two bytes end at 6 and fit.
    // They replace the third character and turn "abc" into "aba". The next call would end at 8 and
    // is refused.
    EXPECT_EQ(a->WriteTransferChunk(5, 2, units), 0);
    EXPECT_EQ(a->WriteTransferChunk(5, 4, units), -156);
    a->ClearTransfer();
    WideString wide;
    EXPECT_EQ(a->GetWideMemoString(kText, wide), 0);
    EXPECT_EQ(wide, u"aba");
    EXPECT_EQ(a->Cancel(), 0);
}

}  // namespace
}  // namespace accessortest

namespace accessortest {
namespace {

// Contents an engine table keeps in its memo and blob files, read through
// the accessor: whole, cut to a maximum, and in transfer chunks.
class TableContentsTest : public AccessorTest {
protected:
    TableContentsTest() {
        // Rows count from 0 and records from 1, so rows[1] is record 2. The rows must be complete
        // before OpenTable, which stores them.
        std::vector<Row> rows = Generated(3);
        rows[1].Notiz = "Zeile 1\r\nZeile 2";
        rows[1].Bild = kBlob;
        rows[1].Text = u"Straße €";
        // The explicit length keeps the zero byte of the signature. With the 700 letters the blob
        // has 702 bytes.
        rows[2].Bild = std::string("\x07\x00", 2);
        for (int i = 0; i < 700; ++i) rows[2].Bild.push_back(static_cast<char>('a' + i % 26));
        OpenTable(rows);
    }
};

TEST_F(TableContentsTest, StoredContentsReadWholeCutAndInChunks) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(2), 0);
    AnsiString memo, blob, ansi;
    WideString wide;
    EXPECT_EQ(a->GetMemoString(kNotiz, memo, -1), 0);
    EXPECT_EQ(memo, "Zeile 1\r\nZeile 2");
    EXPECT_EQ(a->GetBlobString(kBild, blob, -1), 0);
    EXPECT_EQ(blob, kBlob);
    EXPECT_EQ(a->GetWideMemoString(kText, wide), 0);
    EXPECT_EQ(wide, u"Straße €");
    EXPECT_EQ(a->GetBlobSize(kBild), static_cast<int32_t>(kBlob.size()));
    EXPECT_EQ(a->GetBlobKind(kBild), 0x4D42);
    EXPECT_EQ(a->GetBlobSize(kText), 16);
    EXPECT_EQ(a->GetBlobString(kBild, blob, 5), 0);
    EXPECT_EQ(blob, kBlob.substr(0, 5));
    EXPECT_EQ(a->GetMemoString(kNotiz, memo, 5), 0);
    EXPECT_EQ(memo, "Zeile");
    EXPECT_EQ(a->GetFieldAsString(kText, ansi), 1);
    EXPECT_EQ(ansi, "Straße €"_ansi);
    TZadVariant value;
    EXPECT_EQ(a->FetchFieldValue(2, kNotiz, value), 0);
    EXPECT_EQ(value.Str, u"Zeile 1\r\nZeile 2");
    EXPECT_EQ(a->GetBlobSize(kName), -144);
    EXPECT_EQ(a->SetMemoString(kName, "x"), -168);

    ASSERT_EQ(a->GotoRecord(1), 0);
    EXPECT_EQ(a->GetFieldAsString(kNotiz, ansi), 0);
    EXPECT_EQ(a->GetBlobSize(kBild), 0);

    // Record 3's blob in chunks, and chunks at random places that stay
    // inside it (the rest of the destination zeroed).
    const std::string& stored = Rows()[2].Bild;
    const auto size = static_cast<int32_t>(stored.size());
    ASSERT_EQ(a->GotoRecord(3), 0);
    uint16_t signature = 0;
    ASSERT_EQ(a->BeginReadTransfer(kBild, signature), size - 2);
    EXPECT_EQ(signature, 7);
    std::string read;
    for (int32_t offset = 0; offset < size - 2; offset += 256) {
        char chunk[256];
        ASSERT_EQ(a->ReadTransferChunk(offset, 256, chunk), 0);
        read.append(chunk, static_cast<size_t>(std::min(256, size - 2 - offset)));
    }
    EXPECT_EQ(read, stored.substr(2));
    // The transfer is still open after the sequential read, so chunks may be fetched again, in any
    // order. Offsets up to 800 also start behind the blob's end.
    std::mt19937 random(21);
    std::uniform_int_distribution<int32_t> anywhere(-800, 800);
    for (int i = 0; i < 200; ++i) {
        // -2 starts at the signature; other negative offsets read nothing.
        const int32_t offset = i == 0 ? -2 : anywhere(random);
        const int32_t count = std::abs(anywhere(random));
        std::vector<uint8_t> out(static_cast<size_t>(count) + 1, 0xEE);
        ASSERT_EQ(a->ReadTransferChunk(offset, count, out.data()), 0);
        EXPECT_EQ(out.back(), 0xEE);
        for (int32_t k = 0; k < count; ++k) {
            // Unlike the parameterized test, every byte is compared with the stored blob. At
            // offset 600 with count 200 the chunk starts at byte 602 of 702: the first 100 bytes
            // are stored ones, the other 100 zeros.
            const int32_t at = offset + 2 + k;
            const uint8_t expected = (offset >= 0 || offset == -2) && at < size
                                         ? static_cast<uint8_t>(stored[static_cast<size_t>(at)])
                                         : 0;
            ASSERT_EQ(out[static_cast<size_t>(k)], expected) << offset << "+" << k;
        }
    }
    a->EndTransfer();
    // Reading through a transfer must not mark the column as changed.
    EXPECT_FALSE(a->IsPendingColumn(kBild));
}

}  // namespace
}  // namespace accessortest
