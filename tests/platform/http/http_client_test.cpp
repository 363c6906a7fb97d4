#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/Waits.h"
#include "dist_server/DistTestServer.h"
#include "platform/http/HttpClient.h"

namespace fs = std::filesystem;
using qen::http::EHttpError;
using qen::http::HttpClient;
using qen::test::DistTestServer;

namespace {

using qen::test::ClosedPort;
using qen::test::ReadFile;

class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    server = std::make_unique<DistTestServer>(DistTestServer::Options{dir.string()});
    client.SetCAFile(server->CAFile());
    client.SetCredentials(server->Settings().userName, server->Settings().password);
  }
  void TearDown() override {
    // The client's open connection goes first: the server would wait for it.
    client = HttpClient();
    server.reset();
  }
  // Files in the folder other than the ones named.
  std::vector<std::string> Leftovers(const std::set<std::string>& expected) const {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir))
      if (!expected.count(e.path().filename().string())) extra.push_back(e.path().filename().string());
    return extra;
  }

  qen::test::TempDir tempDir{"qen-http"};
  fs::path dir = tempDir.path();
  std::unique_ptr<DistTestServer> server;
  HttpClient client;
};

TEST_F(HttpClientTest, StreamsTheBodyIntoAPrivateFileAndReportsProgress) {
  server->AddGeneratedFile("Production/big.zip", 3 * 1024 * 1024 + 17);
  std::vector<int64_t> seen;
  const fs::path target = dir / "big.zip";
  client.GetToFile(server->BaseUrl() + "Production/big.zip", target.string(),
                   [&](int64_t received, int64_t total) {
                     EXPECT_EQ(total, 3 * 1024 * 1024 + 17);
                     seen.push_back(received);
                   });
  EXPECT_EQ(fs::file_size(target), 3u * 1024 * 1024 + 17);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 3 * 1024 * 1024 + 17);
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Leftovers({"ca.pem", "big.zip"}), std::vector<std::string>{});
}

TEST_F(HttpClientTest, GetTextAndEncodedVersionFolder) {
  // The server decodes the address, so a folder typed with blanks and
  // accents is found once its name is encoded.
  server->AddFile("Beta Versión/Data/data.json", "[]");
  const std::string url = server->BaseUrl() + qen::http::EncodePathSegment("Beta Versión") + "/" +
                          qen::http::EncodePath("Data/data.json");
  EXPECT_EQ(client.GetText(url), "[]");
}

TEST(EncodePathTest, KeepsUnreservedAndEncodesTheRest) {
  struct Case {
    std::string in, segment, path;
  } cases[] = {
      {"Production", "Production", "Production"},
      {"Beta Versión", "Beta%20Versi%C3%B3n", "Beta%20Versi%C3%B3n"},
      {"Data/Clientes 1.zip", "Data%2FClientes%201.zip", "Data/Clientes%201.zip"},
      {"..", "%2E%2E", "%2E%2E"},
      {"v1.2_x~y-z", "v1.2_x~y-z", "v1.2_x~y-z"},
      {"a?b#c%d", "a%3Fb%23c%25d", "a%3Fb%23c%25d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qen::http::EncodePathSegment(c.in), c.segment) << c.in;
    EXPECT_EQ(qen::http::EncodePath(c.in), c.path) << c.in;
  }
}

// Every failure leaves the file that was there before untouched and no
// temporary file behind, and says which address failed and why.
TEST_F(HttpClientTest, FailuresKeepThePreviousFileAndSayWhy) {
  server->AddFile("Production/ok.zip", "contenido");
  server->AddFile("Production/broken.zip", std::string(100000, 'x'));
  server->SetFault("Production/broken.zip", DistTestServer::Fault::CutShort);
  server->AddFile("Production/fails.zip", "x");
  server->SetFault("Production/fails.zip", DistTestServer::Fault::ServerError);
  server->AddFile("Production/moved.zip", "x");
  server->SetFault("Production/moved.zip", DistTestServer::Fault::RedirectToPlainHttp);
  const std::string unrelatedCA = (dir / "other-ca.pem").string();
  qen::test::WriteUnrelatedCA(unrelatedCA);
  const fs::path otherDir = dir / "other";
  fs::create_directories(otherDir);
  DistTestServer wrongName(DistTestServer::Options{otherDir.string(), "distribucion", "descarga-de-prueba",
                                                   {"otro.example"}});
  wrongName.AddFile("Production/ok.zip", "contenido");

  const std::string base = server->BaseUrl();
  struct Case {
    std::string name;
    std::string url;
    std::function<void(HttpClient&)> setup;
    std::string expected;  // part of the message
    long status;
  } cases[] = {
      {"wrong password", base + "Production/ok.zip",
       [](HttpClient& c) { c.SetCredentials("distribucion", "otra"); }, "HTTP 401", 401},
      {"no credentials", base + "Production/ok.zip", [](HttpClient& c) { c.SetCredentials("", ""); },
       "HTTP 401", 401},
      {"missing file", base + "Production/none.zip", {}, "HTTP 404 Not Found", 404},
      {"server error", base + "Production/fails.zip", {}, "HTTP 500", 500},
      {"body cut short", base + "Production/broken.zip", {}, "transfer closed", 0},
      {"refused connection", "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/Production/ok.zip", {},
       "onnect", 0},
      {"unknown authority", base + "Production/ok.zip", [&](HttpClient& c) { c.SetCAFile(unrelatedCA); },
       "certificate", 0},
      {"system store only", base + "Production/ok.zip", [](HttpClient& c) { c.SetCAFile(""); }, "certificate",
       0},
      {"name not in certificate", wrongName.BaseUrl() + "Production/ok.zip",
       [&](HttpClient& c) { c.SetCAFile(wrongName.CAFile()); }, "localhost", 0},
      {"redirect to plain http", base + "Production/moved.zip", {}, "only https://", 0},
      {"plain http", "http://127.0.0.1:" + std::to_string(server->Port()) + "/Production/ok.zip", {}, "only https://", 0},
  };
  const fs::path target = dir / "ok.zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(target) << "previous"; }
    HttpClient client2;
    client2.SetCAFile(server->CAFile());
    client2.SetCredentials(server->Settings().userName, server->Settings().password);
    if (c.setup) c.setup(client2);
    try {
      client2.GetToFile(c.url, target.string());
      ADD_FAILURE() << "no error";
    } catch (const EHttpError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.url), std::string::npos) << e.what();
      EXPECT_EQ(e.StatusCode(), c.status) << e.what();
    }
    EXPECT_EQ(ReadFile(target), "previous");
    EXPECT_EQ(Leftovers({"ca.pem", "other-ca.pem", "other", "ok.zip"}), std::vector<std::string>{});
  }
}

// Answers too large for their use are refused before they are stored, or
// stopped where they pass the limit; the file that was there is kept.
TEST_F(HttpClientTest, AnswersBeyondTheLimitsAreRefused) {
  using qen::http::MaxTextSize;
  const int64_t overText = MaxTextSize + 1;
  server->AddGeneratedFile("Data/big.json", overText);
  server->AddGeneratedFile("Data/endless.json", overText);
  server->SetFault("Data/endless.json", DistTestServer::Fault::NoLength);
  server->AddGeneratedFile("Data/small.json", 100000);
  server->SetFault("Data/small.json", DistTestServer::Fault::NoLength);
  server->AddGeneratedFile("Production/huge.zip", int64_t{1} << 50);
  server->AddGeneratedFile("Production/large.zip", 3 << 20);
  server->AddGeneratedFile("Production/endless.zip", 3 << 20);
  server->SetFault("Production/endless.zip", DistTestServer::Fault::NoLength);
  const std::string base = server->BaseUrl();
  struct Case {
    std::string name;
    std::string path;
    bool text;
    int64_t maxFile;
    std::string expected;  // part of the message; empty: accepted
  } cases[] = {
      {"text announced too long", "Data/big.json", true, 0, "more than the " + std::to_string(MaxTextSize)},
      {"text growing too long", "Data/endless.json", true, 0, "longer than the " + std::to_string(MaxTextSize)},
      {"text without length", "Data/small.json", true, 0, ""},
      {"file announced beyond the free space", "Production/huge.zip", false, INT64_MAX, "bytes free"},
      {"file announced beyond the limit", "Production/huge.zip", false, qen::http::MaxFileSize,
       "more than the " + std::to_string(qen::http::MaxFileSize)},
      {"file announced above a lowered limit", "Production/large.zip", false, 1 << 20, "more than the 1048576"},
      {"file growing above a lowered limit", "Production/endless.zip", false, 1 << 20, "longer than the 1048576"},
      {"file without length", "Production/endless.zip", false, 4 << 20, ""},
  };
  const fs::path target = dir / "target.zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qen::test::WriteFile(target, "previous");
    // Bounds the test if a limit is not enforced.
    client.SetTimeout(std::chrono::seconds(20));
    client.SetMaxFileSize(c.maxFile);
    const std::string url = base + c.path;
    try {
      if (c.text) {
        EXPECT_EQ(client.GetText(url).size(), 100000u);
      } else {
        client.GetToFile(url, target.string());
        EXPECT_EQ(fs::file_size(target), 3u << 20);
      }
      EXPECT_EQ(c.expected, "") << "not refused";
    } catch (const EHttpError& e) {
      EXPECT_NE(c.expected, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(url), std::string::npos) << e.what();
      EXPECT_EQ(ReadFile(target), "previous");
    }
    EXPECT_EQ(Leftovers({"ca.pem", "target.zip"}), std::vector<std::string>{});
  }
}

TEST_F(HttpClientTest, AServerThatDripsItsAnswerIsGivenUp) {
  qen::TWaits waits = qen::Waits();
  waits.DownloadLowSpeedTime = std::chrono::seconds(1);
  qen::ScopedWaits shortWaits(waits);
  // 200 bytes, one every 50 ms: 10 s in all.
  server->AddFile("Production/slow.zip", std::string(200, 'x'));
  server->SetFault("Production/slow.zip", DistTestServer::Fault::Drip);
  const fs::path target = dir / "slow.zip";
  try {
    client.GetToFile(server->BaseUrl() + "Production/slow.zip", target.string());
    FAIL() << "accepted";
  } catch (const EHttpError& e) {
    EXPECT_NE(std::string(e.what()).find("too slow"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Leftovers({"ca.pem"}), std::vector<std::string>{});
}

TEST_F(HttpClientTest, RequestsToOneServerShareOneConnection) {
  server->AddFile("Data/data.json", "[]");
  for (int i = 0; i < 4; ++i) server->AddFile("Production/f" + std::to_string(i) + ".zip", "contenido " + std::to_string(i));
  EXPECT_EQ(client.GetText(server->BaseUrl() + "Data/data.json"), "[]");
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i) + ".zip";
    client.GetToFile(server->BaseUrl() + "Production/" + name, (dir / name).string());
    EXPECT_EQ(ReadFile(dir / name), "contenido " + std::to_string(i));
  }
  // An error answer does not cost the connection either.
  EXPECT_THROW(client.GetText(server->BaseUrl() + "Data/none.json"), EHttpError);
  EXPECT_EQ(client.GetText(server->BaseUrl() + "Data/data.json"), "[]");
  EXPECT_EQ(server->Connections(), 1);
}

TEST_F(HttpClientTest, AFolderThatCannotBeWrittenIsReported) {
  server->AddFile("Production/ok.zip", "contenido");
  try {
    client.GetToFile(server->BaseUrl() + "Production/ok.zip", (dir / "no-such-folder" / "ok.zip").string());
    FAIL() << "no error";
  } catch (const EHttpError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-folder/ok.zip"), std::string::npos) << e.what();
  }
}

}  // namespace
