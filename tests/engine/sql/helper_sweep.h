#pragma once
// What the kill sweeps of a creation and of a change of a table share: a
// database in the folder "db" of a temporary folder (beside it "cut" for a
// power cut's keeping), its files kept and put back between runs, sessions
// on it, and the helper (table_creation_helper) run until it ends or is
// killed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/spare_files.h"
#include "platform/rtl/cp1252.h"
#include "tests/engine/sql/creation_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace creation {

using Snapshot = std::map<std::string, std::string>;

inline bool StartsWith(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), name.begin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// The table of that name in the session, opened; null when it does not
// open (slot the answer).
inline zad::TZadTable* OpenNamed(zad::TZadLocalSession& session, const char* name, int16_t& slot) {
    slot = session.OpenTable(name, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    if (slot <= 0) return nullptr;
    return dynamic_cast<zad::TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)));
}

class HelperSweep {
protected:
    // The database's folder; beside it "cut" for a power cut's keeping.
    std::filesystem::path Folder() const { return dir.path() / "db"; }

    // Both folders, and the single-file database in "db" when single.
    void MakeFolders(bool single) const {
        std::filesystem::create_directories(Folder());
        std::filesystem::create_directories(dir.path() / "cut");
        if (single) zad::TzfCompoundFileIntf::CreateCompoundFile((Folder() / kDatabase).string());
    }

    std::unique_ptr<zad::TZadLocalSession> OpenSessionOn(bool single) const {
        auto session = std::make_unique<zad::TZadLocalSession>();
        session->Open(7);
        const std::string location = single ? (Folder() / kDatabase).string() : Folder().string();
        session->SetLocation(rtl::Utf8ToCp1252(location));
        EXPECT_EQ(session->OpenDatabase(), 0);
        return session;
    }

    // Every file of the folder, as bytes (a process's spare files aside).
    Snapshot FolderFiles() const {
        Snapshot files;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            if (zad::IsSpareFileName(name)) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // The folder as files holds it, "cut" emptied.
    void PutBack(const Snapshot& files) const {
        std::filesystem::remove_all(dir.path() / "cut");
        std::filesystem::create_directory(dir.path() / "cut");
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            std::filesystem::remove_all(entry.path());
        }
        for (const auto& [name, bytes] : files) {
            std::ofstream(Folder() / name, std::ios::binary) << bytes;
        }
    }

    // The helper's output lines; none when it was killed. returned_ tells
    // whether it said that its work returned, exit_code_ how it ended.
    std::vector<std::string> RunHelper(const std::vector<std::string>& args) {
        testsupport::ChildProcess child(TABLE_CREATION_HELPER, args);
        std::vector<std::string> lines;
        returned_ = false;
        for (std::string line = child.ReadLine(120000); !line.empty();
             line = child.ReadLine(120000)) {
            if (line == "returned") {
                returned_ = true;
            } else {
                lines.push_back(line);
            }
        }
        exit_code_ = child.Wait();
        return lines;
    }

    // The first line of an uncounted run, "calls <n> returned <k>": the
    // changing calls the work made and the one after which it returned.
    // False (a test failure recorded) when the run or the line is wrong.
    bool Counted(const std::vector<std::string>& lines, int64_t& calls, int64_t& returned) const {
        EXPECT_EQ(exit_code_, 0) << (lines.empty() ? "" : lines[0]);
        if (exit_code_ != 0 || lines.empty()) return false;
        long long c = 0;
        long long r = 0;
        if (std::sscanf(lines[0].c_str(), "calls %lld returned %lld", &c, &r) != 2) {
            ADD_FAILURE() << lines[0];
            return false;
        }
        calls = c;
        returned = r;
        return true;
    }

    // The names in the database (the folder, or inside the single-file
    // database, those with "\" before them) and beside it (the lock files
    // and marks of a single-file database) that start with prefix and that
    // keep takes (all when it is empty).
    std::vector<std::string> FilesStarting(
        zad::TZadLocalSession& session, const std::string& prefix, bool single,
        const std::function<bool(const std::string&)>& keep = {}) const {
        std::vector<std::string> found;
        const auto take = [&](const std::string& name) { return !keep || keep(name); };
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            if ((StartsWith(name, prefix) || StartsWith(name, "Firma!" + prefix)) && take(name)) {
                found.push_back(name);
            }
        }
        if (single) {
            zad::TzfFileSystem& database = *session.GetServices()->DatabaseFileSystem();
            zad::TzfFindFileRec rec;
            for (bool more = database.FindFirst("\\*", 0, rec); more;
                 more = database.FindNext(rec)) {
                if (StartsWith(rec.Name, prefix) && take(rec.Name))
                    found.push_back("\\" + rec.Name);
            }
            database.FindClose(rec);
        }
        return found;
    }

    testsupport::TempDir dir;
    int exit_code_ = 0;
    bool returned_ = false;
};

}  // namespace creation
