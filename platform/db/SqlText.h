// Reading SQL text the way each engine does: named parameters (":name")
// outside literals and comments, and scripts cut into the statements (or
// batches) the engine runs one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qen::db {

enum class Dialect {
  SqlServer,  // batches separated by lines reading GO; [ ] quotes; nested /* */
  MySql,      // ";" (or the DELIMITER in force); backslash escapes; # comments
  Sqlite      // ";" ending a complete statement (trigger bodies included)
};

// A statement with its ":name" markers replaced by "?", and the names in the
// order they stand (a name used twice appears twice). Markers inside quotes,
// identifiers and comments are text; "::" is not a marker.
struct ParsedSql {
  std::string Text;
  std::vector<std::string> Names;
};
ParsedSql ParseParams(std::string_view sql, Dialect dialect);

// Offsets of the "?" markers of a statement, outside quotes and comments.
std::vector<size_t> FindMarkers(std::string_view sql, Dialect dialect);

// Cuts a script into statements as it is fed, chunk by chunk, so a large
// dump never has to be held whole. A UTF-8 byte-order mark at the very start
// is skipped. Each statement reaches the sink with the line it starts on.
class ScriptSplitter {
public:
  using Sink = std::function<void(std::string_view statement, size_t line)>;

  ScriptSplitter(Dialect dialect, Sink sink);
  void Feed(std::string_view chunk);
  // Delivers what is left after the last delimiter.
  void Finish();

private:
  void ProcessLine(std::string_view line);  // one line with its line break
  void Emit();
  bool StatementComplete() const;

  Dialect FDialect;
  Sink FSink;
  bool FStarted = false;
  std::string FLine;        // the line being collected across chunks
  std::string FStatement;   // the statement being collected
  size_t FLineNo = 0;       // line number of the line being processed
  size_t FStartLine = 0;    // line of the statement's first content
  size_t FContentStart = 0; // offset of that content in FStatement
  bool FHasContent = false; // something besides blanks and comments
  std::string FDelimiter = ";";
  // Scanner state that survives line ends.
  enum class State { Normal, Single, Double, Backtick, Bracket, Block } FState = State::Normal;
  int FBlockDepth = 0;
};

// Splits a whole text (convenience for tests and short scripts).
std::vector<std::string> SplitScript(std::string_view text, Dialect dialect);

// The identifier between the engine's quotes, the closing quote doubled so a
// name can never end the quoting early: [a]]b], `a``b`, "a""b".
std::string QuoteIdentifier(std::string_view name, Dialect dialect);

}  // namespace qen::db
