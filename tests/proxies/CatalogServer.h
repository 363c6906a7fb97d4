// Publishes every method of a proxy catalogue on a test server: each checks
// nothing beyond the transport's type checks and answers every out, var and
// result value with a sample of its declared type.
#pragma once

#include <array>
#include <string>

#include "platform/remote/RemoteServer.h"
#include "proxies/RemoteMethodCatalog.h"

namespace qen::testing {

inline Variant SampleOf(ParamType type) {
  switch (type) {
    case ParamType::String: return Variant("o");
    case ParamType::Integer: return Variant(2);
    case ParamType::Int64: return Variant::FromInt64(3);
    case ParamType::Boolean: return Variant(true);
    case ParamType::Double: return Variant(2.5);
    case ParamType::DateTime: return Variant::FromDate(45000.5);
    case ParamType::Variant: return Variant("o");
    case ParamType::Callback: break;
  }
  return Variant();
}

template <size_t N>
void PublishCatalog(RemoteServer& server, const std::string& serverClass, const std::array<RemoteMethodEntry, N>& catalog) {
  for (const RemoteMethodEntry& entry : catalog) {
    server.AddMethod(serverClass + "." + entry.Name, entry.Parameters, entry.Result, [](ServerCall& call) {
      const auto& params = call.Signature().Params;
      for (size_t i = 0; i < params.size(); ++i)
        if (params[i].Direction != ParamDirection::In) call.SetValue(static_cast<int>(i), SampleOf(params[i].Type));
    });
  }
}

}  // namespace qen::testing
