#pragma once
// The other trade program's automation server, as the takeover speaks to
// it: late-bound calls by member name on objects the server hands out.
//
// A member the server lacks, a call it refuses or a server that stops
// answering raises AutomationError; a result of an unexpected type comes
// back as it is, and the caller's conversion refuses it.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/variant.h"

namespace hwp {

using Args = std::vector<db::TVariant>;

class AutomationError : public std::runtime_error {
public:
    AutomationError(std::string member, std::string text)
        : std::runtime_error(member + ": " + text), member_(std::move(member)), text_(std::move(text)) {}
    const std::string& Member() const { return member_; }
    const std::string& Text() const { return text_; }

private:
    std::string member_;
    std::string text_;
};

class Object {
public:
    virtual ~Object() = default;
    // A member of the kind call: invoked, its result (null when none).
    virtual db::TVariant Call(const std::string& member, const Args& args = {}) = 0;
    // A member of the kind property read, indexed.
    virtual db::TVariant Get(const std::string& member, const db::TVariant& index) = 0;
    // The same for members whose result is an object of the server.
    virtual std::unique_ptr<Object> CallObject(const std::string& member, const Args& args = {}) = 0;
    virtual std::unique_ptr<Object> GetObject(const std::string& member, const db::TVariant& index) = 0;
};

// Creates the application object of a program id; raises AutomationError
// when there is no such server.
using Factory = std::function<std::unique_ptr<Object>(const std::string& progId)>;

// The factory the takeover uses. The program's own has no server here and
// answers "not available"; tests install a fake.
Factory& AutomationFactory();

inline constexpr const char* kProgId = "HWP.Anwendung";

}  // namespace hwp
