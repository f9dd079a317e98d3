#pragma once
// The message of what a piece of code raises, for tests that compare the
// system's texts.

#include <string>

#include "platform/rtl/exceptions.h"

namespace testsupport {

// The message of the rtl::Exception f raises; empty when it raises nothing.
// Any other exception passes to the test.
template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return {};
}

}  // namespace testsupport
