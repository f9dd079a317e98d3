#pragma once
// A stream over one memo, blob or wide-memo field of one record buffer of
// a dataset component, working on the dataset's blob cache.
//
// Read mode starts at the content: for a Blob column after its header word
// (and, for an external file, after the file name), for memos at 0.
// Positions (Seek's result, Size) count from there. Write modes empty the
// cached content first; the first write at 0 to a Blob column puts the
// header word before the bytes (0 for a new plain blob). Every write ends the
// content after its bytes. Freeing a stream that wrote (or was opened for
// writing) marks the field and its cache slot changed, so the next post
// stores the content.
//
// Invariant: the stream reads and writes only inside the cached bytes; a
// position below 0 moves nothing, a read at or past the end gives 0. A
// stream whose buffer goes (the buffer is freed, the dataset closes) reads
// and writes nothing from then on.

#include <cstdint>

#include "engine/access/zad_types.h"
#include "platform/db/db_types.h"
#include "platform/rtl/stream.h"

namespace db {
class TField;
}

namespace dac {

class TZadDataSet;

class TZadBlobStream : public rtl::TStream {
public:
    // The field's dataset must be a TZadDataSet. Write modes raise "Feld '%s'
    // kann nicht verändert werden" for a read-only field and "Datenmenge
    // weder im Editier- noch im Einfügemodus" outside edit and insert.
    TZadBlobStream(db::TField* field, db::TBlobStreamMode mode);
    ~TZadBlobStream() override;

    int64_t GetSize() override;
    void SetSize(int64_t) override {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;

    // The whole content as UTF-16 (little-endian code units); an odd last
    // byte becomes a character of its own.
    WideString ReadWideText();

private:
    friend class TZadDataSet;
    // The cached bytes; empty when the stream is not opened.
    const std::vector<uint8_t>& Bytes();
    uint8_t* Buffer() const { return record_; }
    void Detach();

    TZadDataSet* dataSet_ = nullptr;
    db::TField* field_;
    uint8_t* record_ = nullptr;
    bool opened_ = false;
    int64_t position_ = 0;
    int64_t dataStart_ = 0;
    uint8_t blobKind_ = 0;
    uint8_t plain_ = 0;
    bool modified_ = false;
    TZadDataType type_ = dtUnknown;
};

}  // namespace dac
