#pragma once
// HTML text as plain text: tags dropped, character entities decoded. The
// string built-in that strips HTML and the classic full-text scanner's HTML
// mode share it.
//
// An entity is the name between "&" and ";", compared without regard to
// case. Families, tried in this order, where "?" is the letter in front of
// the family's name:
//
//   ?uml    A 196, O 214, U 220, a 228, o 246, u 252
//   ?ring   A or a 197
//   ?slash  O 216, c 162, o 248
//   ?tilde  N 209, n 241
//   ??lig   AE 198, ae 230, sz 223; A, a or s before another letter 0
//   ?acute  A 193, E 201, I 205, O 211, U 218, a 225, e 233, i 237, o 243, u 250
//   ?grave  A 192, E 200, I 204, O 210, U 217, a 224, e 232, i 236, o 242, u 249
//   ?circ   A 194, E 202, I 206, O 212, U 219, a 226, e 234, i 238, o 244, u 251
//
// A letter a family does not list gives itself. Then the names copy 169,
// amp 38, quot 34, lt 60, gt 62, reg 174, trade 153, nbsp 32, and "#" with a
// decimal number: that code. Anything else is "?" (63).
//
// The codes are Windows-1252 characters (trade is the code page's 153, the
// trade mark sign); a number from 256 up is taken as a UTF-16 code unit, and
// one beyond 65535 is "?".

#include <string_view>

#include "engine/storage/zad_variant.h"

namespace zad {

// The character an entity name stands for, as a UTF-16 unit; '?' for a name
// that is none.
char16_t DecodeEntity(std::u16string_view name);

// The text with "<" and everything up to the next ">" removed (to the end when
// no ">" follows), and every "&" followed by a character other than a blank
// or control character and later by ";" replaced by the entity's character.
// An entity that decodes to "?" is kept as it stands ("&", name, ";"), and so
// is an "&" with no ";" after it.
WideString HtmlToText(std::u16string_view html);

// Replaces the value's text by HtmlToText of it; a value that is not a String
// is left as it is.
void HtmlToText(TZadVariant& value);

}  // namespace zad
