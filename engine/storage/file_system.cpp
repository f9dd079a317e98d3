/*
 * Gives the fallback behaviour of a file system: fixed answers for features it may lack, and
 * operations composed from its other virtual calls. Runs of pieces go through WriteAt and ReadAt,
 * and existence checks through FindFirst. Unnamed files are imitated by a work name that
 * CreateUnnamedFile creates and PublishFile renames. An override of SyncFile also takes effect in
 * SyncFolder and PublishFile.
 */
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

bool TzfFileSystem::IsStillNamed(int32_t) {
    return true;
}

bool TzfFileSystem::WorkFileExists(const AnsiString& name) {
    return FileSystemFileExists(*this, name);
}

bool TzfFileSystem::DeleteHeldFile(int32_t, const AnsiString& name) {
    return DeleteFile(name);
}

int32_t TzfFileSystem::WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                                  int64_t offset) {
    int32_t done = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t written = WriteAt(handle, pieces[i].Bytes, offset + done, pieces[i].Count);
        // Bytes already written are reported instead of the error: with pieces of 100 and 50
        // bytes, a failure on the second answers 100.
        if (written < 0) return done == 0 ? written : done;
        done += written;
        if (written != pieces[i].Count) break;
    }
    return done;
}

int32_t TzfFileSystem::ReadRunAt(int32_t handle, const TzfReadPiece* pieces, int32_t count,
                                 int64_t offset) {
    int32_t done = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t read = ReadAt(handle, pieces[i].Bytes, offset + done, pieces[i].Count);
        if (read < 0) return -1;
        done += read;
        // Going on after a short piece would put the following file bytes into the wrong buffer.
        if (read != pieces[i].Count) break;
    }
    return done;
}

bool TzfFileSystem::HoldMarks(int32_t, int64_t, int64_t, bool) {
    return false;
}

bool TzfFileSystem::MarkedElsewhere(int32_t, int64_t, int64_t) {
    return false;
}

bool TzfFileSystem::SyncFile(int32_t, bool) {
    return true;
}

bool TzfFileSystem::SyncFolder(int32_t handle, const AnsiString&) {
    return SyncFile(handle, true);
}

int32_t TzfFileSystem::CreateUnnamedFile(const AnsiString& name) {
    return CreateFile(WorkFileName(name));
}

bool TzfFileSystem::PublishFile(int32_t handle, const AnsiString& name, int64_t /*length*/,
                                bool sync, bool folderToo) {
    // The bytes are synced before the rename, so a power loss cannot leave the name on unwritten
    // content.
    if (sync && !SyncFile(handle, false)) return false;
    if (!RenameFile(WorkFileName(name), name)) return false;
    return !folderToo || SyncFile(handle, true);
}

AnsiString WorkFileName(const AnsiString& name) {
    // back() on an empty string is undefined, so this case is answered first.
    if (name.empty()) return "~";
    AnsiString work = name;
    work.back() = '~';
    return work;
}

bool TzfFileSystem::FileExists(const AnsiString& name) {
    TzfFindFileRec rec;
    const bool found = FindFirst(name, 0, rec) && (rec.Attr & kFindAttrDirectory) == 0;
    // Runs whether or not a match was found, as every FindFirst needs its FindClose.
    FindClose(rec);
    return found;
}

bool FileSystemFileExists(TzfFileSystem& fileSystem, const AnsiString& name) {
    return fileSystem.FileExists(name);
}

}  // namespace zad
