#pragma once
// A change that moves a table's files to other names: a rename of the table
// (every file from the old name to the new), the switch of a rebuilt table
// into the old one's place (the old files moved aside, the rebuilt ones
// named, the old ones deleted). Moved one by one, a kill or a loss of power
// between two files would leave the table under neither name, and a table
// made later under a name would write over what is left there.
//
// So before the first file moves, a mark (creation_mark.h, kind kChange) is
// made beside the lock file of each table name the change touches, every
// one naming all the marks and the whole change in phases. The steps of a
// phase run in any order, and each runs again without harm; after them the
// folder is synced and the leading mark (made first, deleted last) records
// the phase done. The marks are held by the process that changes (the
// share modes): to others the names are taken and the table is not there.
// When the change is whole the marks go, the leading one last, each
// deletion synced: a change that returned lasts.
//
// Whoever meets a mark nobody holds (the next open of either name, a
// creation under it, the session's look whether the table exists) takes
// every mark of the change and finishes it: the phases not recorded done
// run (again); a change that was being taken back (its maker failed) is
// taken back to its start. With a mark of the change missing, the change
// had not begun (its marks were being made) or was whole (they were being
// deleted): nothing is left to do but to delete the others.
//
// A step finds its file at the new name when it ran before; at both names
// when a rename that falls back to a hard link or a placeholder
// (rename_no_replace.h) was cut short: the link's old name goes, the
// placeholder is replaced.
//
// The switch of a rebuilt table (three phases: the old files aside, the
// rebuilt ones named, the old ones deleted) brings in the files of a work
// table, made under that table's creation mark; Begin replaces that mark by
// the change's own at its name. A switch found standing as before it began
// (its marks not all made, or the change wholly taken back) had a maker
// who is gone, and nothing will name its rebuilt files any more: whoever
// finishes it deletes them, as the work table's creation mark would have.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/creation_mark.h"
#include "engine/storage/file_system.h"

namespace zad {

class TZadFileChange {
public:
    // markFiles: where the marks lie (beside the lock files); files: the
    // table's files, in folder (with its delimiter, or empty).
    // REQUIRES: both outlive the change.
    TZadFileChange(TzfFileSystem& markFiles, TzfFileSystem& files, AnsiString folder);
    // Lets go of the marks still held and leaves them at their names: to
    // whoever looks next, a change that did not end is a dead one's.
    ~TZadFileChange();
    TZadFileChange(const TZadFileChange&) = delete;
    TZadFileChange& operator=(const TZadFileChange&) = delete;

    // Makes the marks (full names), the leading one first, each naming
    // every mark and the phases; each on the disk when it returns. 0, or the
    // error of the mark not made (183: a mark lies at its name); the marks
    // made before it are deleted again. replaced: a creation mark this
    // process holds at the name of a mark of the change (a rebuild's work
    // table), deleted just before the change's mark is made there.
    int32_t Begin(const std::vector<AnsiString>& marks, const std::vector<TZadFilePhase>& phases,
                  TZadCreationMark* replaced = nullptr);
    // Runs the next phase (0-based, in order): its steps, the folder synced,
    // the phase recorded done. False with the file whose step failed.
    bool Run(size_t phase, AnsiString& failed);
    // Takes back every phase that ran or began, the last first: each file
    // back to its old name. Only while no phase that deletes has begun.
    // False with the file that stays; the marks are let go then, for the
    // next look to go on taking it back.
    bool TakeBack(AnsiString& failed);
    // After TakeBack, while the marks stand: the files a rebuild's switch
    // brings in (at their names before the change) are deleted. False with
    // the file that stays.
    bool DeleteBroughtIn(AnsiString& failed);
    // The change is whole (or wholly taken back): the marks are deleted, the
    // leading one last, each deletion on the disk when it returns. False
    // with the first mark that could not be deleted.
    bool End(AnsiString& failed);
    bool IsHeld() const { return !marks_.empty(); }

    // ---- Whoever finds a dead change's mark ---------------------------------
    enum class TFinished : uint8_t {
        kDone,    // finished or taken back, the marks deleted
        kBusy,    // a mark of the change is held: another finishes it now
        kFailed,  // a step, a mark or a sync failed (failed names it); the
                  // marks stay for the next look
    };
    // found: a mark Take answered kDead for, of kind kChange. The table's
    // files lie in folder of files.
    static TFinished Finish(TZadCreationMark& found, TzfFileSystem& files,
                            const AnsiString& folder, AnsiString& failed);

    // Runs the steps of a phase in folder, forward or back (each file from
    // its To back to its From; a deletion is not taken back), and syncs the
    // folder. False with the file whose step failed.
    static bool RunPhase(TzfFileSystem& files, const AnsiString& folder,
                         const TZadFilePhase& phase, bool back, AnsiString& failed);
    // The phase of a rebuild's switch that names the rebuilt files; null for
    // a change of another kind.
    static const TZadFilePhase* BroughtIn(const std::vector<TZadFilePhase>& phases);
    // Deletes the files the phase moves (its From names) that are there, and
    // syncs the folder. False with the file that stays.
    static bool DeleteSources(TzfFileSystem& files, const AnsiString& folder,
                              const TZadFilePhase& phase, AnsiString& failed);

private:
    void Release();

    TzfFileSystem& mark_files_;
    TzfFileSystem& files_;
    AnsiString folder_;
    std::vector<std::unique_ptr<TZadCreationMark>> marks_;
    std::vector<TZadFilePhase> phases_;
    size_t begun_ = 0;  // phases begun
};

}  // namespace zad
