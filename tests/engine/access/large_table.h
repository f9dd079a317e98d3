#pragma once
// One table of 1,000,000 rows for the components' tests, made once in a
// folder beside the test program ("large_table_v1") and read by every test
// that needs it:
//
//   Gross (Nummer INTEGER, KurzBez VARCHAR(30), Ort VARCHAR(20)), level 5
//   unique index "Nummer" on Nummer, index "KurzBez" on KurzBez
//
// The rows are stored in a scrambled order: row i has Nummer (i * 7919 mod
// 1,000,000) + 1, so every number from 1 to 1,000,000 occurs once.
// KurzBez is LargeName(Nummer), Ort LargeCity(Nummer).

#include <string>

namespace componenttest {

constexpr int kLargeRows = 1000000;

// The folder holding the table (Windows-1252), made when missing.
const std::string& LargeTableFolder();
// "<surname> <Nummer in 7 digits>", the surname by Nummer mod 20.
std::string LargeName(int nummer);
// One of seven cities, by Nummer mod 7.
std::string LargeCity(int nummer);

}  // namespace componenttest
