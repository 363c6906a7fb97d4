#include "common/ui/Picture.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include "core/Exception.h"

using namespace qen;

namespace {

std::vector<uint8_t> Encode(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return {data.begin(), data.end()};
}

QImage Sample(int w = 40, int h = 20) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 60));
  return image;
}

}  // namespace

TEST(PictureFormat, DetectedByTheMagicNumberAtOffsetZeroOnly) {
  const std::pair<std::vector<uint8_t>, PictureFormat> cases[] = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, PictureFormat::Png},
      {{'G', 'I', 'F', '8', '9', 'a'}, PictureFormat::Gif},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, PictureFormat::Jpeg},
      {{0xFF, 0xD8, 0xFF, 0xE1, 0, 0x10, 'E', 'x', 'i', 'f'}, PictureFormat::Jpeg},  // no "JFIF" in it
      {{'B', 'M', 0, 0}, PictureFormat::Bmp},
      // Text that merely contains a format's name is no picture.
      {{'x', 'x', 'P', 'N', 'G', ' ', 'B', 'M'}, PictureFormat::Unknown},
      {{'b', 'm'}, PictureFormat::Unknown},
      {{}, PictureFormat::Unknown},
  };
  for (const auto& [bytes, format] : cases) EXPECT_EQ(DetectPictureFormat(bytes), format);
}

TEST(Picture, LoadsEachFormatAndSavesItUnchanged) {
  for (const char* fmt : {"PNG", "BMP", "JPEG"}) {
    const auto bytes = Encode(Sample(), fmt);
    const auto picture = LoadPicture(bytes);
    ASSERT_TRUE(picture) << fmt;
    EXPECT_STREQ(PictureFormatName(picture->Format()), fmt);
    EXPECT_EQ(picture->Width(), 40);
    EXPECT_EQ(picture->Save(), bytes) << fmt;
  }
}

TEST(Picture, NullForTooLittleOrUnreadableDataAnErrorForADamagedPicture) {
  EXPECT_EQ(LoadPicture({'B'}), nullptr);
  EXPECT_EQ(LoadPicture({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}), nullptr);
  auto png = Encode(Sample(), "PNG");
  png.resize(20);
  EXPECT_THROW(LoadPicture(png), EInvalidOperation);
}

TEST(Picture, JpegEncodingIsReadableAgain) {
  const auto jpeg = EncodeJpeg(Sample(64, 48));
  ASSERT_EQ(DetectPictureFormat(jpeg), PictureFormat::Jpeg);
  const auto back = LoadPicture(jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Width(), 64);
  EXPECT_EQ(back->Height(), 48);
  const QColor c = back->Image().pixelColor(10, 10);
  EXPECT_NEAR(c.red(), 200, 8);
  EXPECT_NEAR(c.green(), 30, 8);
}
