/*
 * Counts the entries of /proc/self/fd, including the descriptor that the iteration itself holds
 * open.
 */
#include "tests/support/open_descriptors.h"

#include <filesystem>

namespace testsupport {

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace testsupport
