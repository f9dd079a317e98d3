#pragma once
// The files and changes the page-journal tests flush, in this process and in
// the helper that is killed while it flushes: three storages of a table
// (pages overwritten, a file grown, a file cut) and the moves file that the
// commit step appends to.

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/crc32.h"
#include "engine/storage/page_journal.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/storage/helper/page_pattern.h"

namespace storagetest {

inline const rtl::AnsiString kJournalName = "t.jnl";
inline const rtl::AnsiString kMovesName = "t.mov";
// The files a journal flush changes, moves file last.
inline const std::vector<std::string> kJournalFiles = {"t.dat", "t.idx", "t.mmo", "t.mov"};
constexpr int32_t kScenarioTile = 8192;
constexpr int32_t kIndexPage = 16384;

inline void PutFile(zad::TzfFileSystem& fs, const rtl::AnsiString& name,
                    const std::vector<uint8_t>& bytes) {
    const int32_t h = fs.CreateFile(name);
    if (h < 0) return;
    if (!bytes.empty()) fs.WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    fs.CloseFile(h);
}

inline std::vector<uint8_t> Pages(uint32_t seed, int32_t pages, int32_t pageSize) {
    std::vector<uint8_t> bytes;
    for (int32_t p = 0; p < pages; ++p) {
        const std::vector<uint8_t> page = PagePattern(seed, p, pageSize);
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    return bytes;
}

// The files before the flush: "t.dat" 4 tiles, "t.idx" 2 pages of 2 tiles,
// "t.mmo" 3 tiles, "t.mov" two move entries.
inline void WriteScenarioFiles(zad::TzfFileSystem& fs) {
    PutFile(fs, "t.dat", Pages(1, 4, kScenarioTile));
    PutFile(fs, "t.idx", Pages(2, 2, kIndexPage));
    PutFile(fs, "t.mmo", Pages(3, 3, kScenarioTile));
    PutFile(fs, "t.mov", std::vector<uint8_t>(16, 7));
}

struct Scenario {
    std::vector<std::unique_ptr<zad::TZadClientStorage>> clients;
    std::vector<zad::TZadClientStorage*> Storages() const {
        std::vector<zad::TZadClientStorage*> list;
        for (const auto& c : clients) list.push_back(c.get());
        return list;
    }
};

inline void Overwrite(zad::TZadClientStorage& client, int32_t page, uint32_t seed) {
    const std::vector<uint8_t> bytes = PagePattern(seed, page, client.PageSize());
    client.Site()->Allocate(page);
    client.Site()->Write(bytes.data(), 0, 0, client.PageSize());
}

// Opens the three storages and changes them: "t.dat" pages 1 and 3
// overwritten and page 5 added (the file grows), "t.idx" page 0
// overwritten and page 2 added, "t.mmo" page 0 overwritten and cut to one
// tile. Exclusive: the storages hold their files so that no other handle
// opens them.
inline Scenario ChangeScenario(zad::TZadPageManager& manager, zad::TzfFileSystem& fs,
                               bool exclusive = false) {
    Scenario s;
    const auto open = [&](const char* name, int32_t pageSize) {
        auto client = std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1);
        client->SetName(rtl::AnsiToWide(name));
        client->SetPageSize(pageSize);
        client->Open(false, exclusive);
        s.clients.push_back(std::move(client));
        return s.clients.back().get();
    };
    zad::TZadClientStorage* data = open("t.dat", kScenarioTile);
    zad::TZadClientStorage* index = open("t.idx", kIndexPage);
    zad::TZadClientStorage* memo = open("t.mmo", kScenarioTile);
    Overwrite(*data, 3, 11);
    Overwrite(*data, 1, 11);
    Overwrite(*data, 5, 11);
    Overwrite(*index, 0, 12);
    Overwrite(*index, 2, 12);
    Overwrite(*memo, 0, 13);
    memo->SetPageCount(1);
    return s;
}

// The commit step of the scenario: one move entry appended, then the
// journal deleted.
inline void CommitScenario(zad::TzfFileSystem& fs, zad::TZadPageJournal& journal) {
    const int32_t h = fs.OpenFile(kMovesName, zad::kOpenReadWrite | zad::kShareDenyNone);
    const std::vector<uint8_t> move(8, 9);
    if (h < 0 || fs.WriteAt(h, move.data(), 16, 8) != 8) {
        if (h >= 0) fs.CloseFile(h);
        throw zad::EZadPageManager("Moves", "cannot append");
    }
    fs.CloseFile(h);
    journal.Commit();
}

inline void FlushScenario(zad::TzfFileSystem& fs, Scenario& s, bool sync) {
    zad::FlushThroughJournal(fs, kJournalName, s.Storages(), {{kMovesName, 16}}, sync,
                             [&](zad::TZadPageJournal& journal) { CommitScenario(fs, journal); });
}

// A journal of one image built byte by byte, with right CRCs, to show what a
// restore refuses even when nothing is torn. With a record (version 2 and
// up) the commit record's name follows the file table.
inline std::string BuildJournal(uint16_t version, const std::string& fileName, int64_t oldLength,
                                int64_t offset, const std::string& image,
                                const std::string& record = {}) {
    using zad::TzfMemory;
    std::string images(zad::kPageJournalImageHead, '\0');
    TzfMemory::WriteWord(images.data(), 0, 0);
    TzfMemory::WriteInt64(images.data(), 2, offset);
    TzfMemory::WriteInteger(images.data(), 10, static_cast<int32_t>(image.size()));
    images += image;
    std::string crc(4, '\0');
    TzfMemory::WriteInteger(crc.data(), 0,
                            static_cast<int32_t>(zad::Crc32(images.data(), images.size())));
    images += crc;
    std::string table(1, static_cast<char>(fileName.size()));
    table += fileName;
    std::string length(8, '\0');
    TzfMemory::WriteInt64(length.data(), 0, oldLength);
    table += length;
    if (!record.empty()) table += static_cast<char>(record.size()) + record;
    std::string header(zad::kPageJournalHeaderSize, '\0');
    const int64_t tableAt = zad::kPageJournalHeaderSize + static_cast<int64_t>(images.size());
    TzfMemory::WriteInteger(header.data(), 0, static_cast<int32_t>(zad::kPageJournalMagic));
    TzfMemory::WriteWord(header.data(), 4, version);
    TzfMemory::WriteWord(header.data(), 8, 1);
    TzfMemory::WriteInteger(header.data(), 12, 1);
    TzfMemory::WriteInt64(header.data(), 16, tableAt);
    TzfMemory::WriteInt64(header.data(), 24, tableAt + static_cast<int64_t>(table.size()));
    TzfMemory::WriteInteger(header.data(), 32,
                            static_cast<int32_t>(zad::Crc32(table.data(), table.size())));
    TzfMemory::WriteInteger(header.data(), 36,
                            static_cast<int32_t>(zad::Crc32(header.data(), 36)));
    return header + images + table;
}

}  // namespace storagetest
