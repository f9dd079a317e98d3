#pragma once
// The constant catalogue behind res_words.h: one record per reserved word and
// built-in, in collation order. res_word_table.cpp is generated source.

#include <array>

#include "engine/language/res_words.h"

namespace zad {

extern const std::array<TZadResWord, kResWordCount> kResWordTable;

}  // namespace zad
