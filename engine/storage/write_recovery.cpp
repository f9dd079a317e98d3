#include "engine/storage/write_recovery.h"

#include <algorithm>

#include "engine/storage/engine_messages.h"
#include "engine/storage/redo_log.h"

namespace zad {

TZadWriteRecovery RecoverDeadWrites(TzfFileSystem& fileSystem, TZadLockFile* lockFile,
                                    const AnsiString& journalName, const AnsiString& logBaseName,
                                    bool variant, int32_t recordSize) {
    TZadWriteRecovery recovery;
    // The sweep before this call recounted the lock state from the live
    // entries: -1 is a live writer, whose journal and log these are.
    if (lockFile != nullptr && lockFile->LockState() < 0) return recovery;
    // Each file is looked for by one look at its name (never a search of
    // the folder): a table opens, and a sweep finds a dead reader, far more
    // often than anything is left to put back.
    if (fileSystem.WorkFileExists(journalName)) {
        recovery.Journal = RestorePageJournal(fileSystem, journalName);
    }
    switch (recovery.Journal) {
        case TZadJournalRestore::kFailed:
            recovery.Result = -kMsgWriteError;
            break;
        case TZadJournalRestore::kDamaged:
            recovery.Result = -kMsgReadError;
            break;
        default:
            break;
    }
    if (recovery.Result < 0) {
        // Damage behind a commit record may lie in another table's journal
        // of the commit: that one is named.
        recovery.JournalName = recovery.Journal == TZadJournalRestore::kDamaged
                                   ? DamagedJournalName(fileSystem, journalName)
                                   : journalName;
    }
    // A flush that died before its journal got its name wrote no page; what
    // it wrote of the journal went with its process, or, on a file system
    // without unnamed files, lies at the work name.
    if (recovery.Journal != TZadJournalRestore::kBusy &&
        fileSystem.WorkFileExists(WorkFileName(journalName))) {
        fileSystem.DeleteFile(WorkFileName(journalName));
    }
    if ((recovery.Journal == TZadJournalRestore::kRestored || recovery.Result < 0) &&
        lockFile != nullptr) {
        lockFile->AdvanceChangeCounter();
    }
    // Opened exclusively: a log some live handle holds is left alone. One
    // that opened is a dead writer's whatever its bytes say (a head gone
    // bad included): it is never read, and left behind it would refuse
    // every later transaction of the table.
    TZadRedoLog log(&fileSystem, std::max(recordSize, 1), variant, logBaseName);
    if (!fileSystem.WorkFileExists(log.FileName())) return recovery;
    const int16_t opened = log.OpenForUndo();
    if (opened == 0 || log.IsOpen()) recovery.LogDeleted = log.CloseAndDelete() == 0;
    return recovery;
}

}  // namespace zad
