// A minimal Windows executable for tests of the version reader and of
// whatever stores versions: DOS stub, PE headers and one ".rsrc" section
// whose resource tree holds a version resource with the given file version.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/Variant.h"

namespace qen::test {

struct PeSpec {
  bool pe64 = false;
  bool withResources = true;
  uint16_t resourceType = 16;  // 16: version
  uint32_t ms = 0, ls = 0;     // file version, high and low double words
};

inline Bytes BuildPe(const PeSpec& spec) {
  Bytes b(0x200, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  b[0] = 'M';
  b[1] = 'Z';
  put32(0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  const size_t coff = 0x44, optional = coff + 20;
  const uint16_t optionalSize = spec.pe64 ? 240 : 224;
  put16(coff, spec.pe64 ? 0x8664 : 0x14C);
  put16(coff + 2, 1);  // one section
  put16(coff + 16, optionalSize);
  put16(optional, spec.pe64 ? 0x20B : 0x10B);
  const size_t dirs = optional + (spec.pe64 ? 112 : 96);
  put32(dirs - 4, 16);
  const uint32_t rva = 0x1000, raw = 0x200;

  // Resource tree: root -> type -> name 1 -> language 0x409 -> data.
  Bytes r(0x58, 0);
  auto r16 = [&](size_t at, uint32_t v) { r[at] = uint8_t(v); r[at + 1] = uint8_t(v >> 8); };
  auto r32 = [&](size_t at, uint32_t v) { r16(at, v & 0xFFFF); r16(at + 2, v >> 16); };
  r16(14, 1); r32(16, spec.resourceType); r32(20, 0x80000000u | 0x18);
  r16(0x18 + 14, 1); r32(0x18 + 16, 1); r32(0x18 + 20, 0x80000000u | 0x30);
  r16(0x30 + 14, 1); r32(0x30 + 16, 0x409); r32(0x30 + 20, 0x48);
  // VS_VERSIONINFO with its fixed part.
  Bytes info(40 + 52, 0);
  auto i16 = [&](size_t at, uint32_t v) { info[at] = uint8_t(v); info[at + 1] = uint8_t(v >> 8); };
  auto i32 = [&](size_t at, uint32_t v) { i16(at, v & 0xFFFF); i16(at + 2, v >> 16); };
  i16(0, static_cast<uint32_t>(info.size()));
  i16(2, 52);
  const char key[] = "VS_VERSION_INFO";
  for (size_t i = 0; i < 15; ++i) i16(6 + 2 * i, uint8_t(key[i]));
  i32(40, 0xFEEF04BDu);
  i32(44, 0x00010000);
  i32(48, spec.ms);
  i32(52, spec.ls);
  r32(0x48, rva + 0x58);
  r32(0x48 + 4, static_cast<uint32_t>(info.size()));
  r.insert(r.end(), info.begin(), info.end());

  if (spec.withResources) {
    put32(dirs + 16, rva);
    put32(dirs + 20, static_cast<uint32_t>(r.size()));
  }
  const size_t section = optional + optionalSize;
  std::memcpy(&b[section], ".rsrc\0\0\0", 8);
  put32(section + 8, static_cast<uint32_t>(r.size()));
  put32(section + 12, rva);
  put32(section + 16, static_cast<uint32_t>(r.size()));
  put32(section + 20, raw);
  b.resize(raw);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

// An executable of file version a.b.c.d, as a string of bytes.
inline std::string PeWithVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d, bool pe64 = true) {
  const Bytes bytes = BuildPe({pe64, true, 16, uint32_t(a) << 16 | b, uint32_t(c) << 16 | d});
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace qen::test
