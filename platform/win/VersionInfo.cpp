#include "platform/win/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <regex>

#include <nlohmann/json.hpp>

namespace qen::win {

namespace {

// Reading a Windows executable's version resource: the PE headers, the
// resource directory (type 16, first name, first language) and the
// VS_FIXEDFILEINFO inside VS_VERSIONINFO. Every offset is checked against
// the file, so a damaged or hostile file gives "no version".
class PeReader {
public:
  // Reads the few header and resource fields it needs straight from the
  // file, so a large executable is never loaded whole.
  PeReader(int fd, uint64_t size) : FFd(fd), FSize(size) {}

  std::string FileVersion() const {
    uint32_t peOffset;
    uint16_t mz;
    uint32_t pe;
    if (!U16(0, mz) || mz != 0x5A4D || !U32(0x3C, peOffset)) return {};
    if (!U32(peOffset, pe) || pe != 0x00004550) return {};
    const uint64_t coff = uint64_t(peOffset) + 4;
    uint16_t sectionCount, optionalSize, magic;
    if (!U16(coff + 2, sectionCount) || !U16(coff + 16, optionalSize)) return {};
    const uint64_t optional = coff + 20;
    if (!U16(optional, magic)) return {};
    uint64_t dirs;
    if (magic == 0x10B)
      dirs = optional + 96;
    else if (magic == 0x20B)
      dirs = optional + 112;
    else
      return {};
    uint32_t dirCount;
    if (!U32(dirs - 4, dirCount) || dirCount < 3) return {};
    uint32_t rsrcRva, rsrcSize;
    if (!U32(dirs + 2 * 8, rsrcRva) || !U32(dirs + 2 * 8 + 4, rsrcSize) || rsrcRva == 0) return {};
    FSections = optional + optionalSize;
    FSectionCount = sectionCount;

    uint64_t root;
    if (!RvaToOffset(rsrcRva, root)) return {};
    uint64_t typeDir, nameDir, langEntry;
    if (!FindEntry(root, root, 16, typeDir) || !(typeDir & 0x80000000u)) return {};
    if (!FindEntry(root, root + (typeDir & 0x7FFFFFFFu), -1, nameDir) || !(nameDir & 0x80000000u))
      return {};
    if (!FindEntry(root, root + (nameDir & 0x7FFFFFFFu), -1, langEntry) || (langEntry & 0x80000000u))
      return {};
    uint32_t dataRva, dataSize;
    const uint64_t dataEntry = root + langEntry;
    if (!U32(dataEntry, dataRva) || !U32(dataEntry + 4, dataSize)) return {};
    uint64_t data;
    if (!RvaToOffset(dataRva, data)) return {};
    return FixedFileVersion(data, std::min<uint64_t>(dataSize, FSize - data));
  }

private:
  bool U16(uint64_t at, uint16_t& v) const {
    uint8_t b[2];
    if (at + 2 > FSize || ::pread(FFd, b, 2, static_cast<off_t>(at)) != 2) return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint64_t at, uint32_t& v) const {
    uint16_t lo, hi;
    if (!U16(at, lo) || !U16(at + 2, hi)) return false;
    v = uint32_t(lo) | uint32_t(hi) << 16;
    return true;
  }

  bool RvaToOffset(uint32_t rva, uint64_t& offset) const {
    for (uint32_t i = 0; i < FSectionCount; ++i) {
      const uint64_t s = FSections + uint64_t(i) * 40;
      uint32_t vsize, vaddr, rawSize, rawPtr;
      if (!U32(s + 8, vsize) || !U32(s + 12, vaddr) || !U32(s + 16, rawSize) || !U32(s + 20, rawPtr))
        return false;
      const uint32_t span = std::max(vsize, rawSize);
      if (rva >= vaddr && rva - vaddr < span) {
        offset = uint64_t(rawPtr) + (rva - vaddr);
        return offset < FSize;
      }
    }
    return false;
  }

  // The entry of a resource directory with the given id (or the first entry
  // for id -1); its OffsetToData field, relative to the resource root.
  bool FindEntry(uint64_t root, uint64_t dir, int64_t id, uint64_t& result) const {
    uint16_t named, ids;
    if (!U16(dir + 12, named) || !U16(dir + 14, ids)) return false;
    (void)root;
    for (uint32_t i = 0; i < uint32_t(named) + ids; ++i) {
      uint32_t name, offset;
      if (!U32(dir + 16 + uint64_t(i) * 8, name) || !U32(dir + 20 + uint64_t(i) * 8, offset))
        return false;
      if (id < 0 || (!(name & 0x80000000u) && name == uint64_t(id))) {
        result = offset;
        return true;
      }
    }
    return false;
  }

  std::string FixedFileVersion(uint64_t data, uint64_t size) const {
    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO",
    // padding to 32 bits, then the fixed information with its signature.
    uint16_t valueLength;
    if (size < 6 + 32 + 52 || !U16(data + 2, valueLength) || valueLength < 52) return {};
    const char key[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < 15; ++i) {
      uint16_t c;
      if (!U16(data + 6 + 2 * i, c) || c != uint8_t(key[i])) return {};
    }
    const uint64_t fixed = data + 40;  // 6 + 32 bytes of key, aligned to 4
    uint32_t signature, ms, ls;
    if (!U32(fixed, signature) || signature != 0xFEEF04BDu) return {};
    if (!U32(fixed + 8, ms) || !U32(fixed + 12, ls)) return {};
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
           std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
  }

  int FFd;
  uint64_t FSize;
  mutable uint64_t FSections = 0;
  mutable uint32_t FSectionCount = 0;
};

// Linux executables carry no version resource; their counterpart is the
// package-metadata note of the freedesktop.org convention: an ELF note of
// owner "FDO" and type 0xcafe1a7e whose description is a JSON object with a
// "version" member. Only little-endian files are read (every platform the
// program runs on), and only a version of one to four numbers is taken, as
// a version resource holds.
class ElfReader {
public:
  ElfReader(int fd, uint64_t size) : FFd(fd), FSize(size) {}

  std::string FileVersion() const {
    uint8_t ident[6];
    if (!Read(0, ident, 6) || ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return {};
    if (ident[5] != 1) return {};  // big-endian
    const bool wide = ident[4] == 2;
    if (!wide && ident[4] != 1) return {};
    uint64_t phoff;
    uint16_t phentsize, phnum;
    if (!Word(wide ? 0x20 : 0x1C, wide, phoff) || !U16(wide ? 0x36 : 0x2A, phentsize) ||
        !U16(wide ? 0x38 : 0x2C, phnum))
      return {};
    for (uint32_t i = 0; i < phnum; ++i) {
      const uint64_t ph = phoff + uint64_t(i) * phentsize;
      uint32_t type;
      uint64_t offset, size, align;
      if (!U32(ph, type)) return {};
      if (type != 4) continue;  // PT_NOTE
      if (!Word(ph + (wide ? 8 : 4), wide, offset) || !Word(ph + (wide ? 0x20 : 16), wide, size) ||
          !Word(ph + (wide ? 0x30 : 28), wide, align))
        return {};
      if (std::string version = FromNotes(offset, size, align == 8 ? 8 : 4); !version.empty()) return version;
    }
    return {};
  }

private:
  std::string FromNotes(uint64_t at, uint64_t size, uint64_t align) const {
    const uint64_t end = std::min(at + size, FSize);
    if (at > end) return {};
    auto up = [align](uint64_t n) { return (n + align - 1) / align * align; };
    while (at + 12 <= end) {
      uint32_t nameSize, descSize, type;
      if (!U32(at, nameSize) || !U32(at + 4, descSize) || !U32(at + 8, type)) return {};
      const uint64_t name = at + 12, desc = name + up(nameSize);
      if (desc + descSize > end) return {};
      char owner[4];
      if (type == kPackageNoteType && nameSize == 4 && Read(name, owner, 4) && std::string(owner, 4) == std::string("FDO", 4)) {
        if (descSize > kMaxPackageNoteSize) return {};
        std::string text(descSize, '\0');
        if (!Read(desc, text.data(), descSize)) return {};
        return VersionFromJson(text.c_str());
      }
      at = desc + up(descSize);
    }
    return {};
  }

  static std::string VersionFromJson(const std::string& text) {
    static const std::regex fourNumbers(R"(\d{1,5}(\.\d{1,5}){0,3})");
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) return {};
    const std::string version = doc["version"];
    return std::regex_match(version, fourNumbers) ? version : std::string();
  }

  bool Read(uint64_t at, void* into, uint64_t n) const {
    return at + n <= FSize && ::pread(FFd, into, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  bool U16(uint64_t at, uint16_t& v) const {
    uint8_t b[2];
    if (!Read(at, b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint64_t at, uint32_t& v) const {
    uint8_t b[4];
    if (!Read(at, b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  // An address-sized field: 8 bytes in a 64-bit file, 4 in a 32-bit one.
  bool Word(uint64_t at, bool wide, uint64_t& v) const {
    uint32_t lo, hi = 0;
    if (!U32(at, lo) || (wide && !U32(at + 4, hi))) return false;
    v = uint64_t(lo) | uint64_t(hi) << 32;
    return true;
  }

  static constexpr uint32_t kPackageNoteType = 0xcafe1a7e;

  int FFd;
  uint64_t FSize;
};

}  // namespace

std::string FileVersionOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string version;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    version = PeReader(fd, static_cast<uint64_t>(st.st_size)).FileVersion();
    if (version.empty()) version = ElfReader(fd, static_cast<uint64_t>(st.st_size)).FileVersion();
  }
  ::close(fd);
  return version;
}

}  // namespace qen::win
