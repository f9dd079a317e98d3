#pragma once
// A file system that passes everything to another one, except that it
// refuses to create, rename, delete or write files whose names end as told
// (letter case aside), the way a full disk or a folder without the right to
// write refuses. Refused operations answer as the operating system's file
// system does: -1 or false, with error 5 (access denied).

#include <map>
#include <string>
#include <vector>

#include "tests/support/forwarding_file_system.h"

namespace testsupport {

class RefusingFileSystem final : public ForwardingFileSystem {
public:
    // REQUIRES: inner outlives this object.
    explicit RefusingFileSystem(zad::TzfFileSystem& inner) : ForwardingFileSystem(inner) {}

    // Names ending with the suffix (".mmo", "!sys_Primary.ind") are refused.
    void RefuseCreate(std::string suffix) { create_.push_back(std::move(suffix)); }
    void RefuseRename(std::string suffix) { rename_.push_back(std::move(suffix)); }
    void RefuseDelete(std::string suffix) { delete_.push_back(std::move(suffix)); }
    // Writes through handles opened here on such names fail.
    void RefuseWrite(std::string suffix) { write_.push_back(std::move(suffix)); }
    void Clear();
    // Refusals so far.
    int Refusals() const { return refusals_; }

    int32_t CreateFile(const zad::AnsiString& name) override;
    int32_t CreateUnnamedFile(const zad::AnsiString& name) override;
    int32_t OpenFile(const zad::AnsiString& name, int32_t mode) override;
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    int32_t WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override;
    void CloseFile(int32_t handle) override;
    bool DeleteFile(const zad::AnsiString& name) override;
    bool RenameFile(const zad::AnsiString& oldName, const zad::AnsiString& newName) override;

private:
    bool Refused(const std::vector<std::string>& suffixes, const zad::AnsiString& name);

    std::vector<std::string> create_;
    std::vector<std::string> rename_;
    std::vector<std::string> delete_;
    std::vector<std::string> write_;
    std::map<int32_t, zad::AnsiString> names_;  // of the handles opened here
    int refusals_ = 0;
};

}  // namespace testsupport
