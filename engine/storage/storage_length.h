#pragma once
// Where a storage's file really ends.
//
// The page cache keeps a storage in whole tiles and hands out the part of the
// last tile beyond the file's end as zeros, so the storage's size cannot tell
// where a file that was cut short ends: its missing records, nodes or blocks
// would read back as zeros. Readers that must tell such a file from a whole
// one ask for this length instead.

#include <cstdint>

#include "engine/storage/client_storage.h"

namespace zad {

// The file's own length, or the storage's while pages this process added wait
// for their flush (the file then lags behind the storage). The storage's size
// when the file system cannot answer. REQUIRES: client is open.
int64_t StorageFileLength(const TZadClientStorage& client);

}  // namespace zad
