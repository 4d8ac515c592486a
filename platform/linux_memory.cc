#include "platform/linux_memory.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace platform {
namespace {

// Calls `each` with every line of text, without its line feed.
template <class Each>
void forEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    each(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool contains(const std::vector<std::string_view>& parts, std::string_view part) {
  return std::find(parts.begin(), parts.end(), part) != parts.end();
}

// A decimal number that is the whole text.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A meminfo line's figure in bytes: "Name:   N kB".
std::optional<std::uint64_t> meminfoField(std::string_view meminfo, std::string_view name) {
  std::optional<std::uint64_t> bytes;
  forEachLine(meminfo, [&](std::string_view line) {
    if (bytes || line.substr(0, name.size()) != name || line.substr(name.size(), 1) != ":") return;
    line.remove_prefix(name.size() + 1);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    constexpr std::string_view kUnit = " kB";
    if (line.size() < kUnit.size() || line.substr(line.size() - kUnit.size()) != kUnit) return;
    const std::optional<std::uint64_t> kilobytes = decimal(line.substr(0, line.size() - kUnit.size()));
    if (kilobytes && *kilobytes <= UINT64_MAX / 1024) bytes = *kilobytes * 1024;
  });
  return bytes;
}

// /proc/self/mountinfo writes a space, tab, line feed or backslash in a path
// as a backslash and three octal digits.
std::string unescapeMountPath(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
    if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      path += text[i];
    }
  }
  return path;
}

// A cgroup as a mount shows it: the mount's directory, and the cgroup's
// path below it ("" for the mount's top, else "/a/b").
struct CgroupPlace {
  std::string top;
  std::string below;
};

// Where the first mount of a cgroup file system that shows `path` shows it:
// a mount of type "cgroup2", or "cgroup" with `controller` among its
// options.
std::optional<CgroupPlace> findCgroup(std::string_view mountinfo, std::string_view type, std::string_view controller,
                                      std::string_view path) {
  std::optional<CgroupPlace> found;
  forEachLine(mountinfo, [&](std::string_view line) {
    if (found) return;
    // ID, parent, device, root, mount point, options, optional fields, "-",
    // type, source, the file system's own options.
    const std::vector<std::string_view> fields = split(line, ' ');
    if (fields.size() < 10) return;
    const auto dash = std::find(fields.begin() + 6, fields.end(), "-");
    if (fields.end() - dash < 4 || dash[1] != type) return;
    if (!controller.empty() && !contains(split(dash[3], ','), controller)) return;
    // The mount shows the hierarchy from its root (field 4) down.
    const std::string root = unescapeMountPath(fields[3]);
    std::string_view below = path;
    if (root != "/") {
      if (below.substr(0, root.size()) != root || (below.size() > root.size() && below[root.size()] != '/')) return;
      below.remove_prefix(root.size());
    }
    while (!below.empty() && below.back() == '/') below.remove_suffix(1);
    if (!below.empty() && below[0] != '/') return;
    // A cgroup above the mount's root (a cgroup namespace shows it as
    // "/.."): the mount does not show it.
    if (contains(split(below, '/'), "..")) return;
    found = CgroupPlace{unescapeMountPath(fields[4]), std::string(below)};
  });
  return found;
}

// The files of one version's memory limit.
struct LimitFiles {
  std::string_view limit;
  std::string_view usage;
};

constexpr LimitFiles kVersion2{"memory.max", "memory.current"};
constexpr LimitFiles kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes"};

// A cgroup file's one number and its line feed.
std::optional<std::uint64_t> numberIn(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  return decimal(std::string_view(*text).substr(0, text->size() - 1));
}

std::optional<std::uint64_t> least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a || !b) return a ? a : b;
  return std::min(*a, *b);
}

// The least room that the limits leave at every level from the cgroup up
// to the top of its mount.
std::optional<std::uint64_t> leastRoom(const FileReader& read, const CgroupPlace& place, const LimitFiles& files) {
  std::optional<std::uint64_t> room;
  for (std::string_view below = place.below;; below = below.substr(0, below.rfind('/'))) {
    const std::string directory = place.top + std::string(below) + "/";
    const std::optional<std::uint64_t> limit = numberIn(read(directory + std::string(files.limit)));
    const std::optional<std::uint64_t> usage = numberIn(read(directory + std::string(files.usage)));
    if (limit && usage) room = least(room, *limit > *usage ? *limit - *usage : 0);
    if (below.empty()) return room;
  }
}

}  // namespace

std::optional<std::uint64_t> meminfoAvailable(std::string_view meminfo) {
  if (const std::optional<std::uint64_t> available = meminfoField(meminfo, "MemAvailable")) return available;
  const std::optional<std::uint64_t> free = meminfoField(meminfo, "MemFree");
  const std::optional<std::uint64_t> buffers = meminfoField(meminfo, "Buffers");
  if (!free || !buffers || *free > UINT64_MAX - *buffers) return std::nullopt;
  return *free + *buffers;
}

std::optional<std::uint64_t> cgroupMemoryRoom(const FileReader& read) {
  const std::optional<std::string> cgroups = read("/proc/self/cgroup");
  const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
  if (!cgroups || !mountinfo) return std::nullopt;
  std::optional<std::uint64_t> room;
  // "ID:controllers:path": "0::path" for v2, the controllers by name for v1.
  forEachLine(*cgroups, [&](std::string_view line) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first == std::string_view::npos ? line.size() : first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    std::optional<CgroupPlace> place;
    const LimitFiles* files = nullptr;
    if (id == "0" && controllers.empty()) {
      place = findCgroup(*mountinfo, "cgroup2", "", path);
      files = &kVersion2;
    } else if (contains(split(controllers, ','), "memory")) {
      place = findCgroup(*mountinfo, "cgroup", "memory", path);
      files = &kVersion1;
    }
    if (place) room = least(room, leastRoom(read, *place, *files));
  });
  return room;
}

std::uint64_t memoryForRun(const FileReader& read, std::optional<std::uint64_t> withoutMeminfo) {
  const std::optional<std::string> meminfo = read("/proc/meminfo");
  const std::optional<std::uint64_t> machine = meminfo ? meminfoAvailable(*meminfo) : std::nullopt;
  return least(machine ? machine : withoutMeminfo, cgroupMemoryRoom(read)).value_or(UINT64_MAX);
}

}  // namespace platform
