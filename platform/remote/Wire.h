// The wire format of the remote-method transport: length-prefixed JSON frames
// over TCP, and the tagged encoding of every value that a call carries. The
// format is written down in docs/remote-protocol.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Variant.h"
#include "platform/remote/Dbx.h"

namespace qen::wire {

inline constexpr int ProtocolVersion = 1;
// A frame longer than this is refused by both sides (a 10 MiB file chunk in
// Base64 is about 14 MiB).
inline constexpr uint32_t MaxFrameLength = 256u * 1024u * 1024u;
// The most byte arrays one message may carry.
inline constexpr size_t MaxAttachments = 65536;

using Json = nlohmann::json;

// A message: its JSON body and the byte arrays that travel after it, each in
// a frame of its own, so that file contents are not inflated by Base64 and
// JSON escaping.
struct Message {
  Json Body;
  std::vector<Bytes> Attachments;
};

// The number of attachment frames that follow a message body (its member
// "attachments", 0 when absent); SIZE_MAX when the member is malformed or
// above MaxAttachments.
size_t AttachmentCount(const Json& body);

// A Variant as a tagged JSON value: {"t": tag, "v": value}. Byte arrays and
// texts that hold an XML data packet travel as "datapacket" with the XML text
// unchanged (a plain text, when plainText is set, always as "string"). Other
// byte arrays go to attachments as {"t": "bytes", "a": index}, or as Base64
// in "v" when attachments is null. Raises EInvalidOperation for a value that
// is malformed or of an unknown tag, or refers to a missing attachment.
Json EncodeVariant(const Variant& value, std::vector<Bytes>* attachments = nullptr, bool plainText = false);
Variant DecodeVariant(const Json& value, const std::vector<Bytes>* attachments = nullptr);

// The tag a value carries, and whether a value with that tag may be passed
// where the given declared type is expected.
std::string TagOf(const Json& value);
bool TagFits(const std::string& tag, ParamType type);
// Whether a variant may be given back where the declared type is expected.
bool VariantFits(const Variant& value, ParamType type);


// Frame header: the body's length as 4 bytes, most significant first.
std::string FrameHeader(uint32_t length);
uint32_t ParseFrameHeader(const unsigned char* header);

Json SignatureToJson(const MethodSignature& signature);
MethodSignature SignatureFromJson(const Json& params);

}  // namespace qen::wire
