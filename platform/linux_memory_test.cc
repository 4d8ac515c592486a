/*
 * Checks the memory rule with fixture texts in place of the files under /proc and /sys. The
 * meminfo figures are tried alone first. Then each row of a larger table lays out cgroup files in
 * a map from path to text, has the same meminfo text added, and is read through the FileReader
 * that readerOf makes of the map. A row in which no cgroup level may count expects the meminfo
 * figure, and a path that the map lacks stands for a missing file.
 */
#include "platform/linux_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform {
namespace {

// The lines of a Linux 6 /proc/meminfo up to Cached, figures in kB.
std::string meminfo(std::string available = "MemAvailable:   23357780 kB\n") {
  // `available` is a whole line with its line feed, or empty to leave it out; MemFree and Buffers
  // stay on either side of it for the fallback.
  return "MemTotal:       24680700 kB\nMemFree:        20573716 kB\n" + available +
         "Buffers:           12640 kB\nCached:          2932976 kB\n";
}

TEST(MeminfoAvailable, IsMemAvailableOrElseTheFreeAndBufferMemory) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> bytes;
  };
  // 18014398509481983 is UINT64_MAX / 1024, the largest figure whose bytes still fit; one more is
  // dropped like a line that cannot be read, so the sum of MemFree and Buffers answers. That sum
  // needs both lines: MemFree without Buffers gives nothing.
  const Case cases[] = {
      {meminfo(), std::uint64_t{23357780} * 1024},
      {"MemAvailable: 5 kB", 5120},  // the last line, without its line feed
      {meminfo("MemAvailable:   18014398509481983 kB\n"), std::uint64_t{18014398509481983} * 1024},
      // Before Linux 3.14, or a line that cannot be read: MemFree and Buffers.
      {meminfo(""), std::uint64_t{20573716 + 12640} * 1024},
      {meminfo("MemAvailable:   many kB\n"), std::uint64_t{20573716 + 12640} * 1024},
      {meminfo("MemAvailable:   23357780\n"), std::uint64_t{20573716 + 12640} * 1024},
      {meminfo("MemAvailable:   18014398509481984 kB\n"), std::uint64_t{20573716 + 12640} * 1024},
      {"MemAvailable:   18014398509481984 kB\n", std::nullopt},  // 2^64 bytes
      {"MemTotal:       24680700 kB\nMemFree:        20573716 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(meminfoAvailable(c.text), c.bytes) << c.text;
}

// A mount of the cgroup v2 hierarchy as systemd makes it, optional fields
// and all, and one of v1's memory controller.
constexpr const char* kVersion2Mount =
    "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// The cpu and memory mounts have the same type and the same root, and cpu comes first, so only the
// controller among the options in the last field leads to the right directory.
constexpr const char* kVersion1Mounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

using Files = std::map<std::string, std::string>;

// The reader keeps a reference, so the map must outlive it. A temporary map is enough in a call
// such as memoryForRun(readerOf({}), ...), since it lives to the end of the whole expression.
FileReader readerOf(const Files& files) {
  return [&files](const std::string& path) -> std::optional<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
}

TEST(MemoryForRun, IsTheLeastOfMemAvailableAndTheRoomEachCgroupLevelLeaves) {
  // 23918366720 bytes, the figure of meminfo() with its default line.
  constexpr std::uint64_t kAvailable = std::uint64_t{23357780} * 1024;
  // Far below kAvailable, so a row that took the fallback although meminfo was there would show
  // it.
  constexpr std::uint64_t kFallback = 123456789;  // what sysinfo(2) would say
  const std::string v2 = "/sys/fs/cgroup";
  // For this cgroup leastRoom visits four levels: the session, its parent `user`, /user.slice and
  // the mount's top. A row may leave out the files of a level, which then does not count.
  const std::string session = v2 + "/user.slice/user-1000.slice/session-2.scope";
  const std::string user = v2 + "/user.slice/user-1000.slice";
  struct Case {
    const char* what;
    Files files;
    std::uint64_t memory;
  };
  // Several rows hold files that a wrong path would find. The mount root /docker/ab is a prefix of
  // /docker/abc, but the next character is "c" and not "/", so neither the directory c nor the
  // mount's top may be read. The cpu files with limit 1 and usage 1 would leave 0. In the row with
  // less room below, the session leaves 73741824 bytes and its parent 1073741824, and the path's
  // closing slash must be trimmed first. In the row over its limit, the usage is 4096 bytes
  // higher, which must give 0 and not wrap round.
  const Case cases[] = {
      {"v2 in a cgroup namespace: the limit less the usage",
       {{"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {v2 + "/memory.max", "536870912\n"},
        {v2 + "/memory.current", "104857600\n"}},
       536870912 - 104857600},
      {"v2, the limit on an ancestor",
       {{"/proc/self/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {session + "/memory.max", "max\n"},
        {session + "/memory.current", "104857600\n"},
        {user + "/memory.max", "2147483648\n"},
        {user + "/memory.current", "1073741824\n"},
        {v2 + "/user.slice/memory.max", "max\n"},
        {v2 + "/user.slice/memory.current", "1073741824\n"}},
       2147483648 - 1073741824},
      {"v2, less room below than above",
       {{"/proc/self/cgroup", "0::/user.slice/user-1000.slice/session-2.scope/\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {session + "/memory.max", "1073741824\n"},
        {session + "/memory.current", "1000000000\n"},
        {user + "/memory.max", "2147483648\n"},
        {user + "/memory.current", "1073741824\n"}},
       1073741824 - 1000000000},
      {"v2, a limit above what the machine has available",
       {{"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {v2 + "/memory.max", "68719476736\n"},
        {v2 + "/memory.current", "1\n"}},
       kAvailable},
      {"v2, more in use than the limit",
       {{"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {v2 + "/memory.max", "536870912\n"},
        {v2 + "/memory.current", "536875008\n"}},
       0},
      {"v2, no usage to be read",
       {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", kVersion2Mount}, {v2 + "/memory.max", "536870912\n"}},
       kAvailable},
      {"v2, a limit that is no number",
       {{"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {v2 + "/memory.max", "512M\n"},
        {v2 + "/memory.current", "104857600\n"}},
       kAvailable},
      {"v2, a cgroup above the namespace's root",
       {{"/proc/self/cgroup", "0::/../other\n"},
        {"/proc/self/mountinfo", kVersion2Mount},
        {v2 + "/memory.max", "536870912\n"},
        {v2 + "/memory.current", "104857600\n"},
        {v2 + "/other/memory.max", "536870912\n"},
        {v2 + "/other/memory.current", "104857600\n"}},
       kAvailable},
      {"v2 mounted where a path needs escapes",
       {{"/proc/self/cgroup", "0::/a\n"},
        {"/proc/self/mountinfo", "29 23 0:26 / /mnt/cgroup\\040two\\134x rw - cgroup2 cgroup2 rw\n"},
        {"/mnt/cgroup two\\x/a/memory.max", "536870912\n"},
        {"/mnt/cgroup two\\x/a/memory.current", "104857600\n"}},
       536870912 - 104857600},
      {"v1 without a cgroup namespace: the container's cgroup is the mount's root",
       {{"/proc/self/cgroup", "12:pids:/docker/abc\n11:memory:/docker/abc\n0::/\n"},
        {"/proc/self/mountinfo", "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "67108864\n"}},
       268435456 - 67108864},
      {"v1, a mount of another cgroup than the process's",
       {{"/proc/self/cgroup", "11:memory:/docker/abc\n"},
        {"/proc/self/mountinfo", "36 32 0:33 /docker/ab /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/c/memory.limit_in_bytes", "268435456\n"},
        {"/sys/fs/cgroup/memory/c/memory.usage_in_bytes", "67108864\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "67108864\n"}},
       kAvailable},
      {"v1 beside a v2 hierarchy without the memory controller, the limit on the parent",
       {{"/proc/self/cgroup", "4:memory:/jobs/7\n1:cpu:/jobs/7\n0::/\n"},
        {"/proc/self/mountinfo", kVersion1Mounts},
        {"/sys/fs/cgroup/memory/jobs/7/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/jobs/7/memory.usage_in_bytes", "3558141952\n"},
        {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "4294967296\n"},
        {"/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "3558141952\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "20000000000\n"},
        {"/sys/fs/cgroup/cpu/jobs/7/memory.limit_in_bytes", "1\n"},
        {"/sys/fs/cgroup/cpu/jobs/7/memory.usage_in_bytes", "1\n"}},
       4294967296 - 3558141952},
      {"v1 with no limit",
       {{"/proc/self/cgroup", "4:memory:/\n0::/\n"},
        {"/proc/self/mountinfo", kVersion1Mounts},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "3558141952\n"}},
       kAvailable},
      {"no cgroup file",
       {{"/proc/self/mountinfo", kVersion2Mount},
        {v2 + "/memory.max", "536870912\n"},
        {v2 + "/memory.current", "104857600\n"}},
       kAvailable},
  };
  for (const Case& c : cases) {
    // A copy, because the row is const and meminfo has to be added; it also outlives the reader
    // made from it below.
    Files files = c.files;
    files["/proc/meminfo"] = meminfo();
    // The fallback is passed in each row although meminfo is present, so the rows also show that
    // it is then ignored.
    EXPECT_EQ(memoryForRun(readerOf(files), kFallback), c.memory) << c.what;
  }

  // Without /proc/meminfo, what the system says otherwise, or nothing.
  const Files limited{{"/proc/self/cgroup", "0::/\n"},
                      {"/proc/self/mountinfo", kVersion2Mount},
                      {v2 + "/memory.max", "1073741824\n"},
                      {v2 + "/memory.current", "4096\n"}};
  // The cgroup leaves 1073737728 bytes, more than the fallback's 123456789, so the fallback is the
  // least.
  EXPECT_EQ(memoryForRun(readerOf(limited), kFallback), kFallback);
  // With no figure for the machine, the cgroup's room stands alone.
  EXPECT_EQ(memoryForRun(readerOf(limited), std::nullopt), 1073741824u - 4096);
  EXPECT_EQ(memoryForRun(readerOf({}), kFallback), kFallback);
  // least() has nothing on either side and returns nothing, which memoryForRun turns into
  // UINT64_MAX.
  EXPECT_EQ(memoryForRun(readerOf({}), std::nullopt), UINT64_MAX);
}

}  // namespace
}  // namespace platform
