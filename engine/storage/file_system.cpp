#include "engine/storage/file_system.h"

namespace zad {

AnsiString TzfFileSystem::GetRootPath() {
    return "/";
}

bool TzfFileSystem::EnsureDirectory(const AnsiString&) {
    return true;
}

AnsiString TzfFileSystem::ResolveFileName(const AnsiString& name) {
    return name;
}

bool TzfFileSystem::IsSameFile(int32_t, const AnsiString&) {
    return true;
}

bool TzfFileSystem::DeleteHeldFile(int32_t, const AnsiString& name) {
    return DeleteFile(name);
}

bool TzfFileSystem::SyncFile(int32_t, bool) {
    return true;
}

bool FileSystemFileExists(TzfFileSystem& fileSystem, const AnsiString& name) {
    TzfFindFileRec rec;
    const bool found = fileSystem.FindFirst(name, 0, rec) && (rec.Attr & kFindAttrDirectory) == 0;
    fileSystem.FindClose(rec);
    return found;
}

}  // namespace zad
