/*
 * Turns a shell-link request into a freedesktop launcher file. LauncherPathFor picks the .desktop
 * path. LauncherText rejects any field holding a line break or NUL, then builds the entry, using
 * DesktopExecLine to quote the target and arguments. WriteShellLink creates the folder and writes
 * the text atomically with mode 0755, naming the entry after the launcher file's base name.
 */
#include "platform/win/ShellLink.h"

#include <filesystem>

#include "core/Exception.h"
#include "core/TempFile.h"

namespace qen::win {

namespace {

void CheckField(const std::string& what, const std::string& value) {
  // The three-character std::string keeps the NUL in the set; a plain literal would end before it.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw EInvalidOperation("Writing a desktop launcher: the " + what + " holds a line break");
}

// The escapes of a string value: backslash and control characters.
std::string EscapeValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    // Only backslash and tab need escaping here, because CheckField has already refused line
    // breaks and NULs.
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

bool NeedsQuoting(const std::string& arg) {
  if (arg.empty()) return true;
  return arg.find_first_of(" \t\"'\\><~|&;$*?#()`=") != std::string::npos;
}

}  // namespace

std::string LauncherPathFor(const std::string& linkPath) {
  std::filesystem::path p(linkPath);
  std::string ext = p.extension().string();
  // Lowercasing makes "a.LNK" become "a.desktop", while "a.txt" becomes "a.txt.desktop".
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".lnk") p.replace_extension(".desktop");
  else p += ".desktop";
  return p.string();
}

std::string DesktopExecLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    std::string a;
    for (char c : arg) {
      // The "%" is doubled before any quoting, so "50%" reaches the line as "50%%".
      if (c == '%') a += "%%";
      else a += c;
    }
    if (!NeedsQuoting(arg)) {
      line += a;
      continue;
    }
    line += '"';
    for (char c : a) {
      // Inside quotes these four characters get a backslash, so the argument a"b becomes "a\"b".
      if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::string LauncherText(const std::string& name, const ShellLink& link) {
  if (link.target.empty()) throw EInvalidOperation("Writing a desktop launcher: no target program");
  CheckField("name", name);
  CheckField("target", link.target);
  CheckField("working folder", link.workingDirectory);
  CheckField("description", link.description);
  CheckField("icon", link.iconPath);
  for (const auto& a : link.arguments) CheckField("argument", a);

  std::vector<std::string> argv{link.target};
  argv.insert(argv.end(), link.arguments.begin(), link.arguments.end());
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeValue(name.empty() ? std::filesystem::path(link.target).stem().string() : name) + "\n";
  if (!link.description.empty()) text += "Comment=" + EscapeValue(link.description) + "\n";
  // EscapeValue doubles the backslashes the quoting added, so \" is stored as \\" in the file.
  text += "Exec=" + EscapeValue(DesktopExecLine(argv)) + "\n";
  if (!link.workingDirectory.empty()) text += "Path=" + EscapeValue(link.workingDirectory) + "\n";
  if (!link.iconPath.empty()) text += "Icon=" + EscapeValue(link.iconPath) + "\n";
  text += "Terminal=false\n";
  return text;
}

std::string WriteShellLink(const std::string& linkPath, const ShellLink& link) {
  const std::string path = LauncherPathFor(linkPath);
  const std::string name = std::filesystem::path(path).stem().string();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) throw EInOutError("Creating the folder of the shortcut " + path + ": " + ec.message());
  qen::WriteFileAtomically(path, LauncherText(name, link), 0755);
  return path;
}

}  // namespace qen::win
