// The wire format of the remote-method transport: length-prefixed JSON frames
// over TCP, and the tagged encoding of every value that a call carries. The
// format is written down in docs/remote-protocol.md.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Exception.h"
#include "core/Variant.h"
#include "platform/remote/Dbx.h"

namespace qen::wire {

inline constexpr int ProtocolVersion = 1;

// Limits on one message, in either direction (docs/remote-protocol.md).
//
// The largest message, its body and every attachment together. A store
// table's query answer of a million rows is a data packet of about 190 MB;
// file pieces travel in 10 MiB calls.
inline constexpr uint64_t DefaultMaxMessageBytes = 256u * 1024u * 1024u;
// The deepest nesting of JSON arrays and objects in a body. A call's values
// take four levels and each variant array inside a value two more.
inline constexpr int MaxJsonDepth = 32;
// The most byte arrays one message may carry.
inline constexpr size_t MaxAttachments = 65536;
// A frame's buffer is set aside up to this size when its header arrives;
// beyond it, the buffer grows only as the bytes arrive, so a header alone
// cannot make the receiver hold a large buffer.
inline constexpr size_t FrameAllocationAhead = 16u * 1024u * 1024u;
// Bytes asked from the socket in one read while a frame arrives.
inline constexpr size_t FrameReadStep = 1024u * 1024u;
// A client process keeps freed memory up to this size for its next buffers,
// and takes buffers below FrameAllocationAhead from that memory rather than
// from fresh pages of the system. File pieces of 10 MiB arrive one after another; with
// the C library's default policy each freed piece went back to the system
// and the next one faulted in and zero-filled every page anew, which took
// more time than receiving it.
inline constexpr size_t ReusedBufferBytes = 32u * 1024u * 1024u;

// The message limit in force: DefaultMaxMessageBytes, unless a test lowered
// it with ScopedMaxMessageBytes.
uint64_t MaxMessageBytes() noexcept;

// Replaces the message limit of the whole process (both sides of every
// connection) for its lifetime, for tests that must pass the limit without
// building answers of hundreds of megabytes.
class ScopedMaxMessageBytes {
public:
  explicit ScopedMaxMessageBytes(uint64_t limit);
  ~ScopedMaxMessageBytes();
  ScopedMaxMessageBytes(const ScopedMaxMessageBytes&) = delete;
  ScopedMaxMessageBytes& operator=(const ScopedMaxMessageBytes&) = delete;

private:
  uint64_t FOld;
};

// A received message breaks the protocol: a frame or message over the
// limit, a body that is not a JSON object, nested too deep, or a member of
// the wrong type. The receiver closes the connection (the client) or answers
// an error (the server).
QEN_DECLARE_EXCEPTION(EMalformedMessage, EInvalidOperation)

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
// texts that hold an XML data packet travel as "datapacket" (a plain text,
// when plainText is set, always as "string"); other byte arrays as "bytes".
// With attachments, the bytes of both go to an attachment, {"a": index},
// neither inflated nor escaped; without, they travel in "v" (the packet as
// XML text, other bytes as Base64). The rvalue form moves byte arrays into
// the attachments instead of copying them. Raises EInvalidOperation for a
// value of an unknown kind or a text that is not UTF-8.
Json EncodeVariant(const Variant& value, std::vector<Bytes>* attachments = nullptr, bool plainText = false);
Json EncodeVariant(Variant&& value, std::vector<Bytes>* attachments, bool plainText = false);

// The value a tagged JSON value stands for, with the attachments it refers
// to copied. Raises EMalformedMessage for a value that is malformed, of an
// unknown tag, nested deeper than MaxJsonDepth or refers to a missing
// attachment.
Variant DecodeVariant(const Json& value, const std::vector<Bytes>* attachments = nullptr);

// Decodes the values of one received message, handing each attachment over
// (moved, not copied) to the one value that refers to it; a second reference
// to the same attachment is malformed.
class ValueDecoder {
public:
  explicit ValueDecoder(std::vector<Bytes>& attachments) : FAttachments(attachments), FTaken(attachments.size()) {}
  Variant operator()(const Json& value);

private:
  std::vector<Bytes>& FAttachments;
  std::vector<bool> FTaken;
};

// The tag a value carries, and whether a value with that tag may be passed
// where the given declared type is expected.
std::string TagOf(const Json& value);
bool TagFits(const std::string& tag, ParamType type);
// Whether a variant may be given back where the declared type is expected.
bool VariantFits(const Variant& value, ParamType type);


// Frame header: the body's length as 4 bytes, most significant first.
std::string FrameHeader(uint32_t length);
uint32_t ParseFrameHeader(const unsigned char* header);

// A message body from its frame: a JSON object nested at most MaxJsonDepth
// deep. Raises EMalformedMessage otherwise.
Json ParseBody(std::string_view frame);

// Members of a received body, checked: an absent member gives the fallback
// (or raises, without one), a member of another JSON type or out of range
// raises EMalformedMessage naming it.
std::string TextMember(const Json& body, const char* name, std::optional<std::string> fallback = std::nullopt);
int64_t IntegerMember(const Json& body, const char* name, int64_t min, int64_t max,
                      std::optional<int64_t> fallback = std::nullopt);
const Json& ArrayMember(const Json& body, const char* name);
// A member that must be present, of any type.
const Json& AnyMember(const Json& body, const char* name);

// The bytes a whole message takes on the wire: its frames and their headers.
uint64_t WireSize(const std::string& bodyText, const std::vector<Bytes>& attachments);

// Reads one message with readExactly(data, size), which fills exactly size
// bytes or raises: its body frame, then its attachment frames. Refuses a
// message larger than MaxMessageBytes() as soon as a header says so, and
// grows each frame's buffer as its bytes arrive (FrameAllocationAhead).
template <typename ReadExactly>
Message ReadMessage(ReadExactly&& readExactly);

Json SignatureToJson(const MethodSignature& signature);
MethodSignature SignatureFromJson(const Json& params);

namespace detail {

[[noreturn]] void TooLarge();

// Reads one frame into out; budget is what is left of the message limit,
// headers included, so that many empty frames cannot pass it either.
template <typename Buffer, typename ReadExactly>
void ReadFrame(Buffer& out, uint64_t& budget, ReadExactly& readExactly) {
  unsigned char header[4];
  if (budget < sizeof header) TooLarge();
  budget -= sizeof header;
  readExactly(header, sizeof header);
  const uint32_t length = ParseFrameHeader(header);
  if (length > budget) TooLarge();
  budget -= length;
  out.clear();
  out.reserve(std::min<size_t>(length, FrameAllocationAhead));
  while (out.size() < length) {
    const size_t old = out.size();
    const size_t next = std::min<size_t>(length, old + FrameReadStep);
    if (next > out.capacity()) out.reserve(std::min<size_t>(length, std::max(next, 2 * out.capacity())));
    out.resize(next);
    readExactly(reinterpret_cast<unsigned char*>(out.data()) + old, next - old);
  }
}

}  // namespace detail

template <typename ReadExactly>
Message ReadMessage(ReadExactly&& readExactly) {
  uint64_t budget = MaxMessageBytes();
  Message message;
  {
    std::string frame;
    detail::ReadFrame(frame, budget, readExactly);
    message.Body = ParseBody(frame);
  }
  const size_t count = AttachmentCount(message.Body);
  if (count == SIZE_MAX) throw EMalformedMessage("a malformed number of attachments");
  message.Attachments.reserve(count);
  for (size_t i = 0; i < count; ++i) detail::ReadFrame(message.Attachments.emplace_back(), budget, readExactly);
  return message;
}

Json SignatureToJson(const MethodSignature& signature);
MethodSignature SignatureFromJson(const Json& params);

}  // namespace qen::wire
