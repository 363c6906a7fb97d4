// What a benchmark checks its outputs with: a count (rows, bytes) and a
// 64-bit digest of everything counted, in order. Two outputs hold the same
// when both agree; TableDigest.h reads a table's rows into one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qen::bench {

// FNV-1a over bytes, 64 bits.
class Digest {
public:
  void Add(std::string_view bytes) {
    for (const char c : bytes) {
      FValue ^= static_cast<unsigned char>(c);
      FValue *= 0x100000001b3ull;
    }
  }
  uint64_t Value() const { return FValue; }

private:
  uint64_t FValue = 0xcbf29ce484222325ull;
};

// Rows of a table or bytes of a file, and their digest.
struct Contents {
  int64_t count = 0;
  uint64_t digest = 0;
  const char* unit = "rows";
  bool operator==(const Contents& other) const { return count == other.count && digest == other.digest; }
  std::string Text() const {
    char text[80];
    std::snprintf(text, sizeof text, "%lld %s, digest %016llx", static_cast<long long>(count), unit,
                  static_cast<unsigned long long>(digest));
    return text;
  }
};

// Raises unless got holds what want holds; what names the check.
inline void ExpectSameContents(const std::string& what, const Contents& got, const Contents& want) {
  if (got != want)
    throw std::runtime_error(what + ": " + got.Text() + ", expected " + want.Text());
}

// What every run of either side must leave alike: the first run's contents
// are kept (and shown) and every later run's compared with them.
class SameEveryRun {
public:
  explicit SameEveryRun(std::string what) : FWhat(std::move(what)) {}
  void Check(const std::string& side, const Contents& got) {
    if (!FHas) {
      FFirst = got;
      FFirstSide = side;
      FHas = true;
      std::printf("  %s, %s: %s\n", FWhat.c_str(), side.c_str(), got.Text().c_str());
      std::fflush(stdout);
      return;
    }
    ExpectSameContents(FWhat + ", " + side + ", against " + FFirstSide + " first", got, FFirst);
  }

private:
  std::string FWhat;
  Contents FFirst;
  std::string FFirstSide;
  bool FHas = false;
};

// A file's length and digest, read whole.
inline Contents FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  Contents out;
  out.unit = "bytes";
  Digest d;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<size_t>(in.gcount());
    d.Add(std::string_view(buffer.data(), n));
    out.count += static_cast<int64_t>(n);
  }
  out.digest = d.Value();
  return out;
}

}  // namespace qen::bench
