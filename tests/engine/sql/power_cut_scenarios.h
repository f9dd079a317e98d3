#pragma once
// The commits the power-cut test cuts (power_cut_test.cpp), one row each:
// how the writer (table_crash_helper's "powercut") makes its n-th commit,
// and how a fresh session tells the last commit the database holds. Every
// scenario starts from the tables of document_rows.h with documents
// 1..kFirstDocuments, all three opened; commit n counts on from
// kFirstDocuments + 1.
//
// A row needs only its two functions: Commit makes commit n and answers 0
// once it returned; Found answers the last n whose commit the database holds
// (kFirstDocuments when none), or -1 with what is wrong (a commit in part,
// a table refused, a table older than the commits around it, a table or an
// index half made, a table under two names or none). A row may have a
// Setup that makes what it changes.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/sql/local_session.h"
#include "engine/storage/paths.h"
#include "tests/engine/sql/creation_rows.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/engine/sql/table_check.h"

namespace powercut {

using documents::Tables;

struct Scenario {
    const char* Name;
    int16_t (*Commit)(zad::TZadLocalSession& session, const Tables& tables, int n);
    int (*Found)(zad::TZadLocalSession& session, const Tables& tables, std::string& problem);
    // What the scenario needs beside the documents, made once before the
    // cuts (none when null). 0, or the failure.
    int16_t (*Setup)(zad::TZadLocalSession& session) = nullptr;
};

namespace detail {

// Reads inside read brackets of every table; problem set when a bracket
// is refused.
template <class Read>
int Bracketed(const Tables& tables, std::string& problem, Read read) {
    size_t opened = 0;
    int n = -1;
    for (; opened < tables.List.size(); ++opened) {
        if (const int16_t bracket = tables.At(opened).BeginRead(); bracket < 0) {
            problem =
                "read bracket of " + documents::kTables[opened] + ": " + std::to_string(bracket);
            break;
        }
    }
    if (problem.empty()) n = read();
    while (opened > 0) tables.At(--opened).EndRead();
    return problem.empty() ? n : -1;
}

// "" when every table is sound.
inline std::string Sound(const Tables& tables) {
    for (size_t i = 0; i < tables.List.size(); ++i) {
        if (const std::string sound = tabletest::CheckTable(tables.At(i)); !sound.empty()) {
            return documents::kTables[i] + ": " + sound;
        }
    }
    return {};
}

inline std::vector<tabletest::Row> Documents(int from, int to) {
    std::vector<tabletest::Row> rows;
    for (int i = from; i <= to; ++i) rows.push_back(documents::DocumentRow(i));
    return rows;
}

inline std::vector<tabletest::Row> Positions(int from, int to) {
    std::vector<tabletest::Row> rows;
    for (int i = from; i <= to; ++i) {
        for (int p = 1; p <= documents::PositionCount(i); ++p) {
            rows.push_back(documents::PositionRow(i, p));
        }
    }
    return rows;
}

// The tables a scenario leaves alone, as the setup made them.
inline std::string Untouched(const Tables& tables, bool documents, bool positions, bool counter) {
    constexpr int kFirst = documents::kFirstDocuments;
    if (documents && tabletest::ReadRows(tables.At(0)) != Documents(1, kFirst)) {
        return "Dokumente changed";
    }
    if (positions && tabletest::ReadRows(tables.At(1)) != Positions(1, kFirst)) {
        return "Positionen changed";
    }
    if (counter &&
        tabletest::ReadRows(tables.At(2)) != std::vector{documents::CounterRow(kFirst)}) {
        return "Zaehler changed";
    }
    return {};
}

// The names in the database (its folder, or inside the single file) that
// start with prefix, case aside.
inline std::vector<std::string> NamesStarting(zad::TZadLocalSession& session,
                                              const std::string& prefix) {
    std::vector<std::string> found;
    zad::TZadServices& services = *session.GetServices();
    zad::TzfFileSystem& fs = *services.DatabaseFileSystem();
    const zad::AnsiString pattern = services.IsSingleFile != 0
                                        ? zad::AnsiString("*.*")
                                        : zad::ExpandRelativePath(session.Location, "*.*");
    const auto same = [](char a, char b) { return std::tolower(a) == std::tolower(b); };
    zad::TzfFindFileRec rec;
    for (bool more = fs.FindFirst(pattern, 0, rec); more; more = fs.FindNext(rec)) {
        const std::string name(rec.Name);
        if (name.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), name.begin(), same)) {
            found.push_back(name);
        }
    }
    fs.FindClose(rec);
    return found;
}

// The table made by commit n of "createtable".
inline std::string NewTable(int n) {
    return "Neu" + std::to_string(n);
}

// The index made on Name of "Dokumente" by commit n of "createindex".
inline std::string NewIndex(int n) {
    return "Name" + std::to_string(n);
}

// The table "Extra<n>" the changes work on: creation_rows.h's layout,
// kExtraRows rows with memos and pictures, the index "NachName" on Name.
inline constexpr int kExtraRows = 12;

inline std::string ExtraTable(int n) {
    return "Extra" + std::to_string(n);
}

inline int16_t MakeExtra(zad::TZadLocalSession& session, const std::string& name) {
    if (const int16_t made = creation::MakeTable(session, name); made < 0) return made;
    const int16_t slot =
        session.OpenTable(name, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    auto* table = slot > 0 ? dynamic_cast<zad::TZadTable*>(
                                 session.GetRelation(static_cast<uint16_t>(slot)))
                           : nullptr;
    if (table == nullptr) return slot < 0 ? slot : int16_t{-1};
    if (const int16_t filled = creation::FillTable(*table, kExtraRows); filled < 0) return filled;
    if (const int16_t indexed = creation::MakeIndex(*table); indexed < 0) return indexed;
    return session.CloseRelation(static_cast<uint16_t>(slot), true, true);
}

// The table's slot in the session, opened when it is not open. Null when
// it does not open (slot the answer).
inline zad::TZadTable* ExtraOpen(zad::TZadLocalSession& session, const std::string& name,
                                 int16_t& slot) {
    slot = session.FindRelation(name);
    if (slot <= 0) {
        slot = session.OpenTable(name, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    }
    return slot > 0 ? dynamic_cast<zad::TZadTable*>(
                          session.GetRelation(static_cast<uint16_t>(slot)))
                    : nullptr;
}

// "" when the table holds every row, sound, with its index.
inline std::string ExtraWhole(zad::TZadTable& table) {
    std::vector<tabletest::Row> expected;
    for (int n = 1; n <= kExtraRows; ++n) expected.push_back(creation::RowOf(n));
    if (tabletest::ReadRows(table) != expected) return "the rows differ";
    if (table.IndexNumberOfFile(creation::kIndex) < 0) return "its index is gone";
    return tabletest::CheckTable(table);
}

// What is left of the table named name that is not there: "" when nothing
// (the lock and moves files a killed session left are no part of a table).
inline std::string ExtraLeft(zad::TZadLocalSession& session, const std::string& name) {
    for (const std::string& file : NamesStarting(session, name)) {
        const std::string rest = file.substr(name.size());
        if (rest.empty() || (rest[0] != '.' && rest[0] != '!')) continue;
        if (rest == ".net" || rest == ".mov") continue;
        return file;
    }
    return {};
}

// The spelling of "extra" that commit n of "recasetable" gives the table:
// a letter upper-cased where n has its bit set.
inline std::string Recased(int n) {
    std::string name = "extra";
    for (size_t j = 0; j < name.size(); ++j) {
        if (((n >> j) & 1) != 0) name[j] = static_cast<char>(std::toupper(name[j]));
    }
    return name;
}

// Walks the creations from the first commit on: present(n) answers whether
// commit n's table or index is there (and sound; problem set when it is
// there only in part), and none may follow one that is absent. The last
// present, or -1 with problem.
template <class Present>
int LastCreated(std::string& problem, Present present) {
    constexpr int kFirst = documents::kFirstDocuments;
    int last = kFirst;
    // Commits go no further than a few beyond the first documents.
    for (int n = kFirst + 1; n <= kFirst + 10; ++n) {
        const bool there = present(n);
        if (!problem.empty()) return -1;
        if (there && last != n - 1) {
            problem =
                "commit " + std::to_string(n) + " there, " + std::to_string(last + 1) + " not";
            return -1;
        }
        if (there) last = n;
    }
    return last;
}

}  // namespace detail

// Every scenario, in the order the test runs them.
inline const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> all = {
        // A document over three tables, one transaction: rows in each, the
        // counter updated.
        {"documents",
         [](zad::TZadLocalSession& session, const Tables& tables, int n) {
             return documents::SaveDocument(session, tables, n);
         },
         [](zad::TZadLocalSession&, const Tables& tables, std::string& problem) {
             int n = -1;
             problem = documents::CheckDocuments(tables, n);
             return problem.empty() ? n : -1;
         }},
        // One record appended without a transaction: the table's own flush.
        {"record",
         [](zad::TZadLocalSession&, const Tables& tables, int n) -> int16_t {
             return tabletest::AppendRow(tables.At(0), documents::DocumentRow(n)) == n ? 0 : -1;
         },
         [](zad::TZadLocalSession&, const Tables& tables, std::string& problem) {
             return detail::Bracketed(tables, problem, [&] {
                 const int n = tables.At(0).GetRecordCount();
                 if (tabletest::ReadRows(tables.At(0)) != detail::Documents(1, n)) {
                     problem = "Dokumente differ from " + std::to_string(n) + " documents";
                 }
                 if (problem.empty()) problem = detail::Untouched(tables, false, true, true);
                 if (problem.empty()) problem = detail::Sound(tables);
                 return n;
             });
         }},
        // One record changed in place without a transaction (its memo too).
        {"update",
         [](zad::TZadLocalSession&, const Tables& tables, int n) {
             return tabletest::UpdateRow(tables.At(2), 1, documents::CounterRow(n));
         },
         [](zad::TZadLocalSession&, const Tables& tables, std::string& problem) {
             return detail::Bracketed(tables, problem, [&] {
                 // "Stand <n>", its memo "Dokumente <n>".
                 const std::vector<tabletest::Row> rows = tabletest::ReadRows(tables.At(2));
                 const int n = rows.size() == 1 && rows[0].Name.starts_with("Stand ")
                                   ? std::atoi(rows[0].Name.c_str() + 6)
                                   : -1;
                 if (rows != std::vector{documents::CounterRow(n)}) {
                     problem = "Zaehler holds no whole counter";
                 }
                 if (problem.empty()) problem = detail::Untouched(tables, true, true, false);
                 if (problem.empty()) problem = detail::Sound(tables);
                 return n;
             });
         }},
        // The positions of a document, one to three rows, in one transaction
        // over one table.
        {"table",
         [](zad::TZadLocalSession& session, const Tables& tables, int n) -> int16_t {
             if (const int16_t started = session.StartTransaction(); started < 0) return started;
             bool ok = true;
             for (int p = 1; ok && p <= documents::PositionCount(n); ++p) {
                 ok = tabletest::AppendRow(tables.At(1), documents::PositionRow(n, p)) > 0;
             }
             const int16_t ended = session.EndTransaction(ok);
             return ok ? ended : -1;
         },
         [](zad::TZadLocalSession&, const Tables& tables, std::string& problem) {
             return detail::Bracketed(tables, problem, [&] {
                 const std::vector<tabletest::Row> rows = tabletest::ReadRows(tables.At(1));
                 const int n = rows.empty() ? 0 : rows.back().Nr / 100;
                 if (rows != detail::Positions(1, n)) {
                     problem = "Positionen differ from " + std::to_string(n) + " documents";
                 }
                 if (problem.empty()) problem = detail::Untouched(tables, true, false, true);
                 if (problem.empty()) problem = detail::Sound(tables);
                 return n;
             });
         }},
        // A table made, with a memo and a blob column: whole or absent.
        {"createtable",
         [](zad::TZadLocalSession& session, const Tables&, int n) {
             return creation::MakeTable(session, detail::NewTable(n));
         },
         [](zad::TZadLocalSession& session, const Tables& tables, std::string& problem) {
             const int n = detail::LastCreated(problem, [&](int i) {
                 const std::string name = detail::NewTable(i);
                 const int16_t slot = session.OpenTable(name, zad::WideString(), 0,
                                                        zad::TZadLocalSession::kSystemFlags);
                 if (slot == -37) {
                     const std::vector<std::string> left = detail::NamesStarting(session, name);
                     if (!left.empty()) problem = name + " absent, " + left.front() + " left";
                     return false;
                 }
                 auto* table = slot > 0 ? dynamic_cast<zad::TZadTable*>(
                                              session.GetRelation(static_cast<uint16_t>(slot)))
                                        : nullptr;
                 if (table == nullptr) {
                     problem = name + " refused: " + std::to_string(slot);
                 } else if (table->GetColumnCount() != 4 || table->GetRecordCount() != 0) {
                     problem = name + " not as made";
                 } else if (const std::string sound = tabletest::CheckTable(*table);
                            !sound.empty()) {
                     problem = name + ": " + sound;
                 }
                 return true;
             });
             if (problem.empty()) problem = detail::Untouched(tables, true, true, true);
             return problem.empty() ? n : -1;
         }},
        // An index made on Name of "Dokumente", which holds the first
        // documents: whole (listed, its file there, the table sound) or
        // absent (not listed, no file of it left).
        {"createindex",
         [](zad::TZadLocalSession&, const Tables& tables, int n) -> int16_t {
             const int16_t slot = tables.At(0).CreateIndex(detail::NewIndex(n), u"Name", {});
             return slot < 0 ? slot : 0;
         },
         [](zad::TZadLocalSession& session, const Tables& tables, std::string& problem) {
             const int n = detail::LastCreated(problem, [&](int i) {
                 const std::string name = detail::NewIndex(i);
                 const bool listed = tables.At(0).IndexNumberOfFile(name) >= 0;
                 const bool file =
                     !detail::NamesStarting(session, documents::kTables[0] + "!" + name + ".")
                          .empty();
                 if (listed != file) {
                     problem = name +
                               (listed ? " listed without its file" : " not listed, its file left");
                 }
                 return listed;
             });
             if (problem.empty()) problem = detail::Untouched(tables, true, true, true);
             if (problem.empty()) problem = detail::Sound(tables);
             return problem.empty() ? n : -1;
         }},
        // The table "Extra<n-1>" renamed to "Extra<n>": whole under exactly
        // one name, nothing of it under another.
        {"renametable",
         [](zad::TZadLocalSession& session, const Tables&, int n) {
             return session.RenameTable(detail::ExtraTable(n - 1), detail::ExtraTable(n), {});
         },
         [](zad::TZadLocalSession& session, const Tables& tables, std::string& problem) {
             constexpr int kFirst = documents::kFirstDocuments;
             int n = -1;
             for (int i = kFirst; i <= kFirst + 3 && problem.empty(); ++i) {
                 const std::string name = detail::ExtraTable(i);
                 int16_t slot = 0;
                 zad::TZadTable* table = detail::ExtraOpen(session, name, slot);
                 if (table == nullptr) {
                     if (slot != -37) problem = name + " refused: " + std::to_string(slot);
                     if (const std::string left = detail::ExtraLeft(session, name); !left.empty()) {
                         problem = name + " absent, " + left + " left";
                     }
                     continue;
                 }
                 if (n >= 0) {
                     problem = "under " + detail::ExtraTable(n) + " and " + name;
                 } else if (const std::string whole = detail::ExtraWhole(*table); !whole.empty()) {
                     problem = name + ": " + whole;
                 }
                 n = i;
                 session.CloseRelation(static_cast<uint16_t>(slot), true, true);
             }
             if (problem.empty() && n < 0) problem = "under no name";
             if (problem.empty()) problem = detail::Untouched(tables, true, true, true);
             return problem.empty() ? n : -1;
         },
         [](zad::TZadLocalSession& session) {
             return detail::MakeExtra(session, detail::ExtraTable(documents::kFirstDocuments));
         }},
        // The table "extra" renamed from the spelling of commit n-1 to that
        // of commit n: whole in any spelling, every file of it spelt alike.
        {"recasetable",
         [](zad::TZadLocalSession& session, const Tables&, int n) {
             return session.RenameTable(detail::Recased(n - 1), detail::Recased(n), {});
         },
         [](zad::TZadLocalSession& session, const Tables& tables, std::string& problem) {
             constexpr int kFirst = documents::kFirstDocuments;
             int16_t slot = 0;
             zad::TZadTable* table = detail::ExtraOpen(session, "EXTRA", slot);
             if (table == nullptr) {
                 problem = "EXTRA refused: " + std::to_string(slot);
                 return -1;
             }
             if (const std::string whole = detail::ExtraWhole(*table); !whole.empty()) {
                 problem = "EXTRA: " + whole;
             }
             session.CloseRelation(static_cast<uint16_t>(slot), true, true);
             std::string spelt;
             for (const std::string& file : detail::NamesStarting(session, "extra")) {
                 const std::string rest = file.substr(5);
                 if (rest.empty() || (rest[0] != '.' && rest[0] != '!')) continue;
                 if (rest == ".net" || rest == ".mov") continue;
                 if (rest == ".zcr" && problem.empty()) problem = file + " left";
                 if (spelt.empty()) spelt = file.substr(0, 5);
                 if (file.substr(0, 5) != spelt && problem.empty()) {
                     problem = "spelt " + spelt + " and " + file;
                 }
             }
             int n = -1;
             for (int i = kFirst; i <= kFirst + 10; ++i) {
                 if (detail::Recased(i) == spelt) n = i;
             }
             if (problem.empty() && n < 0) problem = "spelt as no commit: " + spelt;
             if (problem.empty()) problem = detail::Untouched(tables, true, true, true);
             return problem.empty() ? n : -1;
         },
         [](zad::TZadLocalSession& session) {
             return detail::MakeExtra(session, detail::Recased(documents::kFirstDocuments));
         }},
        // "Extra" rebuilt with the column C<n> added and C<n-1> dropped:
        // whole with the old or the new columns, nothing set aside left.
        {"altertable",
         [](zad::TZadLocalSession& session, const Tables&, int n) -> int16_t {
             int16_t slot = 0;
             if (detail::ExtraOpen(session, "Extra", slot) == nullptr) return slot < 0 ? slot : -1;
             return creation::AlterColumns(session, static_cast<uint16_t>(slot),
                                           "C" + std::to_string(n), "C" + std::to_string(n - 1));
         },
         [](zad::TZadLocalSession& session, const Tables& tables, std::string& problem) {
             int16_t slot = 0;
             zad::TZadTable* table = detail::ExtraOpen(session, "Extra", slot);
             if (table == nullptr) {
                 problem = "Extra refused: " + std::to_string(slot);
                 return -1;
             }
             int n = -1;
             const int columns = table->GetColumnCount();
             const std::string last = columns == 5 ? table->GetColumnName(5) : std::string();
             if (last.size() > 1 && last[0] == 'C') n = std::atoi(last.c_str() + 1);
             if (n < 0 || last != "C" + std::to_string(n) || table->GetColumnName(4) != "Bild") {
                 problem = "Extra has columns of no commit";
             } else if (const std::string whole = detail::ExtraWhole(*table); !whole.empty()) {
                 problem = "Extra: " + whole;
             }
             for (const std::string& file : detail::NamesStarting(session, "Extra")) {
                 if (problem.empty() && file.find('~') != std::string::npos) {
                     problem = file + " left";
                 }
             }
             if (problem.empty()) problem = detail::Untouched(tables, true, true, true);
             return problem.empty() ? n : -1;
         },
         [](zad::TZadLocalSession& session) -> int16_t {
             if (const int16_t made = detail::MakeExtra(session, "Extra"); made < 0) return made;
             int16_t slot = 0;
             if (detail::ExtraOpen(session, "Extra", slot) == nullptr) return slot;
             const std::string first = "C" + std::to_string(documents::kFirstDocuments);
             if (const int16_t altered =
                     creation::AlterColumns(session, static_cast<uint16_t>(slot), first, "");
                 altered < 0) {
                 return altered;
             }
             return session.CloseRelation(static_cast<uint16_t>(slot), true, true);
         }},
        // The table "Extra<n>" deleted: whole or gone, the earlier ones
        // gone first.
        {"droptable",
         [](zad::TZadLocalSession& session, const Tables&, int n) {
             return session.DeleteTable(detail::ExtraTable(n), {}, {}, 0);
         },
         [](zad::TZadLocalSession& session, const Tables& tables, std::string& problem) {
             constexpr int kFirst = documents::kFirstDocuments;
             int n = kFirst;
             for (int i = kFirst + 1; i <= kFirst + 3 && problem.empty(); ++i) {
                 const std::string name = detail::ExtraTable(i);
                 int16_t slot = 0;
                 zad::TZadTable* table = detail::ExtraOpen(session, name, slot);
                 if (table == nullptr) {
                     if (slot != -37) {
                         problem = name + " refused: " + std::to_string(slot);
                     } else if (const std::string left = detail::ExtraLeft(session, name);
                                !left.empty()) {
                         problem = name + " gone, " + left + " left";
                     } else if (n != i - 1) {
                         problem = name + " gone, " + detail::ExtraTable(n + 1) + " not";
                     } else {
                         n = i;
                     }
                     continue;
                 }
                 if (const std::string whole = detail::ExtraWhole(*table); !whole.empty()) {
                     problem = name + ": " + whole;
                 }
                 session.CloseRelation(static_cast<uint16_t>(slot), true, true);
             }
             if (problem.empty()) problem = detail::Untouched(tables, true, true, true);
             return problem.empty() ? n : -1;
         },
         [](zad::TZadLocalSession& session) -> int16_t {
             for (int i = 1; i <= 3; ++i) {
                 const int16_t made =
                     detail::MakeExtra(session, detail::ExtraTable(documents::kFirstDocuments + i));
                 if (made < 0) return made;
             }
             return 0;
         }},
    };
    return all;
}

inline const Scenario* FindScenario(const std::string& name) {
    for (const Scenario& scenario : Scenarios()) {
        if (name == scenario.Name) return &scenario;
    }
    return nullptr;
}

}  // namespace powercut
