#pragma once
// The American Soundex code of a name: its first letter and three digits
// for the consonants that follow (B F P V 1; C G J K Q S X Z 2; D T 3; L 4;
// M N 5; R 6), padded with "0". Vowels and Y part two equal codes, H and W
// do not, and a consonant with the code of the letter before it counts
// once. Only the letters A..Z count, in either case; everything else in the
// text is passed over. A text without such a letter has the empty code.
//
// The language's "similar" operator and its Soundex function use it on the
// ANSI form of their texts.

#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

AnsiString SoundexCode(std::string_view text);

}  // namespace zad
