#include "engine/storage/file_change.h"

#include <utility>

#include "engine/storage/os_error.h"

namespace zad {

namespace {

// The name's folder with its delimiter; empty when it has none.
AnsiString FolderPart(const AnsiString& name) {
    const size_t cut = name.find_last_of("\\/:");
    return cut == AnsiString::npos ? AnsiString() : name.substr(0, cut + 1);
}

AnsiString PlainPart(const AnsiString& name) {
    const size_t cut = name.find_last_of("\\/:");
    return cut == AnsiString::npos ? name : name.substr(cut + 1);
}

bool NotThere(int32_t error) {
    return error == kWinErrorFileNotFound || error == kWinErrorPathNotFound;
}

// from to to, done again without harm: a file found at to only was moved
// before (or never there, as a companion file a table has not).
bool MoveStep(TzfFileSystem& files, const AnsiString& from, const AnsiString& to) {
    if (files.RenameFile(from, to)) return true;
    const int32_t error = files.GetLastErrorCode();
    if (NotThere(error)) return true;
    if (error != kWinErrorAlreadyExists) return false;
    // At both names: a rename cut short inside its fallback left a hard link
    // (the same file) or an empty placeholder at the new name. Anything
    // else at it is another file, never replaced.
    const int32_t handle = files.OpenFile(from, kOpenRead | kShareDenyNone);
    if (handle < 0) return false;
    const bool same = files.IsSameFile(handle, to);
    files.CloseFile(handle);
    if (same) return files.DeleteFile(from);
    const int32_t placeholder = files.OpenFile(to, kOpenRead | kShareDenyNone);
    if (placeholder < 0) return false;
    const int64_t size = files.GetFileSize(placeholder);
    files.CloseFile(placeholder);
    if (size != 0) {
        files.SetError(kWinErrorAlreadyExists);
        return false;
    }
    return files.DeleteFile(to) && files.RenameFile(from, to);
}

}  // namespace

bool TZadFileChange::RunPhase(TzfFileSystem& files, const AnsiString& folder,
                              const TZadFilePhase& phase, bool back, AnsiString& failed) {
    for (const TZadFileStep& step : phase) {
        if (step.To.empty()) {
            if (back) continue;
            const AnsiString file = folder + step.From;
            if (files.DeleteFile(file) || NotThere(files.GetLastErrorCode())) continue;
            failed = file;
            return false;
        }
        const AnsiString from = folder + (back ? step.To : step.From);
        const AnsiString to = folder + (back ? step.From : step.To);
        if (!MoveStep(files, from, to)) {
            failed = from;
            return false;
        }
    }
    if (phase.empty()) return true;
    // The phase's names on the disk before it counts as done. (A single-file
    // database answers 32 when it wrote its step as it let its lock go.)
    const AnsiString any = folder + phase.front().From;
    if (!files.SyncFolder(kInvalidFileHandle, any) &&
        files.GetLastErrorCode() != kWinErrorSharingViolation) {
        failed = any;
        return false;
    }
    return true;
}

const TZadFilePhase* TZadFileChange::BroughtIn(const std::vector<TZadFilePhase>& phases) {
    // The old files aside, the rebuilt ones named, the old ones deleted.
    if (phases.size() != 3 || phases[2].empty()) return nullptr;
    for (const TZadFileStep& step : phases[2]) {
        if (!step.To.empty()) return nullptr;
    }
    return &phases[1];
}

bool TZadFileChange::DeleteSources(TzfFileSystem& files, const AnsiString& folder,
                                   const TZadFilePhase& phase, AnsiString& failed) {
    AnsiString last;
    for (const TZadFileStep& step : phase) {
        const AnsiString file = folder + step.From;
        if (files.DeleteFile(file)) {
            last = file;
        } else if (!NotThere(files.GetLastErrorCode())) {
            failed = file;
            return false;
        }
    }
    // Gone on the disk before the marks that name them go. (A single-file
    // database answers 32 when it wrote its step as it let its lock go.)
    if (!last.empty() && !files.SyncFolder(kInvalidFileHandle, last) &&
        files.GetLastErrorCode() != kWinErrorSharingViolation) {
        failed = last;
        return false;
    }
    return true;
}

TZadFileChange::TZadFileChange(TzfFileSystem& markFiles, TzfFileSystem& files, AnsiString folder)
    : mark_files_(markFiles), files_(files), folder_(std::move(folder)) {}

TZadFileChange::~TZadFileChange() {
    Release();
}

void TZadFileChange::Release() {
    marks_.clear();
}

int32_t TZadFileChange::Begin(const std::vector<AnsiString>& marks,
                              const std::vector<TZadFilePhase>& phases,
                              TZadCreationMark* replaced) {
    Release();
    std::vector<AnsiString> names;
    for (const AnsiString& mark : marks) names.push_back(PlainPart(mark));
    // The steps name files of the folder.
    std::vector<TZadFilePhase> plain = phases;
    for (TZadFilePhase& phase : plain) {
        for (TZadFileStep& step : phase) {
            step.From = PlainPart(step.From);
            if (!step.To.empty()) step.To = PlainPart(step.To);
        }
    }
    for (const AnsiString& name : marks) {
        // The work table's creation mark gives way here; a kill before the
        // change's mark is made leaves the leading mark of a change that
        // had not begun, whose finisher deletes the rebuilt files.
        if (replaced != nullptr && replaced->IsHeld() &&
            PlainPart(replaced->Name()) == PlainPart(name) && !replaced->Remove()) {
            AnsiString ignored;
            End(ignored);
            return kWinErrorGenFailure;
        }
        auto mark = std::make_unique<TZadCreationMark>(mark_files_, name);
        if (!mark->MakeChange(names, plain)) {
            const int32_t error = mark->Error() != 0 ? mark->Error() : kWinErrorGenFailure;
            AnsiString ignored;
            End(ignored);
            return error;
        }
        marks_.push_back(std::move(mark));
    }
    phases_ = std::move(plain);
    begun_ = 0;
    return 0;
}

bool TZadFileChange::Run(size_t phase, AnsiString& failed) {
    if (marks_.empty() || phase >= phases_.size()) return false;
    begun_ = phase + 1;
    if (!RunPhase(files_, folder_, phases_[phase], false, failed)) return false;
    if (marks_.front()->RecordDone(phase + 1)) return true;
    failed = marks_.front()->Name();
    return false;
}

bool TZadFileChange::TakeBack(AnsiString& failed) {
    if (marks_.empty()) return false;
    TZadCreationMark& lead = *marks_.front();
    bool back = lead.RecordStanding(begun_);
    if (!back) failed = lead.Name();
    for (size_t p = begun_; back && p > 0; --p) {
        back = RunPhase(files_, folder_, phases_[p - 1], true, failed);
        if (back && !lead.RecordStanding(p - 1)) {
            failed = lead.Name();
            back = false;
        }
    }
    if (!back) Release();
    return back;
}

bool TZadFileChange::DeleteBroughtIn(AnsiString& failed) {
    const TZadFilePhase* brought = BroughtIn(phases_);
    return marks_.empty() || brought == nullptr || DeleteSources(files_, folder_, *brought, failed);
}

bool TZadFileChange::End(AnsiString& failed) {
    bool all = true;
    // The last made first: the leading mark goes last.
    while (!marks_.empty()) {
        std::unique_ptr<TZadCreationMark> mark = std::move(marks_.back());
        marks_.pop_back();
        if (!mark->Remove() && all) {
            all = false;
            failed = mark->Name();
        }
    }
    return all;
}

TZadFileChange::TFinished TZadFileChange::Finish(TZadCreationMark& found, TzfFileSystem& files,
                                                 const AnsiString& folder, AnsiString& failed) {
    const AnsiString markFolder = FolderPart(found.Name());
    const AnsiString foundName = PlainPart(found.Name());
    const std::vector<AnsiString> names = found.Names();
    // Every mark of the change, in the order they were made; others'
    // marks met at their names are let go untouched.
    std::vector<std::unique_ptr<TZadCreationMark>> taken;
    std::vector<TZadCreationMark*> marks;
    bool complete = true;
    bool listed = false;
    for (const AnsiString& name : names) {
        if (name == foundName) {
            listed = true;
            marks.push_back(&found);
            continue;
        }
        auto mark = std::make_unique<TZadCreationMark>(found.FileSystem(), markFolder + name);
        switch (mark->Take()) {
            case TZadCreationMark::TFound::kDead:
                if (mark->Kind() == TZadCreationKind::kChange && mark->Names() == names &&
                    mark->Phases() == found.Phases()) {
                    marks.push_back(mark.get());
                    taken.push_back(std::move(mark));
                } else {
                    complete = false;
                }
                break;
            case TZadCreationMark::TFound::kNone:
                complete = false;
                break;
            case TZadCreationMark::TFound::kLive:
                return TFinished::kBusy;
            case TZadCreationMark::TFound::kDamaged:
            case TZadCreationMark::TFound::kFailed:
                failed = mark->Name();
                return TFinished::kFailed;
        }
    }
    if (!listed) {
        complete = false;
        marks.push_back(&found);
    }
    // The change stands as before it began: wholly taken back, or its
    // marks were still being made (the leading one, made first, holds no
    // phase done then; had they been deleted at its end, every phase would
    // be done).
    bool undone = false;
    TZadCreationMark& lead = *marks.front();
    if (!complete) {
        undone = !names.empty() && PlainPart(lead.Name()) == names.front() &&
                 lead.PhasesDone() == 0 && lead.Standing() <= 0;
    } else {
        const std::vector<TZadFilePhase>& phases = lead.Phases();
        if (lead.Standing() >= 0) {
            for (auto p = static_cast<size_t>(lead.Standing()); p > 0; --p) {
                if (!RunPhase(files, folder, phases[p - 1], true, failed)) {
                    return TFinished::kFailed;
                }
                if (!lead.RecordStanding(p - 1)) {
                    failed = lead.Name();
                    return TFinished::kFailed;
                }
            }
            undone = true;
        } else {
            for (size_t p = lead.PhasesDone(); p < phases.size(); ++p) {
                if (!RunPhase(files, folder, phases[p], false, failed)) return TFinished::kFailed;
                if (!lead.RecordDone(p + 1)) {
                    failed = lead.Name();
                    return TFinished::kFailed;
                }
            }
        }
    }
    // A rebuild's switch that did not take place: the rebuilt files go
    // before the marks that name them.
    if (const TZadFilePhase* brought = BroughtIn(lead.Phases());
        undone && brought != nullptr && !DeleteSources(files, folder, *brought, failed)) {
        return TFinished::kFailed;
    }
    // The last made first.
    bool removed = true;
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
        if (!(*mark)->Remove() && removed) {
            removed = false;
            failed = (*mark)->Name();
        }
    }
    return removed ? TFinished::kDone : TFinished::kFailed;
}

}  // namespace zad
