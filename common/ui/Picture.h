// Pictures for the picture helpers: decoding with Qt's image readers,
// JPEG encoding with libjpeg.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qen {

enum class PictureFormat { Unknown, Png, Gif, Jpeg, Bmp, Icon };

const char* PictureFormatName(PictureFormat format);  // "PNG", "GIF", "JPEG", "BMP", "ICO"

// The format whose magic number starts the bytes (at offset 0 only):
// PNG 89 50 4E 47 0D 0A 1A 0A, GIF "GIF87a"/"GIF89a", JPEG FF D8 FF, BMP "BM".
PictureFormat DetectPictureFormat(const std::vector<uint8_t>& bytes);

// A decoded picture that remembers the encoded bytes it came from, so that
// saving an unchanged picture gives back the same file.
class Picture {
public:
  Picture(QImage image, PictureFormat format, std::vector<uint8_t> encoded = {});

  const QImage& Image() const noexcept { return FImage; }
  PictureFormat Format() const noexcept { return FFormat; }
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }

  // The picture in its own format.
  std::vector<uint8_t> Save() const;

private:
  QImage FImage;
  PictureFormat FFormat;
  std::vector<uint8_t> FEncoded;
};

// Reads a picture. Null when there are fewer than 2 bytes or no reader can
// decode them. A recognised format whose data is damaged throws
// EInvalidOperation with the reader's message.
std::unique_ptr<Picture> LoadPicture(const std::vector<uint8_t>& bytes);

// A baseline JPEG of the image (quality 90 unless given).
std::vector<uint8_t> EncodeJpeg(const QImage& image, int quality = 90);

}  // namespace qen
