// Full-text search results.

#include "engine/language/fulltext_result.h"

#include <algorithm>

#include "engine/storage/bookmark_list.h"

namespace zad {

// A negative record count becomes 0 for both the bit array and count_, so every later range check
// fails and the result stays empty.
TZadFulltextResult::TZadFulltextResult(std::string_view text, int32_t recordCount,
                                       std::u16string_view conditionText)
    : Text(text),
      ConditionText(conditionText),
      Hits(std::max(recordCount, 0), false),
      count_(std::max(recordCount, 0)) {}

// The answer is 0 whether or not n was in range, so a caller cannot tell from it that a number was
// ignored.
int32_t TZadFulltextResult::Include(int32_t n) {
    if (n >= 1 && n <= count_) Hits.IncludeBit(n - 1);
    return 0;
}

void TZadFulltextResult::Exclude(int32_t n) {
    if (n >= 1 && n <= count_) Hits.ExcludeBit(n - 1);
}

bool TZadFulltextResult::Contains(int32_t n) const {
    return n >= 1 && n <= count_ && Hits.GetBit(n - 1);
}

int32_t TZadFulltextResult::GetRank(int32_t) const {
    return 0;
}

void TZadFulltextResult::MarkBookmarks(TZadBookmarkList& list, int32_t mode) const {
    switch (mode) {
        case kMarkReplace:
            // Clearing first leaves exactly the hits in the list, added in ascending record order.
            list.Clear();
            for (int32_t n = 1; n <= count_; ++n) {
                if (Contains(n)) list.Add(n);
            }
            break;
        case kMarkToggle:
            for (int32_t n = 1; n <= count_; ++n) {
                if (Contains(n)) list.Toggle(n);
            }
            break;
        case kMarkRemoveHits:
        case kMarkKeepOnlyHits:
            // Walks the list's slots rather than asking it for every record
            // number, so a large table costs one pass over the list.
            for (int32_t slot = 0; slot < list.Top(); ++slot) {
                const int32_t r = list.GetItem(slot);
                // Entries outside 1..count_ stay in the list in both modes, since the search says
                // nothing about them.
                if (r < 1 || r > count_) continue;
                // One comparison serves both modes: with kMarkRemoveHits the right side is true
                // and hits go; with kMarkKeepOnlyHits it is false and the others go.
                if (Contains(r) == (mode == kMarkRemoveHits)) list.Delete(slot);
            }
            break;
        default:
            break;
    }
}

}  // namespace zad
