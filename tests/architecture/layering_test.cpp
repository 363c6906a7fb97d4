// The layers include downwards only: app -> wizard (the pages) ->
// wizard/installation -> proxies, connections, common -> platform -> core. A
// file may include headers of its own folder and of the folders its layer
// stands on, and nothing above; Qt stays in the user-interface layers. An
// include is judged by the file it reaches, however it is spelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Each source folder and the folders whose headers it may include (besides
// its own). Platform folders know nothing of one another except where named.
const std::map<std::string, std::set<std::string>>& AllowedIncludes() {
  static const std::set<std::string> platform = {"core", "platform/dataset", "platform/win", "platform/db",
                                                 "platform/http", "platform/remote"};
  static const std::map<std::string, std::set<std::string>> rules = [] {
    std::map<std::string, std::set<std::string>> r;
    r["core"] = {};
    r["platform/dataset"] = {"core"};
    r["platform/win"] = {"core"};
    r["platform/db"] = {"core"};
    r["platform/http"] = {"core"};
    r["platform/remote"] = {"core", "platform/dataset"};
    std::set<std::string> common = platform;
    r["common"] = common;
    common.insert("common");
    r["common/crypto"] = common;
    r["common/xml"] = common;
    common.insert({"common/crypto", "common/xml"});
    r["common/ui"] = common;
    r["connections"] = common;
    r["proxies"] = common;
    std::set<std::string> installation = common;
    installation.insert({"connections", "proxies"});
    r["wizard/installation"] = installation;
    // The pages reach the remote servers through wizard/installation and
    // proxies/, never through the transport itself.
    std::set<std::string> wizard = installation;
    wizard.insert({"common/ui", "wizard/installation"});
    wizard.erase("platform/remote");
    r["wizard"] = wizard;
    wizard.insert("wizard");
    r["app"] = wizard;
    return r;
  }();
  return rules;
}

// Folders that may include Qt headers.
const std::set<std::string> kQtFolders = {"common/ui", "wizard", "app"};

// The folder of a project header ("platform/win/tools/Tool.h" ->
// "platform/win"): the longest known folder that prefixes it.
std::string FolderOf(const std::string& header) {
  std::string best;
  for (const auto& [folder, _] : AllowedIncludes())
    if (header.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
  return best;
}

// The file an include reaches, relative to top, looked up as the compiler
// does: a quoted include beside the including file first (always, for a path
// that starts with "." or ".."), then, as an angle-bracket include always,
// from the top of the tree, the project's one public include folder. Empty
// for a path that leaves the tree.
std::string Resolve(const fs::path& top, const std::string& file, const std::string& include, bool quoted) {
  const fs::path beside = (fs::path(file).parent_path() / include).lexically_normal();
  const std::string first = *fs::path(include).begin();
  const bool besideFirst = quoted && (first == "." || first == ".." || fs::exists(top / beside));
  const fs::path reached = besideFirst ? beside : fs::path(include).lexically_normal();
  if (reached.empty() || *reached.begin() == "..") return {};
  return reached.generic_string();
}

struct Violation {
  std::string file;
  std::string include;
};

std::vector<Violation> Violations(const fs::path& top) {
  static const std::regex include(R"re(^\s*#\s*include\s*("([^"]+)"|<([^>]+)>))re");
  static const std::regex qt(R"re(Q[A-Za-z]+|Qt[A-Za-z]+/.+)re");
  std::vector<Violation> found;
  for (const auto& [folder, allowed] : AllowedIncludes()) {
    const fs::path dir = top / folder;
    if (!fs::exists(dir)) continue;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      const std::string ext = it->path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string rel = fs::relative(it->path(), top).string();
      if (FolderOf(rel) != folder) continue;  // a deeper folder has its own rule
      std::ifstream in(it->path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const bool quotedForm = m[2].matched;
        const std::string path = quotedForm ? m[2].str() : m[3].str();
        const std::string spelled = quotedForm ? path : "<" + path + ">";
        if (!quotedForm && std::regex_match(path, qt)) {
          if (!kQtFolders.count(folder)) found.push_back({rel, spelled});
          continue;
        }
        const std::string target = FolderOf(Resolve(top, rel, path, quotedForm));
        if (target.empty() || target == folder || allowed.count(target)) continue;
        found.push_back({rel, spelled});
      }
    }
  }
  return found;
}

}  // namespace

TEST(Layering, NoFileIncludesAHeaderOfALayerAboveItsOwn) {
  const auto found = Violations(QEN_SOURCE_DIR);
  for (const auto& v : found) ADD_FAILURE() << v.file << " includes " << v.include;
  EXPECT_TRUE(found.empty());
}

TEST(Layering, TheCheckSeesAnUpwardInclude) {
  // A small tree with one upward include and one Qt include below the
  // user-interface layers: both must be reported.
  const qen::test::TempDir tree("qen-layering");
  const fs::path top = tree.path();
  fs::create_directories(top / "platform/db");
  fs::create_directories(top / "common");
  std::ofstream(top / "platform/db/Bad.cpp") << "#include \"connections/Connections.h\"\n#include \"core/Variant.h\"\n";
  std::ofstream(top / "common/Gui.cpp") << "#include <QWidget>\n#include \"platform/db/Types.h\"\n";
  const auto found = Violations(top);
  ASSERT_EQ(found.size(), 2u);
  std::set<std::string> seen;
  for (const auto& v : found) seen.insert(v.file + " " + v.include);
  EXPECT_TRUE(seen.count("platform/db/Bad.cpp connections/Connections.h"));
  EXPECT_TRUE(seen.count("common/Gui.cpp <QWidget>"));
}

TEST(Layering, AnInstallationFileMayNotIncludeAPageOrQt) {
  const qen::test::TempDir tree("qen-layering");
  const fs::path top = tree.path();
  fs::create_directories(top / "wizard/installation");
  std::ofstream(top / "wizard/installation/Installer.cpp")
      << "#include \"wizard/FormMain.h\"\n#include <QString>\n#include \"wizard/installation/Steps.h\"\n";
  std::ofstream(top / "wizard/FormPage.cpp") << "#include \"wizard/installation/Steps.h\"\n#include <QWidget>\n";
  const auto found = Violations(top);
  std::set<std::string> seen;
  for (const auto& v : found) seen.insert(v.file + " " + v.include);
  EXPECT_EQ(seen, (std::set<std::string>{"wizard/installation/Installer.cpp wizard/FormMain.h",
                                         "wizard/installation/Installer.cpp <QString>"}));
}

// An include is judged by the file it reaches, however it is spelled, in
// quotes or in angle brackets (the top of the tree is a public include
// folder, so <wizard/Forms.h> reaches the page's header from anywhere).
TEST(Layering, AnIncludeIsJudgedByTheFileItReaches) {
  const qen::test::TempDir tree("qen-layering");
  const fs::path top = tree.path();
  fs::create_directories(top / "wizard/installation");
  fs::create_directories(top / "common");
  fs::create_directories(top / "platform/db");
  std::ofstream(top / "wizard/Forms.h") << "";
  std::ofstream(top / "wizard/installation/Steps.h") << "";
  std::ofstream(top / "wizard/installation/Installer.cpp")
      << "#include \"../Forms.h\"\n"
         "#include \"common/../wizard/FormMain.h\"\n"
         "#include \"./Steps.h\"\n"
         "#include \"Steps.h\"\n"
         "#include \"../../connections/Connections.h\"\n"
         "#include \"common/./Util.h\"\n"
         "#include <wizard/Forms.h>\n"
         "#  include <common/../wizard/FormMain.h>\n"
         "#include <wizard/installation/Steps.h>\n"
         "#include <Steps.h>\n"
         "#include <vector>\n";
  std::ofstream(top / "platform/db/Engine.cpp")
      << "#include \"../../common/Util.h\"\n#include \"../../core/Variant.h\"\n#include \"../win/Registry.h\"\n"
         "#include <common/Util.h>\n#include <core/Variant.h>\n#include <gtest/gtest.h>\n";
  const auto found = Violations(top);
  std::set<std::string> seen;
  for (const auto& v : found) seen.insert(v.file + " " + v.include);
  EXPECT_EQ(seen, (std::set<std::string>{"wizard/installation/Installer.cpp ../Forms.h",
                                         "wizard/installation/Installer.cpp common/../wizard/FormMain.h",
                                         "wizard/installation/Installer.cpp <wizard/Forms.h>",
                                         "wizard/installation/Installer.cpp <common/../wizard/FormMain.h>",
                                         "platform/db/Engine.cpp ../../common/Util.h",
                                         "platform/db/Engine.cpp ../win/Registry.h",
                                         "platform/db/Engine.cpp <common/Util.h>"}));
}

TEST(Layering, APageReachesTheRemoteServersOnlyThroughTheInstallations) {
  const qen::test::TempDir tree("qen-layering");
  const fs::path top = tree.path();
  fs::create_directories(top / "wizard/installation");
  std::ofstream(top / "wizard/FormPage.cpp")
      << "#include \"platform/remote/SqlConnection.h\"\n#include \"wizard/installation/RemoteServerCheck.h\"\n"
         "#include \"proxies/LocalMethodsClient.h\"\n";
  std::ofstream(top / "wizard/installation/RemoteServerCheck.cpp")
      << "#include \"platform/remote/SqlConnection.h\"\n#include \"proxies/LocalMethodsClient.h\"\n";
  const auto found = Violations(top);
  std::set<std::string> seen;
  for (const auto& v : found) seen.insert(v.file + " " + v.include);
  EXPECT_EQ(seen, (std::set<std::string>{"wizard/FormPage.cpp platform/remote/SqlConnection.h"}));
}
