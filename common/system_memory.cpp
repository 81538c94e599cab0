/*
 * Estimates how many bytes the process can still take, as the smallest of the figures it can read.
 * A figure set through the hook is returned before anything is read. On Linux the files under
 * /proc and /sys/fs/cgroup are read afresh on each call, and the walk up the control groups
 * narrows the result level by level.
 */
#include "common/system_memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace pelvandor {

namespace {

// Atomic, so that the hook can be set while other threads ask; memory_unknown means that nothing
// is forced.
std::atomic<std::uint64_t> injected{memory_unknown};

// memory_unknown is the largest 64-bit value, so an unknown figure drops out against a known one
// without a test of its own.
std::uint64_t smaller(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }

#if defined(__linux__)

// The first line of a small file, or "" when it cannot be read.
std::string first_line(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return "";
  char line[256];
  std::string text = std::fgets(line, sizeof line, f) ? line : "";
  std::fclose(f);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A number from a file; memory_unknown for "max", absent or unreadable.
std::uint64_t number_in(const std::string& path) {
  const std::string text = first_line(path);
  if (text.empty() || text == "max") return memory_unknown;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // Text left over after the digits makes the figure unknown instead of passing on a partial
  // number.
  return end && *end == '\0' ? static_cast<std::uint64_t>(v) : memory_unknown;
}

// The value of `key` in a "key value" file such as memory.stat or
// /proc/meminfo ("MemAvailable:  123 kB" is read as 123); 0 when absent.
std::uint64_t field_in(const std::string& path, const char* key) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  const std::size_t n = std::strlen(key);
  char line[256];
  std::uint64_t value = 0;
  while (std::fgets(line, sizeof line, f)) {
    // The separator must follow at once, so that a longer key with the same beginning does not
    // match.
    if (std::strncmp(line, key, n) == 0 && (line[n] == ' ' || line[n] == ':')) {
      value = std::strtoull(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// What the limits of a group and of every group above it leave.
std::uint64_t cgroup_room(const std::string& mount, std::string path, const char* limit_file, const char* usage_file,
                          const char* inactive_key) {
  std::uint64_t room = memory_unknown;
  for (;;) {
    const std::string dir = mount + path;
    const std::uint64_t limit = number_in(dir + "/" + limit_file);
    // cgroup v1 writes "no limit" as a huge page-aligned number.
    if (limit != memory_unknown && limit < (std::uint64_t{1} << 60)) {
      std::uint64_t usage = number_in(dir + "/" + usage_file);
      if (usage == memory_unknown) usage = 0;
      const std::uint64_t inactive = field_in(dir + "/memory.stat", inactive_key);
      // The two figures come from separate reads, so inactive may exceed usage; the unsigned
      // difference would then wrap to a huge number.
      usage = usage > inactive ? usage - inactive : 0;
      // With a limit of 1000, usage 700 and 200 of it inactive, 500 is left; usage at or above the
      // limit leaves 0.
      room = smaller(room, limit > usage ? limit - usage : 0);
    }
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.rfind('/');
    // From /a/b the walk goes to /a and then to /, where the loop ends once that level has been
    // read.
    path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return room;
}

std::uint64_t cgroup_available() {
  std::FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (!f) return memory_unknown;
  std::uint64_t room = memory_unknown;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    std::string entry(line);
    while (!entry.empty() && entry.back() == '\n') entry.pop_back();
    // A line has the form id:controllers:path; only the first two colons split it, so the path may
    // contain more.
    const std::size_t a = entry.find(':');
    const std::size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = entry.substr(a + 1, b - a - 1);
    const std::string path = entry.substr(b + 1);
    if (controllers.empty()) {  // cgroup v2
      room = smaller(room, cgroup_room("/sys/fs/cgroup", path, "memory.max", "memory.current", "inactive_file"));
    } else if ((',' + controllers + ',').find(",memory,") != std::string::npos) {  // cgroup v1
      room = smaller(room, cgroup_room("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                       "memory.usage_in_bytes", "total_inactive_file"));
    }
  }
  std::fclose(f);
  return room;
}

std::uint64_t system_available() {
  const std::uint64_t kb = field_in("/proc/meminfo", "MemAvailable");
  return kb > 0 ? kb * 1024 : memory_unknown;
}

#endif

}  // namespace

std::uint64_t available_memory() {
  const std::uint64_t forced = injected.load();
  if (forced != memory_unknown) return forced;
#if defined(__linux__)
  return smaller(system_available(), cgroup_available());
#elif defined(_WIN32)
  MEMORYSTATUSEX status;
  // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return memory_unknown;
  std::uint64_t room = status.ullAvailPhys;
  // A 32-bit process can run out of addresses while physical memory is still free.
  if (sizeof(void*) < 8) room = smaller(room, status.ullAvailVirtual);
  return room;
#else
  return memory_unknown;
#endif
}

namespace memory_hooks {
void set_available(std::uint64_t bytes) { injected.store(bytes); }
}  // namespace memory_hooks

}  // namespace pelvandor
