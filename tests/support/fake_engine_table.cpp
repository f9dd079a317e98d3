/*
 * Serves the stored-table calls from the in-memory relation's index slots: an access name or user
 * index is resolved to a slot, and preparing or regenerating an index ends in FillIndex. Results
 * are negative on failure, and a failure ends the call at once with that code, leaving the steps
 * before it in place.
 */
#include "tests/support/fake_engine_table.h"

#include "engine/language/column_defs.h"
#include "engine/storage/collation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"

namespace testsupport {

namespace {

constexpr int16_t kMsgIndexNotFitting = 13;
constexpr uint16_t kMaskColumnWord = 0xFFFF;
constexpr uint8_t kRecordReferenceType = 25;

}  // namespace

int16_t FakeEngineTable::ParseAccessText(std::string_view text) {
    if (zad::CollateCompare(text, "Markierung") == 0) return -2;
    if (zad::CollateCompare(text, "Nummer") == 0) return -1;
    return IndexNumberOfFile(text);
}

int16_t FakeEngineTable::PrepareRelIndex(int16_t index, int32_t option) {
    if (index != 1 && index != 2) return -kMsgIndexNotFitting;
    const int16_t slot = ResolveIndexNumber(index);
    zad::TZadIndexFile* file = slot >= 0 ? GetIndexFile(slot) : nullptr;
    if (file == nullptr) return -kMsgIndexNotFitting;
    EnsureIndexLoaded(slot);
    // The new description starts zeroed and takes over the first entry, so old entries after it
    // drop out. For index 1 with option 1 it becomes the old first field, then column 2 (length 4,
    // type 25), then column 0xFFFF (length 2).
    zad::TZadKeyFieldList list{};
    std::copy_n(file->KeyFields().begin(), zad::kKeyFieldEntrySize, list.begin());
    const auto put = [&list](int n, uint16_t column, uint16_t length, uint8_t type) {
        const size_t at = static_cast<size_t>(n) * zad::kKeyFieldEntrySize;
        zad::TzfMemory::WriteWord(list.data(), at, column);
        zad::TzfMemory::WriteWord(list.data(), at + 2, length);
        list[at + 4] = type;
    };
    put(1, index == 1 ? 2 : 1, 4, kRecordReferenceType);
    if (option != 0) put(2, kMaskColumnWord, 2, zad::kColumnSmallInt);
    const bool changed = !zad::SameKeyFields(file->KeyFields(), zad::kMaxKeyFields - 1, list);
    if (changed) {
        if (file->IsOpen()) file->Close();
        if (const int16_t set = file->SetKeyFields(list); set < 0) return set;
    }
    const int16_t filled = FillIndex(slot, !changed, 0, {});
    return filled < 0 ? filled : int16_t{0};
}

int16_t FakeEngineTable::DeleteIndex(int16_t index) {
    zad::TZadIndexFile* file = index >= 0 ? GetIndexFile(index) : nullptr;
    // The name is taken before the removal, since the error needs it when the file object may be
    // gone.
    const AnsiString name = file != nullptr ? file->IndexName() : AnsiString();
    const int16_t result = DeleteResult != 0 ? DeleteResult : RemoveIndex(index);
    if (result < 0) SetError(static_cast<int16_t>(-result), name);
    return result;
}

int16_t FakeEngineTable::RegenerateIndexes() {
    if ((Flags & zad::kRelationRightStructure) == 0) return 0;
    for (int16_t slot = GetFirstIndexNumber(); slot <= GetIndexCount(); ++slot) {
        if (GetIndexFile(slot) == nullptr) continue;
        // Noted before the fill, so a slot whose fill fails is the last entry.
        Regenerated.push_back(slot);
        if (const int16_t filled = FillIndex(slot, true, 0, {}); filled < 0) return filled;
    }
    return 0;
}

}  // namespace testsupport
