// Helper useful for tests that start a program: waiting for it with a bound, so a hung child
// fails the test instead of hanging it. No test framework: the benchmarks link it too.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace test_support {

/// How long a test waits for a program it started before taking it for hung.
inline constexpr std::chrono::milliseconds kProgramLimit{120000};

/// Waits at most `limit` for the process `pid` to end. Returns its exit status (128 plus the
/// signal's number when a signal ended it), or -1 after killing it when it ran too long.
int waitForProgram(pid_t pid, std::chrono::milliseconds limit = kProgramLimit);

}  // namespace test_support
