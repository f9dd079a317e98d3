#pragma once
// 1-based string helpers for algorithms that count positions from 1.
//
// They behave like the classic Pascal routines: out-of-range positions are
// clamped rather than rejected, so a ported algorithm keeps its meaning. A
// function uses either these or 0-based indexing, never both.

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// 1-based position of the first occurrence of sub in s at or after offset; 0 when
// absent, when sub is empty or when offset lies outside 1..length.
template <typename Char>
size_t PosEx(std::basic_string_view<Char> sub, std::basic_string_view<Char> s, size_t offset = 1) {
    if (sub.empty() || offset < 1 || offset > s.size()) return 0;
    const size_t found = s.find(sub, offset - 1);
    return found == std::basic_string_view<Char>::npos ? 0 : found + 1;
}

inline size_t Pos(std::string_view sub, std::string_view s) {
    return PosEx(sub, s);
}
inline size_t Pos(std::u16string_view sub, std::u16string_view s) {
    return PosEx(sub, s);
}
inline size_t Pos(char ch, std::string_view s) {
    return PosEx(std::string_view(&ch, 1), s);
}
inline size_t Pos(char16_t ch, std::u16string_view s) {
    return PosEx(std::u16string_view(&ch, 1), s);
}

// count characters from the 1-based index. An index below 1 counts from 1; an
// index beyond the end or a count below 1 gives an empty string.
template <typename Char>
std::basic_string<Char> CopyOf(std::basic_string_view<Char> s, long long index, long long count) {
    if (index < 1) index = 1;
    if (count < 1 || index > static_cast<long long>(s.size())) return {};
    const auto start = static_cast<size_t>(index - 1);
    return std::basic_string<Char>(s.substr(start, static_cast<size_t>(count)));
}

inline std::string Copy(std::string_view s, long long index, long long count) {
    return CopyOf(s, index, count);
}
inline std::u16string Copy(std::u16string_view s, long long index, long long count) {
    return CopyOf(s, index, count);
}

// Removes count characters from the 1-based index; nothing when the index lies
// outside 1..length or the count is below 1.
template <typename Char>
void Delete(std::basic_string<Char>& s, long long index, long long count) {
    if (index < 1 || index > static_cast<long long>(s.size()) || count < 1) return;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// Inserts sub before the 1-based index; an index beyond the end appends, one
// below 1 prepends.
template <typename Char>
void InsertAt(std::basic_string_view<Char> sub, std::basic_string<Char>& s, long long index) {
    if (index < 1) index = 1;
    if (index > static_cast<long long>(s.size())) index = static_cast<long long>(s.size()) + 1;
    s.insert(static_cast<size_t>(index - 1), sub);
}

inline void Insert(std::string_view sub, std::string& s, long long index) {
    InsertAt(sub, s, index);
}
inline void Insert(std::u16string_view sub, std::u16string& s, long long index) {
    InsertAt(sub, s, index);
}

}  // namespace rtl
