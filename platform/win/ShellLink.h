// Shell links (".lnk") as freedesktop launchers: the launcher is written at
// the place and with the base name asked for, with the extension
// ".desktop".
#pragma once

#include <string>
#include <vector>

namespace qen::win {

struct ShellLink {
  std::string target;                  // the program
  std::vector<std::string> arguments;  // passed as separate arguments
  std::string workingDirectory;        // empty: none
  std::string description;             // empty: none
  std::string iconPath;                // empty: none
};

// The launcher path for a link path: "Desktop/QEN-ERP POS.lnk" gives
// "Desktop/QEN-ERP POS.desktop"; a path without ".lnk" gets ".desktop"
// appended.
std::string LauncherPathFor(const std::string& linkPath);

// The launcher's text. Throws EInvalidOperation when the target is empty or
// a field holds a line break or a NUL.
std::string LauncherText(const std::string& name, const ShellLink& link);

// Writes the launcher for linkPath (replacing an existing one, through a
// temporary file) and makes it executable, as desktops require before they
// trust it. Returns the launcher's path.
std::string WriteShellLink(const std::string& linkPath, const ShellLink& link);

// The Exec value for an argument vector: each argument quoted when it
// holds a reserved character, "%" doubled.
std::string DesktopExecLine(const std::vector<std::string>& argv);

}  // namespace qen::win
