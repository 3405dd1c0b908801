// A check inside a fuzz target: when it fails, the input is a finding. It aborts so
// that libFuzzer keeps the input and the replay driver fails its test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define TM_FUZZ_CHECK(condition)                                                               \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)
