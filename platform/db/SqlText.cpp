/*
 * Reads SQL text the way each dialect does, recognising quoted literals, bracketed or backticked
 * identifiers and comments. Scan drives both FindMarkers and ParseParams, copying those parts
 * verbatim and handing every other character to a callback. ScriptSplitter reassembles lines from
 * chunks in FLine. ProcessLine keeps the quote and comment state across line ends and cuts
 * statements at the delimiter, or at GO lines for SQL Server. Emit hands each statement to the
 * sink, and Finish must follow the last Feed to flush the final line and statement.
 */
#include "platform/db/SqlText.h"

#include <sqlite3.h>

#include <cctype>

#include "core/Codec.h"

namespace qen::db {

namespace {

// Bytes of 0x80 and up count as name characters, so UTF-8 names are read whole.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// MySQL takes "--" as a comment only when a blank or control character follows.
bool LineCommentAt(std::string_view s, size_t i, Dialect d) {
  // "#" starts a comment only in MySQL.
  if (s[i] == '#' && d == Dialect::MySql) return true;
  if (s[i] != '-' || i + 1 >= s.size() || s[i + 1] != '-') return false;
  if (d != Dialect::MySql) return true;
  // In MySQL "--x" is not a comment, but "-- x" and a bare "--" at the end are; "<= ' '" covers
  // blanks and control characters alike.
  return i + 2 >= s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ';
}

}  // namespace

namespace {

// Walks SQL text; quoted parts and comments are copied to out as they are,
// every other character goes to plain(i) which returns how far it consumed.
template <typename Plain>
void Scan(std::string_view s, Dialect d, std::string* text, Plain plain) {
  // Backslash escapes apply only in MySQL, and [ ] quotes identifiers only outside it.
  const bool backslash = d == Dialect::MySql;
  const bool brackets = d != Dialect::MySql;
  size_t i = 0;
  const size_t n = s.size();
  auto copy = [&](size_t from, size_t to) {
    if (text) text->append(s.substr(from, to - from));
  };
  while (i < n) {
    char c = s[i];
    if (c == '\'' || c == '"' || c == '`' || (c == '[' && brackets)) {
      const char close = c == '[' ? ']' : c;
      const bool escapes = backslash && c != '`';
      size_t j = i + 1;
      while (j < n) {
        // A backslash skips the next character, so "\'" does not close the literal.
        if (escapes && s[j] == '\\' && j + 1 < n) { j += 2; continue; }
        if (s[j] == close) {
          // 'it''s' stays one literal.
          if (j + 1 < n && s[j + 1] == close) { j += 2; continue; }  // doubled quote
          break;
        }
        ++j;
      }
      // An unterminated quote runs to the end of the text.
      j = j < n ? j + 1 : n;
      copy(i, j);
      i = j;
      continue;
    }
    if (LineCommentAt(s, i, d)) {
      size_t j = s.find('\n', i);
      // The newline itself is left for plain, so ParseParams still copies it.
      j = j == std::string_view::npos ? n : j;
      copy(i, j);
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t j = s.find("*/", i + 2);
      j = j == std::string_view::npos ? n : j + 2;
      copy(i, j);
      i = j;
      continue;
    }
    // plain must return more than i, or the loop never advances.
    i = plain(i);
  }
}

}  // namespace

std::vector<size_t> FindMarkers(std::string_view s, Dialect d) {
  std::vector<size_t> out;
  Scan(s, d, nullptr, [&](size_t i) {
    if (s[i] == '?') out.push_back(i);
    return i + 1;
  });
  return out;
}

ParsedSql ParseParams(std::string_view s, Dialect d) {
  ParsedSql out;
  out.Text.reserve(s.size());
  const size_t n = s.size();
  Scan(s, d, &out.Text, [&](size_t i) -> size_t {
    const char c = s[i];
    // ":id" is a marker only when a name starts after the colon and no colon or name character
    // comes before it: "WHERE id = :id" gives Text "WHERE id = ?" and Names {"id"}, while "a:b",
    // "x::int" and ":1" stay as written.
    if (c == ':' && i + 1 < n && IsNameStart(s[i + 1]) && (i == 0 || (s[i - 1] != ':' && !IsNameChar(s[i - 1])))) {
      size_t j = i + 1;
      while (j < n && IsNameChar(s[j])) ++j;
      out.Names.emplace_back(s.substr(i + 1, j - i - 1));
      out.Text.push_back('?');
      return j;
    }
    if (c == ':' && i + 1 < n && s[i + 1] == ':') {  // "::" stays as written
      out.Text.append("::");
      return i + 2;
    }
    out.Text.push_back(c);
    return i + 1;
  });
  return out;
}

ScriptSplitter::ScriptSplitter(Dialect dialect, Sink sink) : FDialect(dialect), FSink(std::move(sink)) {}

void ScriptSplitter::Feed(std::string_view chunk) {
  // FLine is cleared only on the first Feed.
  if (!FStarted) {
    FStarted = true;
    FLine.clear();
  }
  size_t pos = 0;
  while (pos < chunk.size()) {
    size_t nl = chunk.find('\n', pos);
    // A tail with no newline waits in FLine for the next chunk.
    if (nl == std::string_view::npos) {
      FLine.append(chunk.substr(pos));
      return;
    }
    if (FLine.empty()) {
      // With nothing pending, the line is passed as a view into the chunk, without copying.
      ProcessLine(chunk.substr(pos, nl + 1 - pos));
    } else {
      FLine.append(chunk.substr(pos, nl + 1 - pos));
      std::string line;
      // The swap leaves FLine empty before ProcessLine runs.
      line.swap(FLine);
      ProcessLine(line);
    }
    pos = nl + 1;
  }
}

void ScriptSplitter::Finish() {
  if (!FLine.empty()) {
    std::string line;
    line.swap(FLine);
    ProcessLine(line);
  }
  // Emit runs even if the script ended on a delimiter; it delivers nothing when no content is
  // left.
  Emit();
}

bool ScriptSplitter::StatementComplete() const {
  // Only SQLite rescans; the other dialects end the statement at the delimiter.
  if (FDialect != Dialect::Sqlite) return true;
  // A trigger body holds ";" of its own; SQLite's own reader decides. Only
  // CREATE statements can have such a body, so others are not rescanned.
  size_t i = 0;
  while (i < FStatement.size() && IsBlank(FStatement[i])) ++i;
  if (FStatement.size() < i + 6 || !SameText(std::string_view(FStatement).substr(i, 6), "CREATE")) return true;
  // The splitter cut off the ";", so it is put back for sqlite3_complete: "CREATE TRIGGER t ...
  // BEGIN UPDATE x SET a=1;" is not yet complete until its END has been read.
  std::string text = FStatement + ";";
  return sqlite3_complete(text.c_str()) != 0;
}

void ScriptSplitter::Emit() {
  // Statements holding only blanks and comments are never delivered.
  if (FHasContent) {
    size_t end = FStatement.size();
    while (end > 0 && IsBlank(FStatement[end - 1])) --end;
    // Comments before the statement are dropped (as the command-line
    // clients do): some drivers refuse a ";" even inside a comment.
    size_t begin = FContentStart < end ? FContentStart : end;
    FSink(std::string_view(FStatement).substr(begin, end - begin), FStartLine);
  }
  // Reset whether or not anything was delivered, so leftovers never join the next statement.
  FStatement.clear();
  FHasContent = false;
}

void ScriptSplitter::ProcessLine(std::string_view line) {
  ++FLineNo;
  // The byte-order mark is stripped only from the first line.
  if (FLineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);

  // Lines that are commands of the script reader, not SQL.
  if (FState == State::Normal) {
    size_t b = 0;
    while (b < line.size() && IsBlank(line[b])) ++b;
    size_t e = line.size();
    while (e > b && IsBlank(line[e - 1])) --e;
    std::string_view word = line.substr(b, e - b);
    // "GO" or "go 5" ends a batch, while "GOTO x" or "GO TO" stays SQL; the number after GO is
    // read past, not kept.
    if (FDialect == Dialect::SqlServer && word.size() >= 2 && SameText(word.substr(0, 2), "GO") &&
        (word.size() == 2 || IsBlank(word[2]))) {
      bool countOnly = true;  // "GO" or "GO <count>"
      for (size_t k = 2; k < word.size(); ++k)
        if (!IsBlank(word[k]) && !std::isdigit(static_cast<unsigned char>(word[k]))) countOnly = false;
      if (countOnly) {
        Emit();
        return;
      }
    }
    // DELIMITER is taken only between statements: "DELIMITER $$" makes "$$" the delimiter, and
    // comments collected before it are dropped.
    if (FDialect == Dialect::MySql && !FHasContent && word.size() > 10 && SameText(word.substr(0, 10), "DELIMITER ")) {
      std::string_view d = word.substr(10);
      while (!d.empty() && IsBlank(d.front())) d.remove_prefix(1);
      size_t sp = 0;
      while (sp < d.size() && !IsBlank(d[sp])) ++sp;
      // A DELIMITER line with nothing but blanks after the word leaves the delimiter unchanged.
      if (sp > 0) FDelimiter = std::string(d.substr(0, sp));
      FStatement.clear();
      return;
    }
  }

  const bool mysql = FDialect == Dialect::MySql;
  // SQL Server cuts only at GO lines, so a ";" stays inside the batch.
  const bool splitsOnDelimiter = FDialect != Dialect::SqlServer;
  size_t segStart = 0;  // start of the part of this line not yet appended
  size_t i = 0;
  const size_t n = line.size();
  auto markContent = [&] {
    if (!FHasContent) {
      FHasContent = true;
      FStartLine = FLineNo;
      // This is where the content will sit once the pending part of the line, from segStart to i,
      // has been appended to FStatement.
      FContentStart = FStatement.size() + (i - segStart);
    }
  };
  while (i < n) {
    char c = line[i];
    switch (FState) {
      case State::Normal:
        if (c == '\'') { FState = State::Single; markContent(); ++i; continue; }
        if (c == '"') { FState = State::Double; markContent(); ++i; continue; }
        if (c == '`' && FDialect != Dialect::SqlServer) { FState = State::Backtick; markContent(); ++i; continue; }
        if (c == '[' && !mysql) { FState = State::Bracket; markContent(); ++i; continue; }
        // The rest of the line is skipped, but it is still appended as text at the end of the
        // line.
        if (LineCommentAt(line, i, FDialect)) { i = n; continue; }
        if (c == '/' && i + 1 < n && line[i + 1] == '*') {
          FState = State::Block;
          FBlockDepth = 1;
          // MySQL's executable comments ("/*!40101 ... */") are statements.
          if (mysql && i + 2 < n && line[i + 2] == '!') markContent();
          i += 2;
          continue;
        }
        // Compares the whole delimiter at i, so a multi-character one such as "$$" works.
        if (splitsOnDelimiter && line.compare(i, FDelimiter.size(), FDelimiter) == 0) {
          FStatement.append(line.substr(segStart, i - segStart));
          // For SQLite, an unfinished CREATE TRIGGER gets its ";" back and goes on collecting.
          if (FDelimiter != ";" || StatementComplete()) {
            Emit();
          } else {
            FStatement.append(FDelimiter);
          }
          i += FDelimiter.size();
          segStart = i;
          continue;
        }
        if (!IsBlank(c)) markContent();
        ++i;
        continue;
      case State::Single:
      case State::Double:
      case State::Backtick:
      case State::Bracket: {
        const char close = FState == State::Single ? '\'' : FState == State::Double ? '"' : FState == State::Backtick ? '`' : ']';
        // i may pass n when a backslash ends the line; the final append clamps this with std::min.
        if (mysql && c == '\\' && FState != State::Backtick) { i += 2; continue; }
        if (c == close) {
          if (i + 1 < n && line[i + 1] == close) { i += 2; continue; }
          FState = State::Normal;
        }
        ++i;
        continue;
      }
      case State::Block:
        if (c == '*' && i + 1 < n && line[i + 1] == '/') {
          if (--FBlockDepth == 0) FState = State::Normal;
          i += 2;
          continue;
        }
        if (FDialect == Dialect::SqlServer && c == '/' && i + 1 < n && line[i + 1] == '*') {
          ++FBlockDepth;
          i += 2;
          continue;
        }
        ++i;
        continue;
    }
  }
  // The text after the last delimiter, comments and line break included, is kept for the next
  // statement.
  if (segStart < n) FStatement.append(line.substr(segStart, std::min(i, n) - segStart));
}

std::vector<std::string> SplitScript(std::string_view text, Dialect dialect) {
  std::vector<std::string> out;
  // The sink ignores the start line, so SplitScript returns only the statement texts.
  ScriptSplitter splitter(dialect, [&](std::string_view s, size_t) { out.emplace_back(s); });
  splitter.Feed(text);
  splitter.Finish();
  return out;
}

std::string QuoteIdentifier(std::string_view name, Dialect dialect) {
  // Every dialect except MySQL gets brackets: "a]b" becomes "[a]]b]".
  const char open = dialect == Dialect::MySql ? '`' : '[';
  const char close = dialect == Dialect::MySql ? '`' : ']';
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back(open);
  for (char c : name) {
    out.push_back(c);
    if (c == close) out.push_back(close);
  }
  out.push_back(close);
  return out;
}

}  // namespace qen::db
