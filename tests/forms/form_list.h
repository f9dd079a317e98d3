#pragma once
// The forms of forms/ as the test program knows them: each generated
// source registers how its form is made.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct TFormularBau {
    std::string Name;
    std::function<std::unique_ptr<QWidget>()> Bauen;
};

// Registers a form; true, for a static initialiser to keep.
bool FormularAnmelden(const char* name, std::function<std::unique_ptr<QWidget>()> bauen);
// Every registered form, by name.
std::vector<TFormularBau> Formulare();

}  // namespace testsupport
