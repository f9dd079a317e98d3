#include "app/shell/instance_guard.h"

#include <QDir>
#include <QStandardPaths>

namespace shell {

TInstanzSperre::TInstanzSperre() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(folder);
    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/YYZ"));
    // Held as long as the program runs: never stale by age, only when its
    // process is gone.
    lock_->setStaleLockTime(0);
}

TInstanzSperre::~TInstanzSperre() = default;

bool TInstanzSperre::Erwerben() {
    return lock_->tryLock(0);
}

}  // namespace shell
