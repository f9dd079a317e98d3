#pragma once
// One program per user session: a lock file "YYZ" in the user's runtime
// folder, held from the start until the process ends. A lock left by a
// process that died is taken over.

#include <QLockFile>

#include <memory>

namespace shell {

class TInstanzSperre {
public:
    TInstanzSperre();
    ~TInstanzSperre();
    TInstanzSperre(const TInstanzSperre&) = delete;
    TInstanzSperre& operator=(const TInstanzSperre&) = delete;

    // Takes the lock; false when a living process holds it.
    bool Erwerben();

private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace shell
