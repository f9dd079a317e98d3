/*
 * Gives a relation's engine-table interface, passing null through without calling the relation.
 */
#include "engine/language/engine_table.h"

#include "engine/language/relation.h"

namespace zad {

IZadEngineTable* AsEngineTable(TZadRelation* relation) {
    return relation != nullptr ? relation->EngineTable() : nullptr;
}

}  // namespace zad
