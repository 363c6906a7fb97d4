#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/Streams.h"
#include "support/TestFiles.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

class FileStreamTest : public ::testing::Test {
protected:
  std::string Path(const char* name) const { return (FDir / name).string(); }
  test::TempDir FDir{"qen-streams"};
};

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream m;
  m.WriteString("hello world");
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Position(), 11);
  EXPECT_EQ(m.Seek(-5, soFromEnd), 6);
  char buf[5];
  m.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(m.Read(buf, 5), 0);  // at the end
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  m.SetPosition(0);
  m.Seek(6, soFromCurrent);
  m.WriteString("W");
  m.SetSize(7);
  EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "hello W");
  m.SetPosition(20);  // writing past the end fills the gap with zeros
  m.WriteString("!");
  EXPECT_EQ(m.Size(), 21);
  EXPECT_EQ(m.Memory()[10], 0);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, CopyFromAndStringStream) {
  TStringStream src("abcdef");
  src.SetPosition(2);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(src, 3), 3);
  TStringStream whole;
  EXPECT_EQ(whole.CopyFrom(src, 0), 6);  // 0 copies all from the start
  EXPECT_EQ(whole.DataString(), "abcdef");
  EXPECT_EQ(std::string(part.Bytes().begin(), part.Bytes().end()), "cde");
  TMemoryStream small;
  src.SetPosition(4);
  EXPECT_THROW(small.CopyFrom(src, 5), EReadError);
}

TEST_F(FileStreamTest, FileStreamAndFiles) {
  const std::string p = Path("a.bin");
  {
    TFileStream f(p, fmCreate);
    f.WriteString("0123456789");
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(4);
    EXPECT_EQ(f.Position(), 4);
  }
  {
    TFileStream f(p, fmOpenReadWrite | fmShareDenyNone);
    f.Seek(0, soFromEnd);
    f.WriteString("xy");
  }
  TMemoryStream m;
  m.LoadFromFile(p);
  EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "0123xy");
  m.SaveToFile(Path("b.bin"));
  EXPECT_EQ(fs::file_size(Path("b.bin")), 6u);
  TFileStream r(p, fmOpenRead);
  EXPECT_THROW(r.WriteString("z"), EWriteError);
}

// A write that stops short says which file and why, so that a full disk
// reads as a full disk.
TEST_F(FileStreamTest, WriteErrorsNameTheFileAndTheReason) {
  const std::string readOnly = Path("read-only.bin");
  { TFileStream create(readOnly, fmCreate); }
  const struct {
    std::string file;
    uint16_t mode;
    const char* reason;
  } cases[] = {
      {"/dev/full", fmOpenWrite, "No space left on device"},
      {readOnly, fmOpenRead, "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TFileStream f(c.file, c.mode);
    const std::string data(4258651, 'x');
    try {
      f.WriteString(data);
      FAIL() << "the write succeeded";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error (4258651 bytes) to " + c.file + ": " + c.reason);
    }
  }
  // Streams that know of no file keep the short text.
  uint8_t none = 0;
  TMemoryStream m;
  m.SetPosition(-1);
  try {
    m.WriteBuffer(&none, 1);
    FAIL() << "the write succeeded";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error (1 bytes)");
  }
}

TEST_F(FileStreamTest, OpenFailuresNameTheFileAndTheReason) {
  const std::string missing = Path("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string inMissingDir = Path("no/dir/x.txt");
  try {
    TFileStream f(inMissingDir, fmCreate);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + inMissingDir + "\". No such file or directory");
  }
  TMemoryStream m;
  EXPECT_THROW(m.LoadFromFile(missing), EFOpenError);
}

}  // namespace
}  // namespace qen
