// Reading a whole file, and telling standard input's file, on POSIX systems.
#include "platform/file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/native_system.h"
#include "platform/system_error.h"

namespace platform {

base::Result<FileText> readWholeFile(std::string_view path, std::size_t maxBytes) {
  const std::string name(path);
  const int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return posixError("open " + name, errno);
  if (::isatty(file) != 0) {
    ::close(file);
    return FileText(Terminal{});
  }
  // Read straight into the Secret, which wipes each block it outgrows; one
  // byte past the bound tells a file that holds more.
  base::Secret text;
  struct stat status {};
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), maxBytes) + 1);
  }
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(std::min(std::max<std::size_t>(2 * used, 4096), maxBytes + 1));
    const ssize_t got = ::read(file, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(file);
      return posixError("read " + name, error);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > maxBytes) {
      ::close(file);
      return fileTooLarge(path, maxBytes);
    }
  }
  ::close(file);
  text.resize(used);
  return FileText(std::move(text));
}

base::Result<FileText> NativeSystem::readFile(std::string_view path, std::size_t maxBytes) {
  return readWholeFile(path, maxBytes);
}

bool NativeSystem::isStandardInput(std::string_view path) {
  // A closed standard input is held by /dev/null opened to write
  // (holdClosedStandardDescriptors): it carries nothing, and /dev/null is
  // then a file like any other.
  const int mode = ::fcntl(STDIN_FILENO, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY) return false;
  struct stat named {
  }, input{};
  return ::stat(std::string(path).c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

}  // namespace platform
