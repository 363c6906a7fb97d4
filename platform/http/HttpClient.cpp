#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/DiskSpace.h"
#include "core/TempFile.h"
#include "core/Waits.h"

namespace qen::http {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw EHttpError("Cannot initialise libcurl");
  });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

}  // namespace

// One easy handle for all the client's requests: libcurl keeps its
// connections (and TLS sessions) open between them and reuses one whose
// server and TLS settings match the next request.
struct HttpClient::Session {
  EasyHandle handle;
};

void HttpClient::SessionDeleter::operator()(Session* s) const { delete s; }

// Where the body goes, and what the transfer learnt on the way.
struct HttpClient::Transfer {
  CURL* handle = nullptr;
  // Receives the body of a successful answer; false stops the transfer.
  std::function<bool(const char*, size_t)> sink;
  const ProgressEvent* progress = nullptr;
  // The largest body accepted.
  int64_t maxBody = 0;
  // Answers why an announced length cannot be taken, or nothing.
  std::function<std::string(int64_t length)> refuseLength;
  bool lengthChecked = false;
  int64_t received = 0;
  const std::atomic<bool>* abort = nullptr;
  int64_t lastReported = -1;
  long status = 0;
  std::string reason;      // the reason phrase of the last status line
  std::string errorBody;   // the start of an error answer's body
  std::string failure;     // why the body was refused or not stored
  HttpErrorKind failureKind = HttpErrorKind::Write;
};

namespace {

using Transfer = HttpClient::Transfer;

constexpr size_t kErrorBodyKept = 200;
// A download into a file hands what has arrived to the disk each time this
// much more is written (docs/distribution-files.md).
constexpr int64_t WritebackStep = 8ll << 20;

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found\r\n": keep the reason phrase for messages.
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    t->reason.clear();
    if (sp2 != std::string_view::npos) {
      std::string_view reason = line.substr(sp2 + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
      t->reason = std::string(reason);
    }
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->status == 0) curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status >= 400) {
    // An error answer's body never reaches the sink: keep its start for
    // the message.
    if (t->errorBody.size() < kErrorBodyKept)
      t->errorBody.append(data, std::min(n, kErrorBodyKept - t->errorBody.size()));
    return n;
  }
  if (!t->lengthChecked) {
    t->lengthChecked = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > t->maxBody) {
      t->failure = "the answer is " + std::to_string(length) + " bytes long, more than the " +
                   std::to_string(t->maxBody) + " bytes allowed";
      t->failureKind = HttpErrorKind::TooLarge;
    }
    else if (length > 0 && t->refuseLength)
      t->failure = t->refuseLength(length);
    if (!t->failure.empty()) return 0;
  }
  t->received += static_cast<int64_t>(n);
  if (t->received > t->maxBody) {
    t->failure = "the answer is longer than the " + std::to_string(t->maxBody) + " bytes allowed";
    t->failureKind = HttpErrorKind::TooLarge;
    return 0;
  }
  return t->sink(data, n) ? n : 0;
}

// libcurl calls this often while data flows and about once a second while
// nothing arrives, so the abort flag is seen within a second either way.
int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abort && t->abort->load()) return 1;
  if (t->progress && *t->progress && dlnow > 0 && dlnow != t->lastReported && t->status < 400) {
    t->lastReported = dlnow;
    (*t->progress)(dlnow, dltotal > 0 ? dltotal : -1);
  }
  return 0;
}

HttpErrorKind KindOf(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpErrorKind::Address;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
      return HttpErrorKind::Tls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpErrorKind::Certificate;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return HttpErrorKind::Interrupted;
    case CURLE_WRITE_ERROR:
      return HttpErrorKind::Write;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::Aborted;
    default:
      return HttpErrorKind::Other;
  }
}

std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

HttpClient::HttpClient() { GlobalInit(); }

void HttpClient::SetCredentials(std::string userName, std::string password) {
  FUserName = std::move(userName);
  FPassword = std::move(password);
}

void HttpClient::Perform(const std::string& url, Transfer& t) const {
  if (!FSession) {
    EasyHandle h(curl_easy_init());
    if (!h) throw EHttpError("Cannot create an HTTP request for \"" + url + "\"");
    FSession.reset(new Session{std::move(h)});
  }
  CURL* c = FSession->handle.get();
  // Every option is set again below; the open connections stay.
  curl_easy_reset(c);
  t.handle = c;
  HeaderList headers(curl_slist_append(nullptr, ("Accept: " + FAccept).c_str()));
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // HTTPS only, redirects included: nothing, credentials least of all,
  // goes out in the clear.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FCAFile.empty()) {
    // Only the given authorities: the system's folder of certificates is
    // not consulted as well.
    curl_easy_setopt(c, CURLOPT_CAINFO, FCAFile.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, FUserAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(FTimeout.count()));
  // Connecting and the TLS handshake have their own, short limit: the
  // low-speed limit below only watches a transfer once it runs, so a server
  // that accepts and never answers would otherwise hold the request for
  // libcurl's default of 300 s.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   std::max<long>(1, static_cast<long>(Waits().HttpConnectDeadline.count())));
  // A server that stalls or drips its answer is given up long before the
  // whole-request time-out.
  const auto lowSpeedTime = std::chrono::duration_cast<std::chrono::seconds>(Waits().DownloadLowSpeedTime);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, LowSpeedLimit);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, static_cast<long>(lowSpeedTime.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  if (!FUserName.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, FUserName.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, FPassword.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  t.abort = FAbort;
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_ABORTED_BY_CALLBACK && t.abort && t.abort->load())
    throw EHttpError("Download of \"" + url + "\" was cancelled", 0, HttpErrorKind::Aborted);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    std::string message = "Download of \"" + url + "\" failed: the server answered HTTP " +
                          std::to_string(status);
    if (!t.reason.empty()) message += " " + Printable(t.reason);
    throw EHttpError(message, status);
  }
  if (rc == CURLE_WRITE_ERROR && !t.failure.empty())
    throw EHttpError("Download of \"" + url + "\" failed: " + t.failure, 0, t.failureKind);
  if (rc != CURLE_OK) {
    std::string detail = error[0] ? Printable(error) : curl_easy_strerror(rc);
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) detail = "only https:// addresses are allowed (" + detail + ")";
    throw EHttpError("Download of \"" + url + "\" failed: " + detail, 0, KindOf(rc));
  }
}

namespace {

// The bytes an unprivileged writer may still use where path is written.
int64_t FreeSpaceFor(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // A folder that cannot be inspected: the write itself will say why.
  const uint64_t free = FreeSpace(folder).value_or(INT64_MAX);
  return free > INT64_MAX ? INT64_MAX : static_cast<int64_t>(free);
}

}  // namespace

void HttpClient::GetToFile(const std::string& url, const std::string& path, const ProgressEvent& progress) const {
  std::unique_ptr<TempFile> part;
  try {
    part = std::make_unique<TempFile>(path, 0600);
  } catch (const ETempFileError& e) {
    throw EHttpError("Download of \"" + url + "\" failed: " + e.what(), 0, HttpErrorKind::Write);
  }
  Transfer t;
  t.progress = &progress;
  t.maxBody = FMaxFileSize;
  t.refuseLength = [&](int64_t length) -> std::string {
    const int64_t free = FreeSpaceFor(part->Path());
    if (length <= free) return {};
    return "the answer is " + std::to_string(length) + " bytes long and the folder of \"" + path +
           "\" has only " + std::to_string(free) + " bytes free";
  };
  int64_t written = 0, handed = 0;
  t.sink = [&](const char* data, size_t n) {
    try {
      part->Write(data, n);
      written += static_cast<int64_t>(n);
      if (written - handed >= WritebackStep) {
        // The disk starts writing what has arrived while the rest comes, so
        // the flush before the file takes its name finds little left. Only
        // a start: that flush still waits for every byte and reports any
        // failure, so the answer here is not needed.
        ::sync_file_range(part->Descriptor(), handed, written - handed, SYNC_FILE_RANGE_WRITE);
        handed = written;
      }
      return true;
    } catch (const ETempFileError& e) {
      t.failure = e.what();
      return false;
    }
  };
  Perform(url, t);
  try {
    part->Keep();
  } catch (const ETempFileError& e) {
    throw EHttpError("Download of \"" + url + "\" failed: " + e.what(), 0, HttpErrorKind::Write);
  }
}

std::string HttpClient::GetText(const std::string& url) const {
  std::string body;
  Transfer t;
  t.maxBody = FMaxTextSize;
  t.sink = [&](const char* data, size_t n) {
    body.append(data, n);
    return true;
  };
  Perform(url, t);
  return body;
}

std::string EncodePathSegment(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  const bool onlyDots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = !onlyDots && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~');
    if (keep) {
      out += ch;
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0x0F];
  }
  return out;
}

std::string EncodePath(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out += EncodePathSegment(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace qen::http
