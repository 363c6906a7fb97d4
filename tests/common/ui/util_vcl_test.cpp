#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "core/Exception.h"
#include "common/ui/UtilVcl.h"
#include "platform/win/NetworkAdapters.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"

using namespace qen;

namespace {

class FixedFolders : public win::SpecialFolders {
public:
  std::string FolderPath(int id) const override {
    return id == win::csidl::ProgramFiles ? "C:\\Program Files (x86)" : "";
  }
  std::string TempPath() const override { return "C:\\Temp\\"; }
};

class FixedAdapters : public win::NetworkAdapterSource {
public:
  explicit FixedAdapters(std::vector<win::NetworkAdapter> adapters) : FAdapters(std::move(adapters)) {}
  std::vector<win::NetworkAdapter> Adapters() const override { return FAdapters; }
  std::vector<win::NetworkAdapter> FAdapters;
};

Bytes Encode(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return {data.begin(), data.end()};
}

QImage Sample(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  return image;
}

}  // namespace

TEST(ProgramFilesFolder, TheX86SuffixGoesOnlyOnA64BitSystem) {
  test::ScopedSpecialFolders folders(std::make_shared<FixedFolders>());
  test::ScopedIs64BitOS bits(std::nullopt);
  for (const auto& [is64, path] : {std::pair{true, "C:\\Program Files"}, std::pair{false, "C:\\Program Files (x86)"}}) {
    bits.Set(is64);
    EXPECT_EQ(TUtilVcl::GetProgramFilesFolderPath(), path);
    EXPECT_EQ(TUtilVcl::Is64BitOS(), is64);
  }
  EXPECT_EQ(TUtilVcl::GetTempFolderPath(), "C:\\Temp\\");
}

class ServiceRoutinesTest : public ::testing::Test {
protected:
  void TearDown() override {
    for (const auto& r : win::ServiceTable::System().List())
      if (r.pid > 0) ::kill(r.pid, SIGTERM);
  }
  test::TempDir RootDir{"qen-ui"};
  test::ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", RootDir.str()};
  std::string Root = RootDir.str();
};

TEST_F(ServiceRoutinesTest, ExistsBinaryPathAndStartOnThisMachineOnly) {
  win::ServiceRecord r;
  r.name = "QEN-Remote-01";
  // A program that never reports its state runs once it stays alive.
  r.binaryPathName = "\"/bin/sleep\" 30";
  win::ServiceTable::System().Create(r);

  EXPECT_TRUE(ServiceExists("127.0.0.1", "qen-remote-01"));
  EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN-Other"));
  EXPECT_FALSE(ServiceExists("192.0.2.7", "QEN-Remote-01"));
  EXPECT_EQ(GetServiceBinaryPath("127.0.0.1", "QEN-Remote-01"), "/bin/sleep");
  EXPECT_EQ(GetServiceBinaryPath("127.0.0.1", "QEN-Other"), "");

  EXPECT_TRUE(StartServiceAndWait("127.0.0.1", "QEN-Remote-01"));
  EXPECT_FALSE(StartServiceAndWait("127.0.0.1", "QEN-Remote-01")) << "already running";
  EXPECT_FALSE(StartServiceAndWait("127.0.0.1", "QEN-Other"));
}

TEST(NetworkAdapterRoutines, LinesForAdaptersWithAHardwareAddress) {
  test::ScopedNetworkAdapters adapters(std::make_shared<FixedAdapters>(std::vector<win::NetworkAdapter>{
      {"tun0", {}}, {"eth0", {0x00, 0xA0, 0xC9, 0x1E, 0x2B, 0x3F}}, {"wlan0", {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}}}));
  EXPECT_EQ(GetNetworkAdapters(), (std::vector<std::string>{"00A0C91E2B3F=eth0", "DEADBEEF0001=wlan0"}));
  EXPECT_EQ(GetFirstNetworkAdapter(), "00A0C91E2B3F=eth0");

  adapters.Set(std::make_shared<FixedAdapters>(std::vector<win::NetworkAdapter>{{"tun0", {}}}));
  EXPECT_EQ(GetFirstNetworkAdapter(), "");

  adapters.Set(std::make_shared<FixedAdapters>(std::vector<win::NetworkAdapter>{}));
  try {
    GetFirstNetworkAdapter();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No network adapter on the local computer.");
  }
}

class KeyInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&Window);
    layout->addWidget(First = new QLineEdit);
    layout->addWidget(Second = new QLineEdit);
    Window.show();
    QApplication::setActiveWindow(&Window);
    First->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  QWidget Window;
  QLineEdit* First;
  QLineEdit* Second;
};

TEST_F(KeyInputTest, TypedCharactersReachTheFocusedField) {
  TUtilVcl::SendCharKey(233);   // é
  TUtilVcl::SendCharKey(8364);  // €
  TUtilVcl::SendCharKey(65);    // A
  TUtilVcl::PostKeyEx32('B', ssShift, false);
  TUtilVcl::PostKeyEx32(0x63, 0, false);  // the keypad's 3, not a "c"
  TUtilVcl::PostKeyEx32('D', 0, false);
  QApplication::processEvents();
  EXPECT_EQ(First->text(), QString::fromUtf8("é€AB3d"));

  TUtilVcl::KeyboardTabEvent();
  QApplication::processEvents();
  EXPECT_TRUE(Second->hasFocus());
}

TEST_F(KeyInputTest, ClearingTheKeyboardBufferDropsPendingKeys) {
  TUtilVcl::PostKeyEx32('X', 0, false);
  TUtilVcl::ClearKeyboardBuffer();
  QApplication::processEvents();
  EXPECT_EQ(First->text(), "");
}

class Form : public QWidget {
public:
  using QWidget::QWidget;
};

TEST(Forms, CreateFormFindsTheOpenFormOrMakesOne) {
  QWidget* created = nullptr;
  TUtilVcl::CreateForm(created);
  ASSERT_NE(created, nullptr);
  QWidget* again = nullptr;
  TUtilVcl::CreateForm(again);
  EXPECT_EQ(again, created);
  EXPECT_TRUE(TUtilVcl::ExistsInstance("QWidget"));
  EXPECT_FALSE(TUtilVcl::ExistsInstance("TFormNowhere"));
  EXPECT_TRUE(created->isMaximized() || created->isVisible());
  delete created;
}

TEST(Pictures, ConvertBmpToJpeg) {
  const Bytes png = Encode(Sample(8, 8), "PNG");
  EXPECT_EQ(TUtilVcl::ConvertBmpToJpeg({}), Bytes{});
  EXPECT_EQ(TUtilVcl::ConvertBmpToJpeg({'B'}), Bytes{'B'});
  EXPECT_EQ(TUtilVcl::ConvertBmpToJpeg(png), png);
  const Bytes jpeg = TUtilVcl::ConvertBmpToJpeg(Encode(Sample(8, 8), "BMP"));
  ASSERT_GE(jpeg.size(), 3u);
  EXPECT_EQ(DetectPictureFormat(jpeg), PictureFormat::Jpeg);
}

TEST(Pictures, GraphicsFromStreamsAndScaledJpegBytes) {
  TMemoryStream oneByte;
  const uint8_t b = 'B';
  oneByte.Write(&b, 1);
  EXPECT_EQ(TUtilVcl::GetGraphic(oneByte), nullptr);

  const Bytes png = Encode(Sample(40, 20), "PNG");
  auto stream = TUtil::GetStreamFromBytes(png);
  stream->SetPosition(stream->Size());  // read from the start whatever the position
  const auto graphic = TUtilVcl::GetGraphic(*stream);
  ASSERT_TRUE(graphic);
  EXPECT_EQ(TUtilVcl::GetBytesFromGraphic(graphic.get()), png);

  const auto scaled = TUtilVcl::GetGraphic(TUtilVcl::GetBytesFromGraphic(graphic.get(), 20, 20));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->Format(), PictureFormat::Jpeg);
  EXPECT_EQ(scaled->Width(), 20);
  EXPECT_EQ(scaled->Height(), 10);
  // Never enlarged.
  const auto same = TUtilVcl::GetGraphic(TUtilVcl::GetBytesFromGraphic(graphic.get(), 400, 400));
  EXPECT_EQ(same->Width(), 40);
  EXPECT_TRUE(TUtilVcl::GetBytesFromGraphic(nullptr, 10, 10).empty());
}

TEST(Colours, Rgb2Bgr) {
  EXPECT_EQ(TUtilVcl::RGB2BGR(0x112233), 0x332211);
  EXPECT_EQ(TUtilVcl::RGB2BGR(17, 34, 51), 0x332211);
  EXPECT_EQ(TUtilVcl::RGB2BGR(255, 0, 0), 0x0000FF);
  EXPECT_EQ(TUtilVcl::RGB2BGR(0xFF0000), 0x0000FF);
}
