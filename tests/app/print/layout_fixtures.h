#pragma once
// Layouts shared by the layout tests: small models with every field set and
// files written from them into a temporary folder.

#include <ostream>
#include <string>

#include "app/print/layout_model.h"

namespace print {
// Test output: an object as one short line.
void PrintTo(const TFormularObjekt& objekt, std::ostream* out);
}  // namespace print

namespace printtest {

// An object of the given type and area with every field it writes set.
print::TFormularObjekt Objekt(int32_t typ, std::string_view bereich, int32_t x = 10);

// All five types, every field set, font styles none, bold + underline and
// all four.
print::TFormularModell AlleTypen();

// count text fields spread over the areas, at most perBereich in one.
print::TFormularModell VieleObjekte(int count, int perBereich);

// Writes bytes to path (UTF-8) as they stand.
void DateiSchreiben(const std::string& path, const std::string& bytes);
std::string DateiInhalt(const std::string& path);

}  // namespace printtest
