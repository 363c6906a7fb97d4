#include "common/Zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  const fs::path path = fs::temp_directory_path() / ("qen_zip_fixture_" + std::to_string(::getpid()) + ".zip");
  fs::remove(path);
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
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ZipTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qen_zip_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "target");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path Save(const Bytes& bytes, const std::string& name = "a.zip") {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  }

  fs::path dir;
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
  EXPECT_EQ(ReadText(out), kText);
  zip.ExtractAt(1, out.string());
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);
  EXPECT_FALSE(fs::exists(dir / "target" / "dir"));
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
    EXPECT_EQ(ReadText(out), "kept");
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
  EXPECT_EQ(ReadText(dir / "target" / "bin" / "service"), "#!/bin/sh\n");
  EXPECT_EQ(ReadText(dir / "target" / "etc" / "config.ini"), "[Connections]\n");
  EXPECT_EQ(ReadText(dir / "target" / "readme.txt"), "hola");
  EXPECT_EQ(::access((dir / "target" / "bin" / "service").c_str(), X_OK), 0);
  EXPECT_NE(::access((dir / "target" / "etc" / "config.ini").c_str(), X_OK), 0);
  // Extracting again replaces the files.
  zip.ExtractAll((dir / "target").string());
  EXPECT_EQ(ReadText(dir / "target" / "readme.txt"), "hola");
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

TEST_F(ZipTest, ExtractAllDoesNotWriteThroughALinkInTheTarget) {
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "target" / "bin");
  TZipFileEx zip;
  zip.Open(Save(MakeZip({{"bin/service", "x"}})).string());
  EXPECT_THROW(zip.ExtractAll((dir / "target").string()), EZipException);
  EXPECT_FALSE(fs::exists(dir / "outside" / "service"));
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
