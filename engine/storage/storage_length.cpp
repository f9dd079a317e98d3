#include "engine/storage/storage_length.h"

#include <algorithm>

namespace zad {

int64_t StorageFileLength(const TZadClientStorage& client) {
    const int64_t storageBytes = client.StorageSize();
    const TZadStorage* storage = client.Storage();
    int64_t fileBytes = 0;
    try {
        fileBytes = std::max<int64_t>(0, storage->FileSystem()->GetFileSize(storage->Handle()));
    } catch (const rtl::Exception&) {
        return storageBytes;
    }
    // The storage is longer than the file rounded to whole tiles only while
    // pages added in this process wait for their flush.
    const int64_t tile = storage->TileSize();
    const int64_t fileInTiles = (fileBytes + tile - 1) / tile * tile;
    return storageBytes > fileInTiles ? storageBytes : fileBytes;
}

}  // namespace zad
