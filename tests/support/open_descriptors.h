#pragma once
// How many file descriptors the process holds, from /proc/self/fd: a test
// compares the count before and after a run to find handles left open.

namespace testsupport {

int OpenDescriptors();

}  // namespace testsupport
