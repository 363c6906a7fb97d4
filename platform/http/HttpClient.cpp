#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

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

// Where the body goes, and what the transfer learnt on the way.
struct HttpClient::Transfer {
  CURL* handle = nullptr;
  // Receives the body of a successful answer; false stops the transfer.
  std::function<bool(const char*, size_t)> sink;
  const ProgressEvent* progress = nullptr;
  const std::atomic<bool>* abort = nullptr;
  int64_t lastReported = -1;
  long status = 0;
  std::string reason;      // the reason phrase of the last status line
  std::string errorBody;   // the start of an error answer's body
  int writeErrno = 0;
};

namespace {

using Transfer = HttpClient::Transfer;

constexpr size_t kErrorBodyKept = 200;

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
  EasyHandle h(curl_easy_init());
  if (!h) throw EHttpError("Cannot create an HTTP request for \"" + url + "\"");
  t.handle = h.get();
  HeaderList headers(curl_slist_append(nullptr, ("Accept: " + FAccept).c_str()));
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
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
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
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
  if (rc == CURLE_WRITE_ERROR && t.writeErrno != 0)
    throw EHttpError("Download of \"" + url + "\" failed: cannot write the file: " +
                         std::system_category().message(t.writeErrno),
                     0, HttpErrorKind::Write);
  if (rc != CURLE_OK) {
    std::string detail = error[0] ? Printable(error) : curl_easy_strerror(rc);
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) detail = "only https:// addresses are allowed (" + detail + ")";
    throw EHttpError("Download of \"" + url + "\" failed: " + detail, 0, KindOf(rc));
  }
}

namespace {

// A temporary file beside the target that goes away unless kept.
class PartFile {
public:
  explicit PartFile(const std::string& target) : FPath(target + ".part.XXXXXX") {
    FFd = ::mkostemp(FPath.data(), O_CLOEXEC);
    if (FFd < 0)
      throw EHttpError("Cannot create the file \"" + target + "\": " + std::system_category().message(errno), 0,
                       HttpErrorKind::Write);
  }
  ~PartFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FKept) ::unlink(FPath.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // 0 on success, else errno.
  int Write(const char* data, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(FFd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return 0;
  }
  void Keep(const std::string& target) {
    int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 || ::rename(FPath.c_str(), target.c_str()) != 0)
      throw EHttpError("Cannot write the file \"" + target + "\": " + std::system_category().message(errno), 0,
                       HttpErrorKind::Write);
    FKept = true;
  }

private:
  std::string FPath;
  int FFd = -1;
  bool FKept = false;
};

}  // namespace

void HttpClient::GetToFile(const std::string& url, const std::string& path, const ProgressEvent& progress) const {
  PartFile part(path);
  Transfer t;
  t.progress = &progress;
  t.sink = [&](const char* data, size_t n) {
    t.writeErrno = part.Write(data, n);
    return t.writeErrno == 0;
  };
  Perform(url, t);
  part.Keep(path);
}

std::string HttpClient::GetText(const std::string& url) const {
  std::string body;
  Transfer t;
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
