// A small HTTPS client over libcurl for the distribution server: GET into a
// file or into memory. HTTPS only (redirects included); TLS 1.2 or later;
// the peer's certificate and host name are always verified, against the
// system's store or a CA file given by the caller. Requests to the same
// server reuse one connection (and its TLS session) while it stays open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/Exception.h"

namespace qen::http {

// What went wrong in a failed request, for callers that explain it to a
// person: an error status, an address the client refuses, no connection, a
// TLS handshake or certificate failure, a time-out, a transfer broken off, a
// file that could not be written, or a cancel through the abort flag.
enum class HttpErrorKind {
  Other, Status, Address, Connect, Tls, Certificate, Timeout, Interrupted, Write, Aborted,
  TooLarge  // the answer passes the client's size limit
};

// A request that failed: no connection, TLS, time-out, an error status, a
// body cut short, a file that could not be written. StatusCode() is the
// HTTP status when the server answered with an error status, else 0.
class EHttpError : public Exception {
public:
  EHttpError(std::string message, long statusCode = 0, HttpErrorKind kind = HttpErrorKind::Other)
      : Exception(std::move(message)), FStatusCode(statusCode),
        FKind(statusCode > 0 ? HttpErrorKind::Status : kind) {}
  const char* ClassName() const noexcept override { return "EHttpError"; }
  long StatusCode() const noexcept { return FStatusCode; }
  HttpErrorKind Kind() const noexcept { return FKind; }

private:
  long FStatusCode;
  HttpErrorKind FKind;
};

// Bytes received so far and the announced total (-1 when unknown). Called
// on the thread that runs the request.
using ProgressEvent = std::function<void(int64_t received, int64_t total)>;

// What one answer may bring (docs/distribution-files.md, "Limits").
// The largest body GetText keeps in memory; a file list is a few KiB.
inline constexpr int64_t MaxTextSize = 16ll << 20;
// The largest file GetToFile writes; distribution archives reach several GiB.
inline constexpr int64_t MaxFileSize = 64ll << 30;
// A transfer that brings fewer bytes a second than this for the whole of
// Waits().DownloadLowSpeedTime is given up.
inline constexpr long LowSpeedLimit = 1024;

// One client is used by one thread at a time.
class HttpClient {
public:
  HttpClient();

  // Basic authentication; an empty user name sends none.
  void SetCredentials(std::string userName, std::string password);
  // Whole-request time-out (connection and transfer).
  void SetTimeout(std::chrono::milliseconds timeout) { FTimeout = timeout; }
  void SetUserAgent(std::string userAgent) { FUserAgent = std::move(userAgent); }
  void SetAccept(std::string accept) { FAccept = std::move(accept); }
  // A PEM file of the certificate authorities to trust instead of the
  // system's store; empty means the system's store.
  void SetCAFile(std::string path) { FCAFile = std::move(path); }
  const std::string& CAFile() const { return FCAFile; }
  // Lower or raise the limits above for this client.
  void SetMaxTextSize(int64_t bytes) { FMaxTextSize = bytes; }
  void SetMaxFileSize(int64_t bytes) { FMaxFileSize = bytes; }
  // A flag that, once true, ends the request running now (and any later
  // one) within about a second with an HttpErrorKind::Aborted error, also
  // while the server sends nothing. Null (the default) means none; the flag
  // must outlive the requests.
  void SetAbortFlag(const std::atomic<bool>* flag) { FAbort = flag; }

  // Streams the body of url into path. The body goes to a temporary file
  // beside path (mode 0600 when path is new) that replaces path only once
  // the whole body has arrived; on any failure path is left as it was and
  // the temporary file is removed. A body announced larger than the free
  // space of the folder or than the file limit is refused before it is
  // written; one that grows past the limit is stopped there.
  void GetToFile(const std::string& url, const std::string& path, const ProgressEvent& progress = {}) const;
  // The body of url, refused when it is announced or grows larger than the
  // text limit.
  std::string GetText(const std::string& url) const;

  // The state of one request (internal to the implementation).
  struct Transfer;
  // The libcurl handle whose connections the requests share.
  struct Session;
  struct SessionDeleter {
    void operator()(Session* s) const;
  };

private:
  void Perform(const std::string& url, Transfer& t) const;

  std::string FUserName;
  std::string FPassword;
  std::chrono::milliseconds FTimeout{1200000};
  std::string FUserAgent = "Mozilla/4.0 (compatible; QEN)";
  std::string FAccept = "*/*";
  std::string FCAFile;
  int64_t FMaxTextSize = MaxTextSize;
  int64_t FMaxFileSize = MaxFileSize;
  mutable std::unique_ptr<Session, SessionDeleter> FSession;
  const std::atomic<bool>* FAbort = nullptr;
};

// Percent-encodes text for one path segment of an address: everything but
// letters, digits and "-._~" becomes %XX; a segment of only dots is
// encoded whole so that it cannot climb the server's folders.
std::string EncodePathSegment(std::string_view text);
// Encodes each segment of a relative path, keeping the "/" between them.
std::string EncodePath(std::string_view path);

}  // namespace qen::http
