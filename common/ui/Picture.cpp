#include "common/ui/Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include "core/Exception.h"

namespace qen {

const char* PictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Icon: return "ICO";
    case PictureFormat::Unknown: break;
  }
  return "";
}

PictureFormat DetectPictureFormat(const std::vector<uint8_t>& b) {
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    if (b.size() < magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), b.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return PictureFormat::Png;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) return PictureFormat::Gif;
  if (starts({0xFF, 0xD8, 0xFF})) return PictureFormat::Jpeg;
  if (starts({'B', 'M'})) return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

Picture::Picture(QImage image, PictureFormat format, std::vector<uint8_t> encoded)
    : FImage(std::move(image)), FFormat(format), FEncoded(std::move(encoded)) {}

std::vector<uint8_t> Picture::Save() const {
  if (!FEncoded.empty()) return FEncoded;
  if (FFormat == PictureFormat::Jpeg) return EncodeJpeg(FImage);
  // Qt writes no GIF; an image without a writable format is kept as PNG.
  const char* fmt = FFormat == PictureFormat::Bmp ? "BMP" : FFormat == PictureFormat::Icon ? "ICO" : "PNG";
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!FImage.save(&buffer, fmt)) throw EInvalidOperation(std::string("Encoding a picture as ") + fmt + " failed");
  return {data.begin(), data.end()};
}

namespace {

std::unique_ptr<Picture> Read(const std::vector<uint8_t>& bytes, const char* format, QString* error) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(format == nullptr);
  QImage image = reader.read();
  if (image.isNull()) {
    if (error) *error = reader.errorString();
    return nullptr;
  }
  PictureFormat fmt = DetectPictureFormat(bytes);
  if (fmt == PictureFormat::Unknown && reader.format() == "ico") fmt = PictureFormat::Icon;
  return std::make_unique<Picture>(std::move(image), fmt, bytes);
}

}  // namespace

std::unique_ptr<Picture> LoadPicture(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 2) return nullptr;
  const PictureFormat fmt = DetectPictureFormat(bytes);
  if (fmt != PictureFormat::Unknown) {
    static const char* kReaders[] = {"", "png", "gif", "jpeg", "bmp", "ico"};
    QString error;
    auto picture = Read(bytes, kReaders[static_cast<int>(fmt)], &error);
    if (!picture)
      throw EInvalidOperation(std::string("Reading a ") + PictureFormatName(fmt) + " picture: " +
                              error.toStdString());
    return picture;
  }
  return Read(bytes, nullptr, nullptr);
}

namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const QImage& source, int quality) {
  if (source.isNull()) throw EInvalidOperation("Encoding a JPEG: the picture is empty");
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct info{};
  JpegErrorManager err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnJpegError;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Nothing with a destructor lives between setjmp and the jump.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    throw EInvalidOperation(std::string("Encoding a JPEG: ") + err.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(image.width());
  info.image_height = static_cast<JDIMENSION>(image.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

}  // namespace qen
