// The processors a run may use are those of the process's CPU affinity, not
// all the machine has.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/native_system.h"

namespace {

TEST(ProcessorCount, IsTheCpuAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  platform::NativeSystem system;
  EXPECT_EQ(system.processorCount(), static_cast<std::size_t>(CPU_COUNT(&saved)));

  // Down to one processor, then two where there are two, and back.
  int first = -1, second = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) (first < 0 ? first : second) = cpu;
  }
  cpu_set_t fewer;
  CPU_ZERO(&fewer);
  CPU_SET(first, &fewer);
  ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
  const std::size_t one = system.processorCount();
  std::size_t two = 2;
  if (second >= 0) {
    CPU_SET(second, &fewer);
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    two = system.processorCount();
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(one, 1u);
  EXPECT_EQ(two, 2u);
}

}  // namespace
