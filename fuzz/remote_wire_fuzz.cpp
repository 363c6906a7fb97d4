// Frames of the remote-method transport as a hostile peer could send them:
// a frame header, then a JSON body whose values are decoded; a value that
// decodes encodes and decodes again to the same encoding.
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "platform/remote/Wire.h"

using namespace qen;

namespace {

void DecodeAll(const wire::Json& value, const std::vector<Bytes>& attachments) {
  Variant decoded;
  try {
    decoded = wire::DecodeVariant(value, &attachments);
  } catch (const Exception&) {
    return;
  }
  std::vector<Bytes> again;
  const wire::Json encoded = wire::EncodeVariant(decoded, &again);
  const Variant redecoded = wire::DecodeVariant(encoded, &again);
  fuzz::Require(wire::EncodeVariant(redecoded, nullptr).dump() == wire::EncodeVariant(decoded, nullptr).dump(),
                "a decoded value does not survive encoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t length = wire::ParseFrameHeader(data);
  (void)length;
  wire::Json body;
  try {
    body = wire::Json::parse(fuzz::AsText(data + 4, size - 4));
  } catch (const wire::Json::exception&) {
    return 0;
  }
  const size_t count = wire::AttachmentCount(body);
  // Attachments of the message: small fixed ones, as many as it asks for
  // within reason.
  std::vector<Bytes> attachments(count == SIZE_MAX ? 0 : std::min<size_t>(count, 8), Bytes{1, 2, 3});
  DecodeAll(body, attachments);
  if (body.is_object())
    for (const auto& [key, member] : body.items()) DecodeAll(member, attachments);
  if (body.is_array())
    for (const auto& item : body) DecodeAll(item, attachments);
  return 0;
}
