#pragma once
// The table above an index file, for tests: counts the accesses the index
// enters and leaves, can refuse them, records the failures it is told of, and
// orders key buffers as their key description says (field by field, a
// descending field reversed, then by record number).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/index_callbacks.h"
#include "engine/storage/index_file.h"

namespace testsupport {

class FakeIndexOwner final : public zad::IZadIndexAccess, public zad::IZadKeyCompare {
public:
    explicit FakeIndexOwner(const zad::TZadKeyFieldList& description);

    int16_t BeginAccess(bool write) override;
    void EndAccess(bool write) override;
    void ReportError(int16_t code, const rtl::AnsiString& text) override;
    // Signed integers for SmallInt, LongInt, Date, RecordId, Link and
    // HugeInt fields, unsigned bytes for every other type. When all fields
    // are equal the state byte is cleared and the record numbers decide.
    bool KeyLess(const uint8_t* a, const uint8_t* b, uint8_t& state) override;

    // What BeginAccess answers.
    int16_t beginResult = 0;
    int reads = 0;
    int writes = 0;
    // Accesses entered and not yet left.
    int open = 0;
    std::vector<std::pair<int16_t, std::string>> errors;

private:
    zad::TZadKeyFieldList description_;
};

}  // namespace testsupport
