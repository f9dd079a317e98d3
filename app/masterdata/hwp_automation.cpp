/*
 * Supplies the replaceable factory for the automation server; it is a function-local static
 * returned by reference, so an assignment lasts.
 */
#include "app/masterdata/hwp_automation.h"

#include "platform/rtl/ansi_literal.h"

namespace hwp {

Factory& AutomationFactory() {
    static Factory factory = [](const std::string& progId) -> std::unique_ptr<Object> {
        using namespace rtl::literals;
        throw AutomationError(progId, std::string("nicht verfügbar"_ansi));
    };
    return factory;
}

}  // namespace hwp
