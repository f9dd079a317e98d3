// Procedures of a shared library that the external-call tests load and call.

#include <cstdint>
#include <cstring>
#include <stdexcept>

extern "C" {

int32_t zad_add(int32_t a, int32_t b) {
    return a + b;
}

double zad_scale(double x, int32_t factor) {
    return x * factor;
}

// Writes count "x" (at most 1023) and a terminator into the caller's buffer.
int32_t zad_fill(char* buffer, int32_t count) {
    if (count < 0) count = 0;
    if (count > 1023) count = 1023;
    std::memset(buffer, 'x', static_cast<size_t>(count));
    buffer[count] = '\0';
    return count;
}

// The length of an 8-bit text; upper-cases its ASCII letters in place.
int32_t zad_upper(char* text) {
    int32_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (text[n] >= 'a' && text[n] <= 'z') text[n] = static_cast<char>(text[n] - 'a' + 'A');
    }
    return n;
}

// The code of the first character of a UTF-16 text.
int32_t zad_first_unit(const char16_t* text) {
    return text[0];
}

void zad_increment(int64_t* value) {
    *value += 1;
}

void zad_halve(double* value) {
    *value /= 2;
}

// Nine ints and nine doubles, interleaved: more than the registers hold, so
// some arrive on the stack. Each weighted by its place, so an argument in the
// wrong place changes the sum.
double zad_many(int32_t i1, double d1, int32_t i2, double d2, int32_t i3, double d3, int32_t i4,
                double d4, int32_t i5, double d5, int32_t i6, double d6, int32_t i7, double d7,
                int32_t i8, double d8, int32_t i9, double d9) {
    const int32_t ints[] = {i1, i2, i3, i4, i5, i6, i7, i8, i9};
    const double reals[] = {d1, d2, d3, d4, d5, d6, d7, d8, d9};
    double sum = 0;
    for (int k = 0; k < 9; ++k) sum += ints[k] * (k + 1) + reals[k] * (k + 11);
    return sum;
}

int32_t zad_throw() {
    throw std::runtime_error("raised inside the library");
}

}  // extern "C"
