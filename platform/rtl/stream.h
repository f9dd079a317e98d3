#pragma once
// The abstract byte stream the engine's stream formats are written on.
//
// A stream has a size and a current position. Read and Write move up to count
// bytes at the position, advance it and answer how many bytes moved; they
// report a short transfer by their result. ReadBuffer and WriteBuffer are for
// callers that need every byte: they raise when the stream moves fewer.

#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace rtl {

// A stream that takes fewer bytes than a writer hands it.
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// Seek origins, numbered as the engine's stream code passes them.
enum class TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    TStream() = default;
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // The number of bytes in the stream. The default seeks to the end and back.
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize) = 0;
    // Moves up to count bytes; answers the number moved (0 for count <= 0).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Answers the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Raises EReadError "Stream read error" unless count bytes were read.
    void ReadBuffer(void* buffer, int32_t count);
    // Raises EWriteError "Stream write error" unless count bytes were written.
    void WriteBuffer(const void* buffer, int32_t count);
};

}  // namespace rtl
