/*
 * Builds a four-character sound code in one pass over the text. The helpers fold case and map a
 * letter to its digit, and the loop remembers the last digit seen to decide whether the next one
 * is written.
 */
#include "engine/language/soundex.h"

namespace zad {
namespace {

constexpr size_t kCodeLength = 4;

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// '0' for the vowels and Y, '-' for H and W.
char DigitOf(char letter) {
    switch (letter) {
        case 'B':
        case 'F':
        case 'P':
        case 'V':
            return '1';
        case 'C':
        case 'G':
        case 'J':
        case 'K':
        case 'Q':
        case 'S':
        case 'X':
        case 'Z':
            return '2';
        case 'D':
        case 'T':
            return '3';
        case 'L':
            return '4';
        case 'M':
        case 'N':
            return '5';
        case 'R':
            return '6';
        case 'H':
        case 'W':
            return '-';
        default:
            return '0';
    }
}

}  // namespace

AnsiString SoundexCode(std::string_view text) {
    AnsiString code;
    char previous = 0;
    for (char raw : text) {
        const char letter = Upper(raw);
        if (!IsLetter(letter)) continue;
        const char digit = DigitOf(letter);
        if (code.empty()) {
            code.push_back(letter);
            // The first letter is stored as itself, but its digit still blocks an equal neighbour:
            // Pfister gives P236, without a 1 for the f.
            previous = digit;
            continue;
        }
        // Skipping before previous is updated lets equal codes meet across H or W: in Ashcraft the
        // c repeats the 2 of the s, giving A261.
        if (digit == '-') continue;
        if (digit != '0' && digit != previous) code.push_back(digit);
        previous = digit;
        if (code.size() == kCodeLength) break;
    }
    // Smith yields S53 and is padded to S530; the test keeps a text without letters from becoming
    // 0000.
    if (!code.empty()) code.resize(kCodeLength, '0');
    return code;
}

}  // namespace zad
