#include "connections/BackendSupport.h"

#include "platform/dataset/ClientDataSet.h"

namespace qen::backend {

bool PacketHasRows(const Variant& packet) {
  TClientDataSet cds;
  cds.SetData(packet);
  return cds.Active() && cds.RecordCount() > 0;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '\'';
  for (size_t from = 0;;) {
    const size_t quote = text.find('\'', from);
    if (quote == std::string_view::npos) {
      out.append(text, from);
      break;
    }
    out.append(text, from, quote + 1 - from);
    out += '\'';
    from = quote + 1;
  }
  out += '\'';
}

void AppendTextLiteralWithNul(std::string& out, std::string_view text, std::string_view concat,
                              std::string_view nul) {
  const size_t start = out.size();
  for (size_t from = 0;;) {
    const size_t at = text.find('\0', from);
    const std::string_view piece = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    // An empty piece is written only first: the literal always begins as a
    // text ('' for the empty text).
    if (!piece.empty() || out.size() == start) {
      if (out.size() != start) out.append(concat);
      AppendQuoted(out, piece);
    }
    if (at == std::string_view::npos) break;
    out.append(concat);
    out.append(nul);
    from = at + 1;
  }
}

std::string Fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] == 's' && it != values.end()) {
      out.append(*it++);
      ++i;
      continue;
    }
    out.push_back(tmpl[i]);
  }
  return out;
}

}  // namespace qen::backend
