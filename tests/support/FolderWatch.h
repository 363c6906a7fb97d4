// What was created in, or moved into, some folders while a watch was on
// (inotify): for tests that check that an operation left a folder alone.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qen::test {

class FolderWatch {
public:
  explicit FolderWatch(const std::vector<std::filesystem::path>& AFolders) {
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0) throw std::runtime_error("inotify_init1 failed");
    for (const std::filesystem::path& folder : AFolders) {
      const int watch = ::inotify_add_watch(FFd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
      if (watch < 0) throw std::runtime_error("cannot watch " + folder.string());
      FFolders[watch] = folder.string();
    }
  }
  ~FolderWatch() { ::close(FFd); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The paths that arrived since the watch began or the last call, in order
  // ("<folder>/<name>"); "(lost)" when the system dropped some.
  std::vector<std::string> Arrived() {
    std::vector<std::string> arrived;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(FFd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (const char* p = buffer; p < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->mask & IN_Q_OVERFLOW) arrived.push_back("(lost)");
        else if (event->len > 0) arrived.push_back(FFolders[event->wd] + "/" + event->name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    return arrived;
  }

private:
  int FFd = -1;
  std::map<int, std::string> FFolders;
};

}  // namespace qen::test
