#pragma once
// A file system for power-cut tests, in the manner of SQLite's crash tests.
// It hands every call to the operating system's file system it wraps and
// keeps apart what is not yet durable:
// - of every file, the sectors (512 bytes) written and the length changed
//   since the file's last sync (SyncFile, or PublishFile with sync), with
//   the bytes they held at that sync;
// - the changes of names (a file created, named, deleted or renamed: a
//   spare taken for a journal or put back to its spare name is a rename
//   from the name it had) since the last sync of a folder (SyncFolder,
//   SyncFile with folderToo, PublishFile with folderToo).
// At the chosen changing call (CutAt) it cuts the power: of every file it
// throws away any subset of those sectors, each on its own (whole sectors,
// in any order: a sector thrown away holds its bytes of the last sync,
// zeros past the old length), keeps the old length or the new one, and of
// the changes of names keeps the first few and undoes the rest (a journaling
// file system writes them in order), or keeps all of them but one (a file
// system that writes each folder entry on its own); then it kills its own
// process with SIGKILL before the call runs. Which subsets are thrown away
// follows from a seed. The files on the disk are then as after a loss of
// power at that moment. Before it dies it writes how many changes of names
// were pending into "pending" in the backup folder, so that a test can
// drop each of them in turn.
//
// Counted as changing calls, as FaultFileSystem counts them: writes (a run
// of pieces is one), set size, create, delete (also of a held file), rename,
// sync (of a file or a folder), create without a name, publish. A deleted
// file is kept under a link in the backup folder (given, outside the
// database's folder) so that its name can come back.
//
// REQUIRES: the wrapped file system is a TzfOSFileSystem (its handles are
// descriptors). Safe to use from several threads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/forwarding_file_system.h"

namespace testsupport {

class PowerCutFileSystem : public ForwardingFileSystem {
public:
    static constexpr int32_t kSector = 512;

    // backupFolder: an existing folder on the same file system as the
    // database, outside it.
    PowerCutFileSystem(std::unique_ptr<zad::TzfFileSystem> inner, std::string backupFolder);
    ~PowerCutFileSystem() override;

    // Which changes of names a cut keeps: kPrefix, a first few (as the seed
    // says), or any other value d >= 0, all but the d-th (from 0) of those
    // pending (all of them when fewer are).
    static constexpr int32_t kPrefix = -1;

    int64_t ChangingCalls();
    // Cuts the power just before changing call k (k >= 1), seed choosing
    // what is thrown away, names which changes of names stay.
    void CutAt(int64_t k, uint32_t seed, int32_t names = kPrefix);

    int32_t CreateFile(const rtl::AnsiString& name) override;
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    int32_t WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override;
    void SetFileSize(int32_t handle, int64_t size) override;
    bool DeleteFile(const rtl::AnsiString& name) override;
    bool RenameFile(const rtl::AnsiString& oldName, const rtl::AnsiString& newName) override;
    bool DeleteHeldFile(int32_t handle, const rtl::AnsiString& name) override;
    bool SyncFile(int32_t handle, bool folderToo) override;
    bool SyncFolder(int32_t handle, const rtl::AnsiString& name) override;
    int32_t CreateUnnamedFile(const rtl::AnsiString& name) override;
    bool PublishFile(int32_t handle, const rtl::AnsiString& name, int64_t length, bool sync,
                     bool folderToo) override;

private:
    // What of one file (by device and inode) is not durable.
    struct Pending {
        int Descriptor = -1;  // a duplicate, kept until the cut or a sync
        int64_t SyncedLength = 0;
        // Sector number -> its bytes at the last sync (up to the synced
        // length; fewer, or none, for a sector at or past it).
        std::map<int64_t, std::vector<uint8_t>> Old;
    };
    enum class NameChange : uint8_t { kMade, kDeleted, kRenamed };
    struct NameStep {
        NameChange Kind = NameChange::kMade;
        std::string Path;     // made or deleted; the old name of a rename
        std::string To;       // a rename's new name
        std::string Backup;   // where a deleted file is kept
    };
    using Key = std::pair<uint64_t, uint64_t>;

    // Counts the call and cuts when it is the chosen one.
    void Enter();
    [[noreturn]] void Cut();
    std::string NativeOf(const rtl::AnsiString& name);
    // The path at which the open file has a name now in the folder of name;
    // empty when it has none there.
    std::string PathOf(int fd, const rtl::AnsiString& name);
    bool KeyOf(int fd, Key& key);
    // The file's record, made (its present length taken as synced unless
    // fresh) when missing. REQUIRES: mutex_ held.
    Pending* Track(int fd, bool fresh);
    // Keeps the sectors [from, to) as they are before a change.
    void KeepSectors(Pending& pending, int64_t from, int64_t to);
    void Durable(int fd);

    std::string backup_;
    std::recursive_mutex mutex_;
    std::map<Key, Pending> pending_;
    std::vector<NameStep> names_;
    int64_t calls_ = 0;
    int64_t cut_at_ = 0;
    uint32_t seed_ = 0;
    int32_t names_kept_ = kPrefix;
    int backups_ = 0;
};

}  // namespace testsupport
