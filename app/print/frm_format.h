#pragma once
// The older binary layout file ".frm" (versions "001" to "004"), which the
// layout editor imports. All integers little-endian, read through the memory
// helpers.
//
//   offset  size
//   0       1     length of the version string: 3
//   1       3     version, "001" .. "004"
//   4       96    general block, version "002": slots 0..23, 4 bytes each
//           108   versions "003", "004": slots 0..26
//                 (slot 19's first byte is the landscape flag, 0 or 1)
//   100|112 ...   object records back to back to the end of the file:
//                 684 bytes ("002", "003") or 688 ("004"); a trailing
//                 partial record is ignored
//
// An object record:
//
//   0    64   Bereich      length byte, then up to 63 characters
//   64   4    Typ
//   68   4    X
//   72   4    Y
//   76   4    Height
//   80   4    Width
//   84   4    Bild         a run-time reference, never read
//   88   256  ImagePath    length byte, up to 255 characters
//   344  4    LinienFarbe
//   348  4    FuellFarbe
//   352  4    Align
//   356  256  Text         length byte, up to 255 characters
//   612  64   FontName     length byte, up to 63 characters
//   676  1    FontStyle    bit 0 bold, 1 italic, 2 underline, 3 strike-out;
//                          3 bytes unused
//   680  4    FontSize
//   684  4    TabStop      688-byte records only (else 0)

#include <cstddef>

namespace print::frm {

inline constexpr size_t kVersionLaengeOffset = 0;
inline constexpr size_t kVersionOffset = 1;
inline constexpr size_t kVersionLaenge = 3;
inline constexpr size_t kAllgemeinOffset = 4;
inline constexpr size_t kAllgemeinSlots002 = 24;
inline constexpr size_t kSlotGroesse = 4;

inline constexpr size_t kRecordGroesse003 = 684;
inline constexpr size_t kRecordGroesse004 = 688;

inline constexpr size_t kBereichOffset = 0;
inline constexpr size_t kTypOffset = 64;
inline constexpr size_t kXOffset = 68;
inline constexpr size_t kYOffset = 72;
inline constexpr size_t kHeightOffset = 76;
inline constexpr size_t kWidthOffset = 80;
inline constexpr size_t kBildOffset = 84;
inline constexpr size_t kImagePathOffset = 88;
inline constexpr size_t kLinienFarbeOffset = 344;
inline constexpr size_t kFuellFarbeOffset = 348;
inline constexpr size_t kAlignOffset = 352;
inline constexpr size_t kTextOffset = 356;
inline constexpr size_t kFontNameOffset = 612;
inline constexpr size_t kFontStyleOffset = 676;
inline constexpr size_t kFontSizeOffset = 680;
inline constexpr size_t kTabStopOffset = 684;

}  // namespace print::frm
