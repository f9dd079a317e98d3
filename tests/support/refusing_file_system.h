#pragma once
// A file system that passes everything to another one, except that it
// refuses to create, rename, delete or write files whose names end as told
// (letter case aside), the way a full disk or a folder without the right to
// write refuses. Refused operations answer as the operating system's file
// system does: -1 or false, with error 5 (access denied).

#include <map>
#include <string>
#include <vector>

#include "engine/storage/file_system.h"

namespace testsupport {

class RefusingFileSystem final : public zad::TzfFileSystem {
public:
    // REQUIRES: inner outlives this object.
    explicit RefusingFileSystem(zad::TzfFileSystem& inner) : inner_(inner) {}

    // Names ending with the suffix (".mmo", "!sys_Primary.ind") are refused.
    void RefuseCreate(std::string suffix) { create_.push_back(std::move(suffix)); }
    void RefuseRename(std::string suffix) { rename_.push_back(std::move(suffix)); }
    void RefuseDelete(std::string suffix) { delete_.push_back(std::move(suffix)); }
    // Writes through handles opened here on such names fail.
    void RefuseWrite(std::string suffix) { write_.push_back(std::move(suffix)); }
    void Clear();
    // Refusals so far.
    int Refusals() const { return refusals_; }

    zad::AnsiString GetRootPath() override { return inner_.GetRootPath(); }
    int32_t GetTileSize() override { return inner_.GetTileSize(); }
    void SetTileSize(int32_t size) override { inner_.SetTileSize(size); }
    void SetError(int32_t code) override { inner_.SetError(code); }
    int32_t GetLastErrorCode() override { return inner_.GetLastErrorCode(); }
    int32_t CreateFile(const zad::AnsiString& name) override;
    int32_t OpenFile(const zad::AnsiString& name, int32_t mode) override;
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override {
        return inner_.ReadAt(handle, buffer, offset, count);
    }
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    int64_t GetFileSize(int32_t handle) override { return inner_.GetFileSize(handle); }
    void SetFileSize(int32_t handle, int64_t size) override { inner_.SetFileSize(handle, size); }
    bool IsEndOfFile(int32_t handle, int64_t offset) override {
        return inner_.IsEndOfFile(handle, offset);
    }
    void CloseFile(int32_t handle) override;
    int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        return inner_.LockRegion(handle, exclusive, from, to);
    }
    int32_t UnlockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        return inner_.UnlockRegion(handle, exclusive, from, to);
    }
    bool CreateDir(const zad::AnsiString& name) override { return inner_.CreateDir(name); }
    bool RemoveDir(const zad::AnsiString& name) override { return inner_.RemoveDir(name); }
    bool FindFirst(const zad::AnsiString& pattern, int32_t attributes,
                   zad::TzfFindFileRec& rec) override {
        return inner_.FindFirst(pattern, attributes, rec);
    }
    bool FindNext(zad::TzfFindFileRec& rec) override { return inner_.FindNext(rec); }
    void FindClose(zad::TzfFindFileRec& rec) override { inner_.FindClose(rec); }
    bool DeleteFile(const zad::AnsiString& name) override;
    bool RenameFile(const zad::AnsiString& oldName, const zad::AnsiString& newName) override;
    zad::AnsiString ExpandFileName(const zad::AnsiString& name) override {
        return inner_.ExpandFileName(name);
    }
    bool EnsureDirectory(const zad::AnsiString& folder) override {
        return inner_.EnsureDirectory(folder);
    }
    zad::AnsiString ResolveFileName(const zad::AnsiString& name) override {
        return inner_.ResolveFileName(name);
    }
    bool IsSameFile(int32_t handle, const zad::AnsiString& name) override {
        return inner_.IsSameFile(handle, name);
    }
    bool DeleteHeldFile(int32_t handle, const zad::AnsiString& name) override {
        return inner_.DeleteHeldFile(handle, name);
    }

private:
    bool Refused(const std::vector<std::string>& suffixes, const zad::AnsiString& name);

    zad::TzfFileSystem& inner_;
    std::vector<std::string> create_;
    std::vector<std::string> rename_;
    std::vector<std::string> delete_;
    std::vector<std::string> write_;
    std::map<int32_t, zad::AnsiString> names_;  // of the handles opened here
    int refusals_ = 0;
};

}  // namespace testsupport
