// Small helpers the tests share: a private temporary folder, a file's whole
// content, the temporary files a write left, a scoped environment variable,
// a loopback port with nothing listening on it and one with a listener.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qen::test {

// A fresh folder under the system's temporary folder (or under parent),
// removed with all it holds when the object goes.
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "qen-test",
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::filesystem::create_directories(parent);
    std::string tmpl = (parent / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
    FPath = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const noexcept { return FPath; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return FPath / p; }
  std::string str() const { return FPath.string(); }

private:
  std::filesystem::path FPath;
};

// Sets (or, with nullopt, unsets) an environment variable for the object's
// lifetime and restores the earlier value afterwards.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string> value) : FName(std::move(name)) {
    if (const char* old = std::getenv(FName.c_str())) FOld = old;
    if (value) ::setenv(FName.c_str(), value->c_str(), 1);
    else ::unsetenv(FName.c_str());
  }
  ~ScopedEnv() {
    if (FOld) ::setenv(FName.c_str(), FOld->c_str(), 1);
    else ::unsetenv(FName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary files (".qen-tmp" in their name) anywhere under the folders:
// what a cut-off write left behind.
inline std::vector<std::string> TemporaryFilesIn(const std::vector<std::string>& folders) {
  std::vector<std::string> found;
  for (const std::string& folder : folders)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.path().string().find(".qen-tmp") != std::string::npos) found.push_back(entry.path().string());
  return found;
}

// A port that was free a moment ago: bound, read back and released.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A socket listening on a free loopback port, which goes to port; raises
// what naming the caller when it cannot.
inline int ListenOnLoopback(int& port, const std::string& what) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(what + " cannot listen on loopback");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// A port for a service a test installs, which binds it only later: free
// now, and below the kernel's range of ephemeral ports (32768 and up by
// default), so that no other test's server bound to port 0 and no client's
// outgoing connection can take it in between. Picked at random from
// [kServicePortFirst, kServicePortLast) among the free ones.
inline constexpr int kServicePortFirst = 20000;
inline constexpr int kServicePortLast = 32000;
inline int FreeServicePort() {
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = kServicePortFirst + static_cast<int>(random() % (kServicePortLast - kServicePortFirst));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return ClosedPort();
}

// The message of what `run` raises, or "no error" when it raises nothing.
inline std::string FailureMessage(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace qen::test
