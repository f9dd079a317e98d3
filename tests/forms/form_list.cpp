#include "tests/forms/form_list.h"

#include <algorithm>

namespace testsupport {
namespace {

// Made on first use: the registering initialisers run in any order.
std::vector<TFormularBau>& Liste() {
    static std::vector<TFormularBau> liste;
    return liste;
}

}  // namespace

bool FormularAnmelden(const char* name, std::function<std::unique_ptr<QWidget>()> bauen) {
    Liste().push_back({name, std::move(bauen)});
    return true;
}

std::vector<TFormularBau> Formulare() {
    std::vector<TFormularBau> liste = Liste();
    std::sort(liste.begin(), liste.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return liste;
}

}  // namespace testsupport
