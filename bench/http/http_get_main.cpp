// Downloads one address to a file with the project's HTTPS client, as the
// wizard downloads a distribution archive (a progress event included). The
// download benchmark runs it as a process of its own, like curl.
// Usage: qen_http_get <url> <ca-file> <file>; the Basic credentials come
// from QEN_BENCH_HTTP_USER and QEN_BENCH_HTTP_PASSWORD, never the command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/http/HttpClient.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qen_http_get <url> <ca-file> <file>\n");
    return 2;
  }
  const char* user = std::getenv("QEN_BENCH_HTTP_USER");
  const char* password = std::getenv("QEN_BENCH_HTTP_PASSWORD");
  try {
    qen::http::HttpClient client;
    client.SetCAFile(argv[2]);
    client.SetCredentials(user ? user : "", password ? password : "");
    int64_t received = 0;
    client.GetToFile(argv[1], argv[3], [&](int64_t now, int64_t) { received = now; });
    return received > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
