// A stand-in for the POSIX random source's system call, which the source's
// test program defines in place of the C library's
// (random_getrandom_stand_in.cc, random_getentropy_stand_in.cc): it fails
// as the test tells it a number of times, then fills the buffer with kFill.
#pragma once

#include <cstdint>

namespace test::stand_in {

extern const char* const kCall;  // the call's name
constexpr std::uint8_t kFill = 0x5a;

// Counts a call; the errno it fails with, or 0 when it fills the buffer.
int failureOfThisCall();

}  // namespace test::stand_in
