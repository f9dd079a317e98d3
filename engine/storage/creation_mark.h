#pragma once
// The mark of a creation under way: the files of a new table, or the file of
// a new index of a table, being made.
//
// A table is made as several files (data, memo, blob, indexes), an index as
// one file that only counts once the table's index list names it. A process
// killed halfway, or a loss of power, would leave some of them: a table that
// never opens and whose name stays taken, an index file that keeps its name
// from being made again. So before the first file is made its creator makes
// a mark beside the table's lock file ("<table>.zcr", "<table>.rcr" for a
// relation table) that names the files the creation makes, and holds it
// open exclusively (os_file_system.h's share modes, which go with the
// process) until the creation is whole and on the disk. Then it deletes the
// mark, and that deletion ends the creation. Whoever meets a mark that
// nobody holds knows its creator dead: it deletes the files the mark names
// (for an index, unless the table's list names the index: the creation got
// that far), then the mark. An index is made under a mark of another name
// ("<table>.zci", ".rci"), so that an opener tells a table being made (not
// there yet) from an index being made (the table is there) without reading
// a mark its creator holds.
//
// The mark is written without a name and named only once its bytes are on
// the disk, the name on the disk too (CreateUnnamedFile, PublishFile with
// the folder synced): a mark at its name is whole, and it is on the disk
// before any file it names. Names are added in records appended behind it,
// each synced before the files it names are made; a last record that fails
// its CRC is such an append cut short by a loss of power, whose files were
// never made.
//
//   record         length n u16 | n payload bytes | CRC-32 of length and payload u32
//   first payload  magic "ZCRM" u32 | version 1 u8 | kind u8 (1 table, 2 index) | names
//   later payload  names
//   names          count u16 | count times (length u8 | plain name)
//
// A name is a plain file name (no folder, drive or ".."): the files of a
// creation lie in the table's folder, and the reader takes no other.
//
// A change of a table's files that moves them to other names (a rename of
// the table, the switch of a rebuilt table into the old one's place) is
// made under marks of a third kind, one at each table name the change
// touches, every one naming all of them and the whole change before the
// first file moves (file_change.h carries it out):
//
//   first payload  magic "ZCRM" u32 | version 1 u8 | kind 3 u8 | names (the
//                  marks, the leading one first) | phase count u8 | phases
//   phase          count u16 | count times (from: length u8 | plain name,
//                  to: length u8 | plain name; length 0: from is deleted)
//   later payload  tag u8 | phases u8: tag 1, the first phases done (each
//                  synced before); tag 2, the change is being taken back,
//                  and the first phases may still stand
//
// Only the leading mark gets the later records. Earlier versions take a mark
// of this kind for damaged, and refuse the table rather than touch it.
//
// Table names are one name in any letter case, and so are the marks: a mark
// is looked for as spelt and then in the other spellings the folder holds
// (Take). A mark is made as its maker spells it; two makers spelling a name
// differently each make their own, so a maker that claims a name (a new
// table, a rename's new name) looks for the other spellings afresh once its
// own mark stands (OtherSpellings), and of two live claims that see each
// other the one spelt smaller in byte order stays.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/file_system.h"

namespace zad {

enum class TZadCreationKind : uint8_t { kTable = 1, kIndex = 2, kChange = 3 };

// A step of a change of a table's files: From renamed to To, or deleted
// when To is empty. Plain names of the table's folder.
struct TZadFileStep {
    AnsiString From;
    AnsiString To;
    bool operator==(const TZadFileStep&) const = default;
};
// Steps that run in any order; the folder is synced after them.
using TZadFilePhase = std::vector<TZadFileStep>;

// The name of the mark of a creation of that kind for the table whose lock
// file is named from lockBaseName (the data file's name, or
// "<database>!<table>.dat" beside a single-file database); variant for a
// relation table.
AnsiString CreationMarkName(const AnsiString& lockBaseName, bool variant, TZadCreationKind kind);

class TZadCreationMark {
public:
    // What Take found at the name.
    enum class TFound : uint8_t {
        kNone,     // no mark
        kLive,     // its creator holds it: the creation is running
        kDead,     // its creator is gone; held from now on, Kind and Names read
        kDamaged,  // a file that is no whole mark: left as it is
        kFailed,   // there, but it could not be opened or read
    };

    // REQUIRES: fileSystem (where the mark lies) outlives the mark.
    TZadCreationMark(TzfFileSystem& fileSystem, AnsiString name);
    // Lets the mark go and leaves it at its name: to whoever looks next, a
    // creation that did not end is a dead creator's.
    ~TZadCreationMark();
    TZadCreationMark(const TZadCreationMark&) = delete;
    TZadCreationMark& operator=(const TZadCreationMark&) = delete;

    // Where the mark lies: the name as spelt, or the spelling Take found it
    // at.
    const AnsiString& Name() const { return name_; }
    bool IsHeld() const { return handle_ >= 0; }
    TZadCreationKind Kind() const { return kind_; }
    // Every name the mark holds (made, added or read); for a change, the
    // marks of the change.
    const std::vector<AnsiString>& Names() const { return names_; }
    TzfFileSystem& FileSystem() const { return fs_; }

    // ---- The creator ----------------------------------------------------------
    // Makes the mark naming names; named and on the disk when it returns.
    // False on failure; Error() then answers 183 (kWinErrorAlreadyExists)
    // when a mark lies at the name already, 32 when another creator holds
    // the work name (a file system without unnamed files).
    bool Make(TZadCreationKind kind, const std::vector<AnsiString>& names);
    // The file system's error of the last Make that failed.
    int32_t Error() const { return error_; }
    // Names further files, on the disk when it returns; none made before.
    bool Add(const std::vector<AnsiString>& names);
    // The creation is whole: the mark is deleted, the deletion on the disk
    // when it returns. Let go in any case.
    bool Remove();
    // As Remove, the deletion reaching the disk with the folder's next sync:
    // for a creation that stands without the mark (an index its table's
    // list names, the list on the disk), whose mark, back after a loss of
    // power, only goes again.
    bool RemoveUnsynced();

    // ---- A change (kind kChange) ----------------------------------------------
    // Makes the mark of a change: marks, the plain names of every mark of
    // the change (the leading one first, this one among them), and its
    // phases. As Make otherwise.
    bool MakeChange(const std::vector<AnsiString>& marks, const std::vector<TZadFilePhase>& phases);
    const std::vector<TZadFilePhase>& Phases() const { return phases_; }
    // How many phases are done, from the first on.
    size_t PhasesDone() const { return done_; }
    // While the change is being taken back, how many phases (from the first
    // on) may still stand; -1 otherwise.
    int32_t Standing() const { return standing_; }
    // Records that the first phases are done, or that the change is being
    // taken back with the first phases standing; on the disk when it
    // returns. REQUIRES: held.
    bool RecordDone(size_t phases);
    bool RecordStanding(size_t phases);

    // ---- Anyone else ----------------------------------------------------------
    // Looks at the mark of the name: as spelt (one look), else in the
    // spelling the folder's entries hold (the smallest in byte order of
    // several). A dead creator's is held from then on (Kind, Names, Name
    // where it lies), and nobody else takes it meanwhile. A mark counts only
    // while it is the file at its name: one that lost its name between the
    // open and the lock (its holder deleted it as its work ended, and
    // another mark may lie there now) is no mark, and the name is looked at
    // again.
    TFound Take();
    // The same for the name as spelt only.
    TFound TakeAsSpelt();
    // The names of the marks beside it that spell its name in another
    // letter case, as the folder holds them now (read afresh, not from
    // entries kept of it).
    std::vector<AnsiString> OtherSpellings();

    // ---- Both -----------------------------------------------------------------
    // Deletes the files the mark names that are there (in folder, through
    // files), except those keep answers true for, and makes their deletion
    // durable. False when one could not be deleted (another process holds
    // it open, say), named in failed; the others are gone all the same.
    // REQUIRES: held.
    bool DeleteFiles(TzfFileSystem& files, const AnsiString& folder,
                     const std::function<bool(const AnsiString&)>& keep, AnsiString& failed);

private:
    bool Publish(TZadCreationKind kind, const std::vector<uint8_t>& payload);
    bool Append(const std::vector<uint8_t>& payload);
    bool ReadLater(const uint8_t* payload, size_t size);
    TFound Look(bool anyCase);
    TFound Read();
    void Release();

    TzfFileSystem& fs_;
    AnsiString spelt_;
    AnsiString name_;
    int32_t handle_ = kInvalidFileHandle;
    int64_t length_ = 0;
    int32_t error_ = 0;
    TZadCreationKind kind_ = TZadCreationKind::kTable;
    std::vector<AnsiString> names_;
    std::vector<TZadFilePhase> phases_;
    size_t done_ = 0;
    int32_t standing_ = -1;
};

}  // namespace zad
