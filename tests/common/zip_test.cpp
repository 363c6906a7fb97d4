#include "common/Zip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/ControlCharacters.h"
#include "core/TempFile.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace qen;

namespace {

struct EntrySpec {
  std::string name;
  std::string content;
  bool deflate = true;
  uint32_t unixMode = 0;  // 0: leave libzip's default
};

// Writes an archive with libzip, the library the reader stands on; the
// entries are stored or deflated as asked.
Bytes MakeZip(const std::vector<EntrySpec>& entries) {
  const test::TempDir folder("qen-zip-fixture");
  const fs::path path = folder / "fixture.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const EntrySpec& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t i = e.name.back() == '/' ? zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                         : zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (e.name.back() == '/') zip_source_free(src);
    EXPECT_GE(i, 0) << e.name << ": " << zip_strerror(z);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (e.unixMode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
  }
  EXPECT_EQ(zip_close(z), 0);
  const std::string bytes = test::ReadFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

using test::ReadFile;

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ZipTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(dir / "target"); }

  fs::path Save(const Bytes& bytes, const std::string& name = "a.zip") {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  }

  test::TempDir tempDir{"qen-zip"};
  fs::path dir = tempDir.path();
};

const std::string kText = [] {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "línea " + std::to_string(i) + " de texto repetido\n";
  return s;
}();

TEST_F(ZipTest, StoredDeflatedAndEmptyEntriesReadBackWhole) {
  Bytes archive = MakeZip({{"stored.txt", kText, false}, {"deflated.txt", kText, true}, {"empty.txt", "", true}});
  TZipFileEx zip;
  zip.Open(Save(archive).string());
  ASSERT_EQ(zip.FileCount(), 3);
  EXPECT_EQ(zip.FileNames(), (std::vector<std::string>{"stored.txt", "deflated.txt", "empty.txt"}));
  EXPECT_EQ(AsText(zip.Read(0)), kText);
  EXPECT_EQ(AsText(zip.Read("deflated.txt")), kText);
  EXPECT_TRUE(zip.Read(2).empty());

  // The same archive from memory.
  TZipFileEx mem;
  mem.Open(archive.data(), archive.size());
  EXPECT_EQ(AsText(mem.Read(1)), kText);
}

TEST_F(ZipTest, ExtractAtWritesAnyFileNameAndOverwrites) {
  TZipFileEx zip;
  zip.Open(Save(MakeZip({{"dir/inner.txt", kText}, {"empty.txt", ""}})).string());
  const fs::path out = dir / "target" / "other-name.bin";
  std::ofstream(out) << "previous content that is longer than nothing";
  zip.ExtractAt(0, out.string());
  EXPECT_EQ(ReadFile(out), kText);
  zip.ExtractAt(1, out.string());
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);
  EXPECT_FALSE(fs::exists(dir / "target" / "dir"));
}

// A service's executable is unpacked on its own and then run: the mode the
// archive gives the entry decides whether the file may be executed.
TEST_F(ZipTest, ExtractAtMakesTheFileExecutableOnlyWhenTheArchiveSaysSo) {
  const struct {
    const char* what;
    uint32_t unixMode;
    bool executable;
  } cases[] = {
      {"executable", S_IFREG | 0755, true},
      {"owner-executable only", S_IFREG | 0700, true},
      {"plain file", S_IFREG | 0644, false},
      {"made without Unix attributes", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TZipFileEx zip;
    zip.Open(Save(MakeZip({{"Trov.QEN.ERP.Local.Service.exe", "#!/bin/sh\n", true, c.unixMode}})).string());
    const fs::path out = dir / "target" / (std::string(c.what) + ".exe");
    zip.ExtractAt(0, out.string());
    EXPECT_EQ(ReadFile(out), "#!/bin/sh\n");
    EXPECT_EQ(::access(out.c_str(), X_OK) == 0, c.executable);
    EXPECT_EQ(fs::status(out).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  }
}

// Taken out alone, a link entry would become a regular file holding the
// link's target as text, executable from the link's mode 0777.
TEST_F(ZipTest, ExtractAtRefusesALinkEntryAsExtractAllDoes) {
  TZipFileEx zip;
  zip.Open(Save(MakeZip({{"bin/service", "/etc/passwd", true, S_IFLNK | 0777}})).string());
  const fs::path out = dir / "target" / "service";
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a file" : "a new file");
    if (existing) std::ofstream(out) << "kept";
    try {
      zip.ExtractAt(0, out.string());
      ADD_FAILURE() << "not refused";
    } catch (const EZipException& e) {
      EXPECT_NE(std::string(e.what()).find("is a link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::exists(out), existing);
    if (existing) {
      EXPECT_EQ(ReadFile(out), "kept");
    }
  }
}

TEST_F(ZipTest, ReaderErrorsNameWhatFailed) {
  TZipFileEx zip;
  fs::path notZip = dir / "not.zip";
  std::ofstream(notZip) << "this is not an archive";
  try {
    zip.Open(notZip.string());
    FAIL();
  } catch (const EZipException& e) {
    EXPECT_NE(std::string(e.what()).find("not.zip"), std::string::npos) << e.what();
  }
  EXPECT_THROW(zip.Open((dir / "missing.zip").string()), EZipException);

  zip.Open(Save(MakeZip({{"one.txt", "1"}})).string());
  EXPECT_THROW(zip.Read(1), EZipException);
  EXPECT_THROW(zip.Read(-1), EZipException);
  EXPECT_THROW(zip.Read("two.txt"), EZipException);
  // A missing folder is the file system's error.
  EXPECT_THROW(zip.ExtractAt(0, (dir / "no-such-folder" / "x").string()), EFOpenError);
}

// Flips one byte in the middle of the only entry's data.
Bytes Damage(Bytes archive) {
  const size_t nameLen = archive[26] | archive[27] << 8, extraLen = archive[28] | archive[29] << 8;
  const size_t dataStart = 30 + nameLen + extraLen;
  const size_t compressed = archive[18] | archive[19] << 8 | archive[20] << 16 | archive[21] << 24;
  archive[dataStart + compressed / 2] ^= 0x55;
  return archive;
}

TEST_F(ZipTest, DamagedEntriesRaiseAndLeaveNoFile) {
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    TZipFileEx zip;
    zip.Open(Save(Damage(MakeZip({{"data.txt", kText, deflate}}))).string());
    EXPECT_THROW(zip.Read(0), EZipException);
    const fs::path out = dir / "target" / "data.txt";
    std::ofstream(out) << "kept";
    EXPECT_THROW(zip.ExtractAt(0, out.string()), EZipException);
    EXPECT_EQ(ReadFile(out), "kept");
    fs::remove(out);
    EXPECT_THROW(zip.ExtractAll((dir / "target").string()), EZipException);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(ZipTest, ExtractAllKeepsRelativePathsAndTheExecutableBit) {
  TZipFileEx zip;
  zip.Open(Save(MakeZip({{"bin/", ""},
                         {"bin/service", "#!/bin/sh\n", true, S_IFREG | 0755},
                         {"etc/config.ini", "[Connections]\n", true, S_IFREG | 0644},
                         {"readme.txt", "hola", false}}))
               .string());
  zip.ExtractAll((dir / "target").string());
  EXPECT_EQ(ReadFile(dir / "target" / "bin" / "service"), "#!/bin/sh\n");
  EXPECT_EQ(ReadFile(dir / "target" / "etc" / "config.ini"), "[Connections]\n");
  EXPECT_EQ(ReadFile(dir / "target" / "readme.txt"), "hola");
  EXPECT_EQ(::access((dir / "target" / "bin" / "service").c_str(), X_OK), 0);
  EXPECT_NE(::access((dir / "target" / "etc" / "config.ini").c_str(), X_OK), 0);
  // Extracting again replaces the files.
  zip.ExtractAll((dir / "target").string());
  EXPECT_EQ(ReadFile(dir / "target" / "readme.txt"), "hola");
  // A program taken out alone stays a program; other files do not become one.
  zip.ExtractAt(1, (dir / "service").string());
  zip.ExtractAt(2, (dir / "config.ini").string());
  EXPECT_EQ(::access((dir / "service").c_str(), X_OK), 0);
  EXPECT_NE(::access((dir / "config.ini").c_str(), X_OK), 0);
}

TEST_F(ZipTest, ExtractAllRefusesEntriesThatLeaveTheTarget) {
  const struct {
    const char* what;
    EntrySpec bad;
  } cases[] = {
      {"parent segment", {"../escaped.txt", "x"}},
      {"nested parent segment", {"sub/../../escaped.txt", "x"}},
      {"backslash parent segment", {"..\\escaped.txt", "x"}},
      {"absolute path", {(fs::temp_directory_path() / "qen_escaped.txt").string(), "x"}},
      {"link", {"link", "/etc/passwd", true, S_IFLNK | 0777}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TZipFileEx zip;
    // A harmless entry first: nothing at all may be written.
    zip.Open(Save(MakeZip({{"first.txt", "ok"}, c.bad})).string());
    fs::path target = dir / "target" / "inner";
    try {
      zip.ExtractAll(target.string());
      FAIL() << "not refused";
    } catch (const EZipException& e) {
      EXPECT_NE(std::string(e.what()).find("Refusing"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(target / "first.txt"));
    EXPECT_FALSE(fs::exists(dir / "target" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "qen_escaped.txt"));
    EXPECT_FALSE(fs::exists(target / "link"));
  }
}

// Names that cannot all be made below the target are the archive's fault,
// found before anything is written, never a full disk or missing rights.
TEST_F(ZipTest, ExtractAllRefusesNamesTheTargetCannotHold) {
  using Problem = EZipEntryName::TProblem;
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += std::string(220, 'd') + "/";
  const struct {
    const char* what;
    std::vector<EntrySpec> entries;
    Problem problem;
    std::string entry;
  } cases[] = {
      // 254 bytes fit the file system, not the temporary name 15 bytes longer.
      {"a file name too long", {{"ok.txt", "x"}, {"a/" + std::string(250, 'n') + ".txt", "x"}}, Problem::TooLong,
       "a/" + std::string(250, 'n') + ".txt"},
      {"a folder name too long", {{"ok.txt", "x"}, {std::string(256, 'd') + "/a.txt", "x"}}, Problem::TooLong,
       std::string(256, 'd') + "/a.txt"},
      {"a path too long", {{"ok.txt", "x"}, {deep + "a.txt", "x"}}, Problem::TooLong, deep + "a.txt"},
      {"a file, then a folder of that name", {{"datos", "x"}, {"datos/a.xml", "y"}}, Problem::FileAndFolder, "datos"},
      {"a folder, then a file of that name", {{"datos/sub/a.xml", "y"}, {"datos/sub", "x"}}, Problem::FileAndFolder,
       "datos/sub"},
      {"a folder entry and a file", {{"datos/", ""}, {"./datos", "x"}}, Problem::FileAndFolder, "datos"},
      // As Windows refuses them, and a newline in a name would split every
      // list of files and every message that names it.
      {"a newline", {{"ok.txt", "x"}, {"datos/mal\nnombre.xml", "x"}}, Problem::ControlCharacter,
       "datos/mal\nnombre.xml"},
      {"a carriage return in a folder", {{"ok.txt", "x"}, {"datos\r/a.xml", "x"}}, Problem::ControlCharacter,
       "datos\r/a.xml"},
      {"a tab", {{"ok.txt", "x"}, {"a\tb.txt", "x"}}, Problem::ControlCharacter, "a\tb.txt"},
      {"a C1 control in UTF-8", {{"ok.txt", "x"}, {"a\u0085b.txt", "x"}}, Problem::ControlCharacter, "a\u0085b.txt"},
      // Named as a control character, never with the raw byte in a
      // message of another refusal.
      {"a newline in a name that leaves the target", {{"ok.txt", "x"}, {"../a\nb.txt", "x"}},
       Problem::ControlCharacter, "../a\nb.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TZipFileEx zip;
    zip.Open(Save(MakeZip(c.entries)).string());
    const fs::path target = dir / "target" / "inner";
    try {
      zip.ExtractAll(target.string());
      ADD_FAILURE() << "not refused";
    } catch (const EZipEntryName& e) {
      EXPECT_EQ(e.Problem(), c.problem);
      EXPECT_EQ(e.Entry(), c.entry);
      EXPECT_NE(std::string(e.what()).find("Refusing"), std::string::npos) << e.what();
      EXPECT_FALSE(HasControlCharacter(e.what())) << VisibleName(e.what());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "refused for another reason: " << e.what();
    }
    EXPECT_FALSE(fs::exists(target)) << "a refused archive leaves not even its target folder";
    fs::remove_all(target);
  }
  EXPECT_EQ(VisibleName("a\tb\r\nc\x1B\x7F.txt"), "a\\tb\\r\\nc\\x1B\\x7F.txt");
}

// Links already in the target: one on the way to an entry is followed only
// when it stays inside the target and its folder belongs to the running
// user and others cannot write it; one where a file goes is never written
// through.
TEST_F(ZipTest, ExtractAllFollowsALinkOnTheWayOnlyInsideTheTargetInTheUsersOwnFolder) {
  const struct {
    const char* what;
    const char* link;         // below the target
    const char* leadsTo;      // below the test folder
    bool othersMayWrite;      // the target's mode 0777 instead of 0755
    const char* landsAt;      // below the test folder; null: refused
  } cases[] = {
      {"folder link inside the target", "bin", "target/real", false, "target/real/service"},
      {"folder link inside the target, in a folder others may write", "bin", "target/real", true, nullptr},
      {"link where the file goes", "bin/service", "outside/service", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "target");
    fs::remove_all(dir / "outside");
    fs::create_directories(dir / "target" / "real");
    fs::create_directories(dir / "target" / "bin");
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "service") << "keep";
    fs::remove(dir / "target" / c.link);
    fs::create_symlink(dir / c.leadsTo, dir / "target" / c.link);
    fs::permissions(dir / "target", c.othersMayWrite ? fs::perms::all : fs::perms(0755));
    TZipFileEx zip;
    zip.Open(Save(MakeZip({{"bin/service", "new"}})).string());
    if (c.landsAt) {
      zip.ExtractAll((dir / "target").string());
      EXPECT_EQ(ReadFile(dir / c.landsAt), "new");
    } else {
      EXPECT_THROW(zip.ExtractAll((dir / "target").string()), EZipException);
    }
    EXPECT_EQ(ReadFile(dir / "outside" / "service"), "keep");
  }
}

TEST_F(ZipTest, ExtractAllDoesNotWriteThroughALinkInTheTarget) {
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "target" / "bin");
  TZipFileEx zip;
  zip.Open(Save(MakeZip({{"bin/service", "x"}})).string());
  EXPECT_THROW(zip.ExtractAll((dir / "target").string()), EZipException);
  EXPECT_FALSE(fs::exists(dir / "outside" / "service"));
}

// Content made on the fly, so that large entries are never held in memory:
// fill(offset, out, n) writes the n bytes that start at offset.
using Filler = std::function<void(uint64_t offset, char* out, size_t n)>;

// Numbered lines of 32 bytes: compressible about ten times, like text data.
void FillLines(uint64_t offset, char* out, size_t n) {
  char line[64];
  while (n > 0) {
    const uint64_t number = offset / 32;
    const size_t column = offset % 32, take = std::min<size_t>(n, 32 - column);
    std::snprintf(line, sizeof line, "fila %010llu datos de prueba\n", static_cast<unsigned long long>(number));
    std::memcpy(out, line + column, take);
    out += take;
    offset += take;
    n -= take;
  }
}

void FillZeros(uint64_t, char* out, size_t n) { std::memset(out, 0, n); }

struct Generated {
  uint64_t size;
  Filler fill;
  uint64_t position = 0;
};

zip_int64_t GeneratedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* g = static_cast<Generated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: g->position = 0; return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t n = std::min<uint64_t>(length, g->size - g->position);
      g->fill(g->position, static_cast<char*>(data), n);
      g->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = g->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE: delete g; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_FREE, ZIP_SOURCE_ERROR, -1);
    default: return -1;
  }
}

// Writes an archive at path whose entries are generated (deflated at the
// fastest level), as many as sizes has. Entries of the same size hold the
// same bytes, so each size is deflated once, into a scratch archive, and
// every entry is copied from there as it is, compressed: a compressor set up
// and freed for each of thousands of entries has the allocator give its
// memory back to the system and take it again every time, which takes
// minutes on a busy machine.
void MakeGeneratedZip(const fs::path& path, const std::vector<uint64_t>& sizes, const Filler& fill) {
  const fs::path scratchPath = path.string() + ".sizes";
  std::map<uint64_t, zip_uint64_t> entryOfSize;
  int err = 0;
  zip_t* scratch = zip_open(scratchPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(scratch, nullptr);
  for (const uint64_t size : sizes) {
    if (entryOfSize.count(size)) continue;
    zip_source_t* src = zip_source_function(scratch, GeneratedSource, new Generated{size, fill});
    const zip_int64_t index = zip_file_add(scratch, std::to_string(size).c_str(), src, 0);
    ASSERT_GE(index, 0) << zip_strerror(scratch);
    zip_set_file_compression(scratch, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    entryOfSize[size] = static_cast<zip_uint64_t>(index);
  }
  ASSERT_EQ(zip_close(scratch), 0);
  scratch = zip_open(scratchPath.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(scratch, nullptr);
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The whole entry (from 0, length -1) comes compressed, as it is.
    zip_source_t* src = zip_source_zip(z, scratch, entryOfSize[sizes[i]], 0, 0, -1);
    ASSERT_NE(src, nullptr) << zip_strerror(z);
    const zip_int64_t index = zip_file_add(z, ("data" + std::to_string(i) + ".txt").c_str(), src, 0);
    ASSERT_GE(index, 0) << zip_strerror(z);
  }
  ASSERT_EQ(zip_close(z), 0);
  zip_discard(scratch);
  fs::remove(scratchPath);
}

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Makes every entry of the archive at path declare `size` unpacked bytes,
// in its central record and in its local header alike, whatever it holds.
void DeclareSizes(const fs::path& path, uint32_t size) {
  Bytes b = [&] {
    const std::string bytes = ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
  }();
  size_t end = b.size() - 22;
  while (Le32(b, end) != 0x06054b50) --end;
  const size_t count = b[end + 10] | b[end + 11] << 8;
  size_t at = Le32(b, end + 16);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(Le32(b, at), 0x02014b50u);
    PutLe32(b, at + 24, size);
    PutLe32(b, Le32(b, at + 42) + 22, size);
    at += 46 + (b[at + 28] | b[at + 29] << 8) + (b[at + 30] | b[at + 31] << 8) + (b[at + 32] | b[at + 33] << 8);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// How far the resident set rose above its size at the start while fn ran.
int64_t PeakGrowth(const std::function<void()>& fn) {
  const long before = StatusKiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  fn();
  return (StatusKiB("VmHWM") - before) * 1024;
}

// Generous against allocator slack and sanitizers, far below the entries.
constexpr int64_t MemoryAllowance = 48 << 20;

TEST_F(ZipTest, ALargeEntryIsStreamedToDiskInBoundedMemoryWithExactBytes) {
  const uint64_t size = (128u << 20) + 13;
  const fs::path archive = dir / "large.zip";
  MakeGeneratedZip(archive, {size}, FillLines);
  TZipFileEx zip;
  zip.Open(archive.string());
  const fs::path single = dir / "target" / "single.txt";
  const std::function<void()> ways[] = {[&] { zip.ExtractAt(0, single.string()); },
                                        [&] { zip.ExtractAll((dir / "target").string()); }};
  for (const auto& extract : ways) EXPECT_LT(PeakGrowth(extract), MemoryAllowance);

  std::vector<char> expected(1 << 20), actual(1 << 20);
  for (const fs::path& out : {single, dir / "target" / "data0.txt"}) {
    SCOPED_TRACE(out.filename().string());
    ASSERT_EQ(fs::file_size(out), size);
    std::ifstream in(out, std::ios::binary);
    for (uint64_t offset = 0; offset < size; offset += expected.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(expected.size(), size - offset));
      FillLines(offset, expected.data(), n);
      in.read(actual.data(), static_cast<std::streamsize>(n));
      ASSERT_EQ(std::memcmp(expected.data(), actual.data(), n), 0) << "at offset " << offset;
    }
  }
}

// An entry whose data runs on past the size it declares is cut off there:
// the reader never holds or writes more than the archive declared.
TEST_F(ZipTest, AnEntryHoldingMoreThanItDeclaresStopsAtTheDeclaredSize) {
  const fs::path archive = dir / "liar.zip";
  MakeGeneratedZip(archive, {128u << 20}, FillZeros);
  DeclareSizes(archive, 16);
  TZipFileEx zip;
  zip.Open(archive.string());
  const fs::path out = dir / "target" / "data0.txt";
  const std::function<void()> ways[] = {[&] { (void)zip.Read(0); },
                                        [&] { zip.ExtractAt(0, out.string()); },
                                        [&] { zip.ExtractAll((dir / "target").string()); }};
  for (const auto& extract : ways) {
    const int64_t growth = PeakGrowth([&] {
      try {
        extract();
        ADD_FAILURE() << "not refused";
      } catch (const EZipException& e) {
        EXPECT_NE(std::string(e.what()).find("16 bytes it declares"), std::string::npos) << e.what();
      }
    });
    EXPECT_LT(growth, MemoryAllowance);
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "target"), fs::directory_iterator()), 0);
}

// Archives beyond the limits are refused when opened, from a file and from
// memory alike; a small archive of very compressible data is not.
TEST_F(ZipTest, ArchivesBeyondTheLimitsAreRefusedWhenOpened) {
  const struct {
    const char* what;
    std::vector<uint64_t> sizes;
    Filler fill;
    uint32_t declared;  // 0: as written
    TZipLimits limits;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"a few KiB declaring 1 GiB", {4096}, FillLines, 1u << 30, {}, "times its size"},
      {"512 MiB of zeros", {512u << 20}, FillZeros, 0, {}, "times its size"},
      {"1 MiB of zeros", {1u << 20}, FillZeros, 0, {}, nullptr},
      {"entries above the total", {600u << 10, 600u << 10}, FillLines, 0, {1u << 20}, "more than the 1048576 bytes"},
      {"entries within the total", {500u << 10, 500u << 10}, FillLines, 0, {1u << 20}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = dir / "limits.zip";
    MakeGeneratedZip(archive, c.sizes, c.fill);
    if (c.declared) DeclareSizes(archive, c.declared);
    const std::string bytes = ReadFile(archive);
    const std::function<void(TZipFileEx&)> opens[] = {
        [&](TZipFileEx& zip) { zip.Open(archive.string()); },
        [&](TZipFileEx& zip) { zip.Open(bytes.data(), bytes.size()); }};
    for (const auto& open : opens) {
      TZipFileEx zip;
      zip.SetLimits(c.limits);
      if (!c.refusal) {
        EXPECT_NO_THROW(open(zip));
        EXPECT_TRUE(zip.IsOpen());
        continue;
      }
      try {
        open(zip);
        ADD_FAILURE() << "not refused";
      } catch (const EZipException& e) {
        EXPECT_NE(std::string(e.what()).find("Refusing"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      }
      EXPECT_FALSE(zip.IsOpen());
    }
  }
}

// Entries that together declare far more than any disk holds (4,000 of
// nearly 4 GiB) are refused before a byte is written, and the target
// folder made on the way goes again. (ExtractAt goes through the same
// check; one entry cannot declare more than 4 GiB without the 64-bit
// extension this test does not write.)
TEST_F(ZipTest, AnArchiveLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
  const fs::path archive = dir / "huge.zip";
  MakeGeneratedZip(archive, std::vector<uint64_t>(4000, 100), FillLines);
  DeclareSizes(archive, 0xFFFFFFF0u);
  TZipFileEx zip;
  zip.SetLimits({UINT64_MAX, UINT64_MAX, UINT64_MAX});
  zip.Open(archive.string());
  try {
    zip.ExtractAll((dir / "target" / "inner").string());
    ADD_FAILURE() << "not refused";
  } catch (const EZipNoSpace& e) {
    EXPECT_NE(std::string(e.what()).find("free"), std::string::npos) << e.what();
    EXPECT_EQ(e.Needed(), 4000 * uint64_t{0xFFFFFFF0u});
    ASSERT_TRUE(e.Available().has_value());
    EXPECT_LT(*e.Available(), e.Needed());
    EXPECT_EQ(e.Folder(), (fs::canonical(dir / "target") / "inner").string());
  }
  EXPECT_FALSE(fs::exists(dir / "target" / "inner")) << "the folder made for it is gone";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "target"), fs::directory_iterator()), 0);
}

// A full disk is the disk's fault, not the archive's: whether the shortage
// shows before writing (the sizes the entries declare) or only while
// writing (on a small disk every file of one byte takes a page of 4 KiB; on
// one with few inodes the files cannot even be created), it is EZipNoSpace
// with the figures, and nothing is left behind, neither under the entries'
// names nor under temporary ones.
TEST_F(ZipTest, AFullDiskIsReportedAsSuchAndLeavesNothingBehind) {
  if (!test::SmallDisk("size=2m").Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const fs::path large = dir / "large.zip", many = dir / "many.zip";
  MakeGeneratedZip(large, {3u << 20}, FillLines);
  MakeGeneratedZip(many, std::vector<uint64_t>(1000, 1), FillLines);
  const struct {
    const char* what;
    const char* disk;
    fs::path archive;
    bool all;
    uint64_t needed;
    bool foundBeforeWriting;
  } cases[] = {
      {"one entry larger than the disk", "size=2m", large, false, 3u << 20, true},
      {"a whole archive larger than the disk", "size=2m", large, true, 3u << 20, true},
      {"small files whose pages fill the disk", "size=2m", many, true, 1000, false},
      {"more files than the disk has inodes", "size=2m,nr_inodes=64", many, true, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::SmallDisk disk(c.disk);
    const fs::path target = disk.path() / "out";
    fs::create_directories(target);
    TZipFileEx zip;
    zip.Open(c.archive.string());
    try {
      if (c.all)
        zip.ExtractAll(target.string());
      else
        zip.ExtractAt(0, (target / "data.txt").string());
      ADD_FAILURE() << "the disk took it all";
    } catch (const EZipNoSpace& e) {
      EXPECT_EQ(e.Needed(), c.needed) << e.what();
      EXPECT_EQ(e.Folder(), fs::canonical(target).string()) << e.what();
      EXPECT_EQ(e.Available().has_value(), c.foundBeforeWriting) << e.what();
      if (e.Available()) {
        EXPECT_LT(*e.Available(), e.Needed());
      } else {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(fs::is_empty(target));
  }
}

// An unpacking cut off part-way leaves no file under an entry's name that
// is not that whole entry: neither when the process is killed while writing
// (here by the file size limit's signal at the large entry, after 40 files
// were written) nor when the write fails and the process goes on (the same
// limit with its signal ignored), which also leaves no temporary file. A
// file that was there before keeps its content until it is replaced whole.
TEST_F(ZipTest, AnUnpackingInterruptedPartWayLeavesNoFileThatLooksComplete) {
  std::map<std::string, std::string> contents;
  std::vector<EntrySpec> entries;
  auto add = [&](const std::string& name, const std::string& content) {
    contents[name] = content;
    entries.push_back({name, content});
  };
  for (int i = 0; i < 40; ++i) add("a/file" + std::to_string(i) + ".txt", kText + std::to_string(i));
  add("b/large.bin", std::string(256 << 10, 'x'));
  for (int i = 0; i < 40; ++i) add("c/file" + std::to_string(i) + ".txt", kText + std::to_string(i));
  const std::string archive = Save(MakeZip(entries)).string();
  const rlim_t fileSizeLimit = 64 << 10;

  const struct {
    const char* what;
    bool killed;
  } cases[] = {{"killed while writing", true}, {"a write fails", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / "target" / (c.killed ? "killed" : "failed");
    fs::create_directories(target / "a");
    std::ofstream(target / "a" / "file0.txt") << "before";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        TZipFileEx zip;
        zip.Open(archive);
        zip.ExtractAll(target.string());
      } catch (const EZipNoSpace&) {
        ::_exit(4);
      } catch (const EInOutError&) {
        ::_exit(3);
      } catch (...) {
        ::_exit(5);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.killed)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "a refused write is EInOutError: " << status;

    int temporary = 0;
    for (const auto& f : fs::recursive_directory_iterator(target)) {
      if (!f.is_regular_file()) continue;
      const std::string name = fs::relative(f.path(), target).generic_string();
      if (name.size() > TempFileSuffix.size() &&
          name.compare(name.size() - TempFileSuffix.size(), TempFileSuffix.size(), TempFileSuffix) == 0) {
        ++temporary;
        continue;
      }
      ASSERT_TRUE(contents.count(name)) << name;
      const std::string content = ReadFile(f.path());
      if (name == "a/file0.txt" && content == "before") continue;
      EXPECT_EQ(content, contents[name]) << name << " looks complete and is not";
    }
    if (c.killed)
      EXPECT_GE(temporary, 1) << "cut off at the large entry, whose file is still temporary";
    else
      EXPECT_EQ(temporary, 0);
  }
}

TEST(PointerStream, WritesStayInsideTheCallersBuffer) {
  uint8_t buffer[10] = {};
  TPointerStream s(buffer, 10);
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(s.Write(ten, 10), 10);
  EXPECT_EQ(s.Position(), 0) << "a write does not move the position";
  EXPECT_EQ(std::memcmp(buffer, ten, 10), 0);

  s.SetPosition(10);
  const uint8_t one = 0xEE;
  try {
    s.Write(&one, 1);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
  }
  EXPECT_EQ(std::memcmp(buffer, ten, 10), 0) << "buffer unchanged";

  s.SetPosition(0);
  const uint8_t a[2] = {0xA1, 0xA2}, b[2] = {0xB1, 0xB2};
  s.Write(a, 2);
  s.Write(b, 2);
  EXPECT_EQ(buffer[0], 0xB1);
  EXPECT_EQ(buffer[1], 0xB2);
  EXPECT_EQ(s.Write(a, 0), 0);
  s.SetPosition(-1);
  EXPECT_EQ(s.Write(a, 2), 0);

  // Reads return at most what lies between the position and the end.
  uint8_t out[8];
  s.SetPosition(7);
  EXPECT_EQ(s.Read(out, 8), 3);
  EXPECT_EQ(out[2], 10);
  EXPECT_EQ(s.Read(out, 8), 0);
  EXPECT_THROW(s.SetSize(11), EStreamError);
}

}  // namespace
