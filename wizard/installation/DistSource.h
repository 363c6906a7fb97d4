// Where an installation's distribution files come from: what the
// installation-type page hands every installation for its downloads.
#pragma once

#include <string>

namespace qen {

// The distribution server's folder of one version.
struct TDistSource {
  // The distribution server's base address, "https://..." ending with "/".
  std::string ServerAddress;
  // The version folder on the server ("Production", or what the user typed).
  std::string VersionFolder;

  // ServerAddress + the version folder (encoded as one path segment) + "/".
  std::string BaseURL() const;
};

// The source, and whether a file the download cache holds already is
// fetched again ("Force downloads").
struct TDownloadChoice {
  TDistSource Source;
  bool Force = true;
};

}  // namespace qen
