/*
 * Builds the proxy base over a connection and makes each server-method command only when first
 * asked for, keeping it in the field the caller passes.
 */
#include "platform/remote/DSAdminClient.h"

#include "core/Exception.h"

namespace qen {

// Delegates with AInstanceOwner set to true.
TDSAdminClient::TDSAdminClient(TDBXConnection* ADBXConnection) : TDSAdminClient(ADBXConnection, true) {}

TDSAdminClient::TDSAdminClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : FDBXConnection(ADBXConnection), FInstanceOwner(AInstanceOwner) {
  // Refusing a null connection here lets PreparedCommand dereference FDBXConnection without a
  // check.
  if (!ADBXConnection) throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
}

TDSAdminClient::~TDSAdminClient() = default;

TDBXCommand& TDSAdminClient::PreparedCommand(std::unique_ptr<TDBXCommand>& field, const char* text) {
  if (field) return *field;
  std::unique_ptr<TDBXCommand> command = FDBXConnection->CreateCommand();
  command->SetCommandType(DataSnapServerMethodCommandType);
  command->SetText(text);
  command->Prepare();
  field = std::move(command);
  return *field;
}

}  // namespace qen
