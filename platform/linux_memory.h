// What Linux says of the memory that a run may use: /proc/meminfo, and the
// memory limits of the cgroups that the process is in. The files come
// through a reader, so that the rule is tested with fixture texts on every
// system, without a container; platform_posix.cc reads the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A whole file's text, or nothing when it is missing or cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// What a /proc/meminfo text says a new program can have without swapping,
// in bytes: MemAvailable; without that line (before Linux 3.14) MemFree and
// Buffers together, what sysinfo(2) calls free and buffer memory. Nothing
// when the text has neither.
std::optional<std::uint64_t> meminfoAvailable(std::string_view meminfo);

// The room that the memory limits of the process's cgroups leave it. The
// cgroups are those of /proc/self/cgroup, found where /proc/self/mountinfo
// shows their hierarchy mounted: cgroup v2 (memory.max less memory.current)
// and v1's memory controller (memory.limit_in_bytes less
// memory.usage_in_bytes), at every level from the process's own cgroup up
// to the top that the mount shows, since the kernel enforces each of them.
// The least of them; a level with no limit ("max"), or whose files are
// missing or unreadable, does not count. Nothing when none counts.
std::optional<std::uint64_t> cgroupMemoryRoom(const FileReader& read);

// The memory in bytes that a run may use now: the least of what
// /proc/meminfo says (`withoutMeminfo` where it says nothing) and the room
// that the cgroups leave. UINT64_MAX when nothing says.
std::uint64_t memoryForRun(const FileReader& read, std::optional<std::uint64_t> withoutMeminfo);

}  // namespace platform
