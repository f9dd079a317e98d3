/*
 * Clears index field lists and widens a short list to a full one, whose cleared entries past the
 * tenth keep column 0, the end mark.
 */
#include "engine/language/index_field_lists.h"

#include <algorithm>

namespace zad {

void ClearShortIndexFieldList(TZadShortIndexFieldList& list) {
    list.Fields.fill({});
}

void ClearIndexFieldList(TZadIndexFieldList& list) {
    list.Fields.fill({});
}

void ConvertShortIndexFieldList(const TZadShortIndexFieldList& source, TZadIndexFieldList& target) {
    ClearIndexFieldList(target);
    std::copy(source.Fields.begin(), source.Fields.end(), target.Fields.begin());
}

}  // namespace zad
