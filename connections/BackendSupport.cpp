#include "connections/BackendSupport.h"

#include "platform/dataset/ClientDataSet.h"

namespace qen::backend {

bool PacketHasRows(const Variant& packet) {
  TClientDataSet cds;
  cds.SetData(packet);
  return cds.Active() && cds.RecordCount() > 0;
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
