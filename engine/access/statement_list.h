#pragma once
// The handle interface's statements: an owning list whose slot index + 1 is
// the statement's handle (1..255). A new statement takes the first empty
// slot, else it is appended; freeing one empties its slot.
//
// Each entry remembers the session it was made for: closing that session's
// database or freeing the session frees its statements first, so no
// statement outlives the session it points to.
//
// The list is used by the thread that owns the components and has no lock.

#include <cstdint>
#include <memory>
#include <vector>

namespace zad {

class TZadStatement;

struct TZadStatementEntry {
    int16_t SessionNumber = 0;
    std::unique_ptr<TZadStatement> Statement;

    TZadStatementEntry();
    ~TZadStatementEntry();
};

class TZadStatementList {
public:
    static constexpr int32_t kMaxStatements = 255;

    TZadStatementList() = default;
    ~TZadStatementList();
    TZadStatementList(const TZadStatementList&) = delete;
    TZadStatementList& operator=(const TZadStatementList&) = delete;

    // The new statement's handle; -2 when 255 statements exist (the
    // statement is then freed).
    int16_t Add(int16_t sessionNumber, std::unique_ptr<TZadStatement> statement);
    // Null for a handle outside 1..255 or an empty slot.
    TZadStatementEntry* Get(int32_t handle);
    // False when the handle names no statement.
    bool Free(int32_t handle);
    // Frees every statement of the session.
    void FreeSession(int16_t sessionNumber);
    // Frees every statement.
    void Clear();
    int32_t Count() const;

private:
    std::vector<std::unique_ptr<TZadStatementEntry>> entries_;
};

// The process's list.
TZadStatementList& StatementList();

}  // namespace zad
