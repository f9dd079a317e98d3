/*
 * Compares key buffers by walking the key description, and keeps the tallies that tests read. A
 * buffer starts with a 4-byte record number and the fields follow without gaps; KeyLess hands
 * field after field to CompareField until one differs, and falls back on the record number. The
 * access counters stand apart from the comparison.
 */
#include "tests/support/fake_index_owner.h"

#include <cstring>

#include "engine/storage/column_layout.h"
#include "engine/storage/zf_memory.h"

namespace testsupport {
namespace {

using zad::TzfMemory;

// -1, 0 or 1 for one field of the given type and length.
int CompareField(const uint8_t* a, const uint8_t* b, uint8_t type, int length) {
    int64_t x = 0;
    int64_t y = 0;
    switch (type) {
        case zad::kColumnSmallInt:
            // A field too short for its type leaves the switch and is compared as bytes. The
            // signed read matters: -1 sorts below 1, though its bytes 0xFFFF are larger.
            if (length < 2) break;
            x = static_cast<int16_t>(TzfMemory::ReadWord(a, 0));
            y = static_cast<int16_t>(TzfMemory::ReadWord(b, 0));
            return x < y ? -1 : x > y;
        case zad::kColumnLongInt:
        case zad::kColumnDate:
        case zad::kColumnRecordId:
        case zad::kColumnLink:
            if (length < 4) break;
            x = TzfMemory::ReadInteger(a, 0);
            y = TzfMemory::ReadInteger(b, 0);
            return x < y ? -1 : x > y;
        case zad::kColumnHugeInt:
            if (length < 8) break;
            x = TzfMemory::ReadInt64(a, 0);
            y = TzfMemory::ReadInt64(b, 0);
            return x < y ? -1 : x > y;
        default:
            break;
    }
    const int order = std::memcmp(a, b, static_cast<size_t>(length));
    return order < 0 ? -1 : order > 0;
}

}  // namespace

FakeIndexOwner::FakeIndexOwner(const zad::TZadKeyFieldList& description)
    : description_(description) {}

int16_t FakeIndexOwner::BeginAccess(bool write) {
    // A refused access is not counted, so it must not be followed by EndAccess.
    if (beginResult != 0) return beginResult;
    ++(write ? writes : reads);
    ++open;
    return 0;
}

void FakeIndexOwner::EndAccess(bool) {
    --open;
}

void FakeIndexOwner::ReportError(int16_t code, const rtl::AnsiString& text) {
    errors.emplace_back(code, text);
}

bool FakeIndexOwner::KeyLess(const uint8_t* a, const uint8_t* b, uint8_t& state) {
    size_t offset = 4;
    // An expression key is one field of fixed length, and its column word is a marker, so no
    // descending bit is read from it.
    const bool expression =
        TzfMemory::ReadWord(description_.data(), 0) == zad::kExpressionKeyColumn;
    for (int i = 0; i < zad::kMaxKeyFields; ++i) {
        const size_t entry = static_cast<size_t>(i) * zad::kKeyFieldEntrySize;
        const uint16_t column = TzfMemory::ReadWord(description_.data(), entry);
        if (column == 0) break;
        const int length = expression ? zad::kExpressionKeyLength
                                      : TzfMemory::ReadWord(description_.data(), entry + 2);
        int order = CompareField(a + offset, b + offset, description_[entry + 4], length);
        if (!expression && (column & zad::kKeyFieldDescending) != 0) order = -order;
        if (order != 0) return order < 0;
        // Fields of length 2 and 4 start at offsets 4 and 6.
        offset += static_cast<size_t>(length);
        if (expression) break;
    }
    state = 0;
    return TzfMemory::ReadInteger(a, 0) < TzfMemory::ReadInteger(b, 0);
}

}  // namespace testsupport
