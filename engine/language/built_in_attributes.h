#pragma once
// The signatures of the built-in functions, as the compiler checks calls
// against them: one TMemberAttributes per catalogue entry of kind 1 (a function
// returning a value) whose result type is a known type, in catalogue order.
// "Choice" and "Wert" are left out: their result type "Variant" is none.

#include <cstdint>
#include <vector>

#include "engine/language/easy_object_classes.h"
#include "engine/language/member_attributes.h"
#include "engine/language/res_words.h"

namespace zad {

// Builds list from the catalogue words. Per entry of kind 1, in order: the
// result type mapped through classes.TypeNameToTypeId (empty for no result; a
// name that is no type skips the entry); Id the low 16 bits of the code; Name
// and AltName the entry's name; the parameters parsed from Params; MinArgCount
// and Help as the entry gives them. Answers 0, or the negated code of a
// parameter text that does not parse, which ends the build; list then holds
// the entries taken before it.
int16_t BuildBuiltInAttributes(const TZadResWords& words, std::vector<TMemberAttributes>& list,
                               const TEasyObjectClasses& classes = ObjectClasses());

// The process's table: built once, on first use, from a copy of the catalogue
// (against the fixed type names only, so that no class registered meanwhile
// changes it), and freed at exit.
const std::vector<TMemberAttributes>& BuiltInAttributes();
// 0, or the negative code that ended the table's build.
int16_t BuiltInAttributesStatus();

// The first entry of the table whose Id is group << 8 | number. False and an
// empty record when there is none.
bool GetBuiltInAttributes(uint8_t group, uint8_t number, TMemberAttributes& attrs);

}  // namespace zad
