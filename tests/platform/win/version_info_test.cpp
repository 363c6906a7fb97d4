// The version of a Linux executable: its package-metadata note, read from
// ELF files built here byte by byte.
#include "platform/win/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestFiles.h"

using namespace qen::win;

namespace {

using Bytes = std::string;

// Writes v as size bytes, least significant first, starting at offset at, growing b with zero
// bytes when needed; for example, Put(b, 0, 0x0102, 2) stores 02 then 01.
void Put(Bytes& b, size_t at, uint64_t v, int size) {
  if (b.size() < at + size) b.resize(at + size, '\0');
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One ELF note: owner name, note type and descriptor bytes.
struct Note {
  std::string owner;
  uint32_t type;
  std::string desc;
};

// Lays out notes in ELF note format: three 4-byte words (name size including its NUL, descriptor
// size, type), then the name and then the descriptor, each padded to a multiple of 4.
Bytes Notes(const std::vector<Note>& notes) {
  Bytes b;
  for (const Note& n : notes) {
    const std::string name = n.owner + '\0';
    const size_t at = b.size();
    Put(b, at, name.size(), 4);
    Put(b, at + 4, n.desc.size(), 4);
    Put(b, at + 8, n.type, 4);
    b += name;
    // Rounds up to a multiple of 4: a buffer of 13 bytes is padded to 16, one of 16 is left as is.
    b.resize((b.size() + 3) / 4 * 4, '\0');
    b += n.desc;
    b.resize((b.size() + 3) / 4 * 4, '\0');
  }
  return b;
}

// An ELF file header and one program header (PT_NOTE) over the notes.
Bytes Elf(bool wide, const Bytes& notes, bool bigEndian = false) {
  // ELF magic, then the class byte (2 for 64-bit, 1 for 32-bit) and the data byte (2 for
  // big-endian, 1 for little-endian).
  Bytes b = std::string("\x7F" "ELF", 4);
  b += static_cast<char>(wide ? 2 : 1);
  b += static_cast<char>(bigEndian ? 2 : 1);
  // The program header table sits right after the file header (64 or 52 bytes) and holds one entry
  // of 56 or 32 bytes, so the notes start at byte 120 or 84.
  const size_t phoff = wide ? 64 : 52, phsize = wide ? 56 : 32, data = phoff + phsize;
  // These three calls fill e_phoff, e_phentsize and e_phnum; Put is always little-endian, so the
  // big-endian case carries little-endian fields under a big-endian mark.
  Put(b, wide ? 0x20 : 0x1C, phoff, wide ? 8 : 4);
  Put(b, wide ? 0x36 : 0x2A, phsize, 2);
  Put(b, wide ? 0x38 : 0x2C, 1, 2);
  Put(b, phoff, 4, 4);  // PT_NOTE
  // p_offset, p_filesz and p_align (4) of the single PT_NOTE entry.
  Put(b, phoff + (wide ? 8 : 4), data, wide ? 8 : 4);
  Put(b, phoff + (wide ? 0x20 : 16), notes.size(), wide ? 8 : 4);
  Put(b, phoff + (wide ? 0x30 : 28), 4, wide ? 8 : 4);
  b.resize(data, '\0');
  return b + notes;
}

const uint32_t kPackage = 0xcafe1a7e;
const Note kBuildId{"GNU", 3, std::string(20, '\x5A')};

Note Package(const std::string& version) {
  // The descriptor is a JSON object ending in a NUL byte, with the version placed inside its
  // quotes.
  return {"FDO", kPackage, R"({"type":"deb","name":"qen","version":")" + version + R"("})" + std::string(1, '\0')};
}

}  // namespace

// Only an FDO-owned package note whose JSON version has one to four dot-separated numbers yields a
// version. The oversized case pads the descriptor past kMaxPackageNoteSize, and the cut case keeps
// the headers and just 20 bytes of notes (140 bytes in all).
TEST(VersionInfo, AnElfExecutableGivesThePackageNotesVersion) {
  const struct {
    const char* what;
    Bytes file;
    std::string version;
  } cases[] = {
      {"64-bit", Elf(true, Notes({Package("1.2.3.4")})), "1.2.3.4"},
      {"32-bit", Elf(false, Notes({Package("10.0.0.7")})), "10.0.0.7"},
      {"after another note", Elf(true, Notes({kBuildId, Package("2.5")})), "2.5"},
      {"no package note", Elf(true, Notes({kBuildId})), ""},
      {"another owner", Elf(true, Notes({{"GNU", kPackage, Package("1.2.3.4").desc}})), ""},
      {"a version that is not numbers", Elf(true, Notes({Package("252.4-1")})), ""},
      {"more than four numbers", Elf(true, Notes({Package("1.2.3.4.5")})), ""},
      {"not JSON", Elf(true, Notes({{"FDO", kPackage, "version=1.2.3.4"}})), ""},
      {"a note beyond the size read",
       Elf(true, Notes({{"FDO", kPackage, R"({"version":"1.2.3.4"})" + std::string(kMaxPackageNoteSize, ' ')}})), ""},
      {"big-endian", Elf(true, Notes({Package("1.2.3.4")}), true), ""},
      {"cut inside the note", Elf(true, Notes({Package("1.2.3.4")})).substr(0, 64 + 56 + 20), ""},
  };
  const qen::test::TempDir dir("qen-version");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is written to its own file, program0, program1 and so on, so no case reads
    // another's bytes.
    const auto path = dir / ("program" + std::to_string(n++));
    qen::test::WriteFile(path, c.file);
    EXPECT_EQ(FileVersionOf(path.string()), c.version);
  }
}
