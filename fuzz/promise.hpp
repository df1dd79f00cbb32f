// What a fuzz target checks beyond the sanitizers: a promise of the reader
// under test. A broken one names itself on standard error and stops the
// run, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>

#define PROMISE(condition)                                                                     \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "broken promise at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                        \
    }                                                                                          \
  } while (false)
