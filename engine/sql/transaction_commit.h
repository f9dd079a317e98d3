#pragma once
// The commit of a transaction that wrote one or several tables: one commit
// point for all of them (engine/storage/commit_record.h).
//
// 1. Every table's flush captures its before-images (a table whose flush
//    changes nothing takes no further part).
// 2. With two or more tables left, every journal names one commit record;
//    the journals are sealed, then the record, naming every journal, is
//    written (with secure flush synced, with its folder).
// 3. The pages of every table are written.
// 4. The header mutexes of all tables are taken in the order of their
//    resolved data file names (two sessions never deadlock); the moves of
//    every table are appended; the record is deleted: the commit point (with
//    secure flush the folder is synced, so that the deletion is on the disk
//    before any journal's is); the record locks are moved; the mutexes
//    released.
// 5. The journals are deleted, the pages marked clean, the undo logs ended.
//
// A failure before the commit point puts every table back from its journal
// (the record is deleted last, and only when every journal was put back:
// a journal left for a later restore keeps its record) and rolls the
// transaction back: the tables read as before it. A failure after the
// commit point only leaves journals, which the tables' next flushes delete;
// the transaction stands.
//
// With one table left the flush is that table's own (no record). Tables
// that do not share one folder and file system cannot commit in one step:
// the session commits them folder by folder (ByFolder), each folder's
// tables as one; the first folder that fails is the answer of the commit,
// and the folders after it are rolled back (those before it stay
// committed, as nothing can take them back).
//
// In a single-file database the journals and the record lie inside the
// container, whose changes reach its file in steps (compound_file_impl.h):
// each step writes everything the container holds at a moment between two
// file calls, all of it or none, so the file always holds a state the steps
// above pass through, and a dead writer's journals and record are decided
// inside the container as they are in a folder.

#include <cstdint>
#include <vector>

#include "engine/storage/file_system.h"

namespace zad {

class TZadTable;

class TZadTransactionCommit {
public:
    // The tables that commit as one, in groups by the folder and file
    // system of their journals, in the order in which the groups' first
    // tables come. A table whose files are not open is in none.
    static std::vector<std::vector<TZadTable*>> ByFolder(const std::vector<TZadTable*>& tables);
    // Commits the transaction over the tables (every one holding its undo
    // log, which is ended either way). 0, or -3 when it was rolled back
    // instead; failedTable then names the table whose step failed.
    // REQUIRES: the tables are one group of ByFolder; the transaction state
    // is none already.
    static int16_t Run(const std::vector<TZadTable*>& tables, AnsiString& failedTable);
};

}  // namespace zad
