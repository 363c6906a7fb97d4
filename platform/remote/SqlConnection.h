// The client connection to a remote-method server: the stand-in for the
// dbExpress SQL connection with the DataSnap driver. Its parameters are kept by
// name (case-insensitive, as the platform's parameter list is); the transport
// reads "HostName", "Port", "ConnectTimeout" and "CommunicationTimeout"
// (milliseconds) and keeps the others for the caller. While open it offers the
// DBX connection on which the proxies make their commands.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/remote/Dbx.h"

namespace qen {

namespace remote {
class Session;
}

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class TConnectionParams {
public:
  // The value of a parameter, or "" when it is not set.
  std::string Values(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value);
  bool Contains(const std::string& name) const;

private:
  std::map<std::string, std::string, CaseInsensitiveLess> FValues;
};

class TSQLConnection {
public:
  // Each call, from its request to its final reply (callbacks included),
  // ends within this time unless "CommunicationTimeout" says otherwise; a
  // call never waits forever.
  static constexpr int DefaultCommunicationTimeoutMs = 120000;
  static constexpr int DefaultConnectTimeoutMs = 10000;

  TSQLConnection();
  ~TSQLConnection();
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  std::string DriverName;
  bool KeepConnection = false;
  bool LoginPrompt = false;
  // Set before the connection opens: once the flag is up, a call or
  // connection waiting on the server ends within CancelCheckInterval with
  // the silent abort (EAbort), and the connection is closed.
  const std::atomic<bool>* Cancel = nullptr;
  TConnectionParams& Params() { return FParams; }
  const TConnectionParams& Params() const { return FParams; }

  // Connects and greets the server within "ConnectTimeout". Raises
  // ERemoteTransportError naming the host and port when that fails.
  void Open();
  void Close();
  bool Connected() const;
  void SetConnected(bool value) { value ? Open() : Close(); }

  // The DBX connection of an open connection; null while closed.
  TDBXConnection* DBXConnection();

private:
  TConnectionParams FParams;
  std::shared_ptr<remote::Session> FSession;
  std::unique_ptr<TDBXConnection> FDBX;
};

}  // namespace qen
