#include "engine/storage/redo_recovery.h"

#include <algorithm>

#include "engine/storage/engine_messages.h"

namespace zad {

TZadUndoReport RollBackRedoLog(TZadRedoLog& log, IRedoLogTarget& target) {
    TZadUndoReport report;
    if (log.OpenForUndo() != 0) {
        // Opened, but not a redo log of this engine: keep it.
        if (log.IsOpen()) report.Result = -kMsgReadError;
        log.Close();
        return report;
    }
    report.LogFound = true;
    TZadRedoLogCheck check;
    const int16_t checked = log.CheckStructure(check);
    if (checked != 0 || !check.Applicable) {
        report.Result = -kMsgReadError;
        log.Close();
        return report;
    }
    report.TornBytes = check.TornBytes();
    int16_t result = target.PrepareUndo();
    try {
        while (result == 0 && log.ReadPrior()) {
            switch (log.LastKind()) {
                case kRedoAppended:
                    result = target.UndoAppend(log.LastNumber());
                    break;
                case kRedoChanged:
                    result =
                        target.UndoChange(log.LastNumber(), log.RecordBuffer(), log.BlobList());
                    break;
                default:
                    result =
                        target.UndoDelete(log.LastNumber(), log.RecordBuffer(), log.BlobList());
                    break;
            }
            if (result == 0) ++report.ChangesUndone;
        }
    } catch (const EZadEngine& e) {
        // The file changed under the check: stop where it became unreadable.
        result = static_cast<int16_t>(-e.Code());
    }
    if (result == 0) result = target.FinishUndo();
    if (result != 0) {
        report.Result = result;
        log.Close();
        return report;
    }
    // Deleted only once the undone state is in the files.
    report.Result = log.CloseAndDelete();
    return report;
}

bool HasDeadWriter(const TZadDeadSessions& dead) {
    return std::any_of(dead.begin(), dead.end(), [](const TZadDeadSession& session) {
        return session.HeldLock == kTableLockWrite;
    });
}

TZadUndoReport RecoverDeadWriter(TZadLockFile& lockFile, const TZadDeadSessions& dead,
                                 TZadRedoLog& log, IRedoLogTarget& target) {
    // The sweep that cleared the writer's entry has just recounted the lock
    // state from the live entries. Anything but 0 would mean a live session
    // holds a table lock beside the dead writer: the undo is not this
    // handler's to do then.
    if (!HasDeadWriter(dead) || lockFile.LockState() != 0) return TZadUndoReport{};
    const TZadUndoReport report = RollBackRedoLog(log, target);
    if (report.LogFound) lockFile.AdvanceChangeCounter();
    return report;
}

}  // namespace zad
