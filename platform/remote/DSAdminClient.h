// The base of the generated server-method proxies: keeps the DBX connection
// the proxy calls through (used, never owned) and makes each method's command
// on its first call.
#pragma once

#include <memory>
#include <string>

#include "platform/remote/Dbx.h"

namespace qen {

class TDSAdminClient {
public:
  // Raises EInvalidOperation when the connection is absent.
  explicit TDSAdminClient(TDBXConnection* ADBXConnection);
  TDSAdminClient(TDBXConnection* ADBXConnection, bool AInstanceOwner);
  virtual ~TDSAdminClient();
  TDSAdminClient(const TDSAdminClient&) = delete;
  TDSAdminClient& operator=(const TDSAdminClient&) = delete;

protected:
  // The command in field, made and prepared for the server method named by
  // text when the field is still empty. A command is kept in the field only
  // once it is prepared, so a failed preparation is tried again on the next
  // call instead of leaving an unprepared command behind.
  TDBXCommand& PreparedCommand(std::unique_ptr<TDBXCommand>& field, const char* text);

  TDBXConnection* FDBXConnection;
  bool FInstanceOwner;
};

}  // namespace qen
