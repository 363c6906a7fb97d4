#include "wizard/installation/RemoteConnection.h"

#include "wizard/installation/ExplainedError.h"

namespace qen {

std::unique_ptr<TSQLConnection> CreateRemoteConnection(const std::string& AHostName, const std::string& APort) {
  auto connection = std::make_unique<TSQLConnection>();
  connection->KeepConnection = false;
  connection->LoginPrompt = false;
  connection->DriverName = "Datasnap";
  TConnectionParams& p = connection->Params();
  p.SetValue("CommunicationProtocol", "tcp/ip");
  p.SetValue("HostName", AHostName);
  p.SetValue("Port", APort);
  p.SetValue("BuferKBSize", "64");
  p.SetValue("ConnectTimeout", "10000");
  p.SetValue("DSAuthenticationUser", "-1");
  p.SetValue("DSAuthenticationPassword", "");
  return connection;
}

std::string RemoteConnectFailureText(TRemoteServer AServer, const std::string& AHostName, const std::string& APort,
                                     TRemoteConnectFailure AReason) {
  const std::string server =
      AServer == TRemoteServer::Central ? "el Motor de Sincronización" : "el Servidor Tienda";
  const std::string host = AHostName.empty() ? std::string("localhost") : AHostName;
  std::string text = "No se pudo conectar con " + server + " en \"" + host + ":" + APort + "\": ";
  switch (AReason) {
    case TRemoteConnectFailure::UnknownHost:
      return text + "no se encontró el equipo \"" + host + "\".\r\nVerifique el nombre o la dirección del servidor.";
    case TRemoteConnectFailure::Refused:
      return text +
             "nada acepta conexiones en esa dirección y puerto.\r\nVerifique el servidor y el puerto, y que el "
             "servicio esté instalado y en marcha.";
    case TRemoteConnectFailure::NoAnswer:
      return text +
             "el servidor no respondió a tiempo.\r\nVerifique el servidor y el puerto, y que la red y el "
             "cortafuegos permitan la conexión desde este equipo.";
    case TRemoteConnectFailure::NotTheServer:
      return text +
             "lo que responde en esa dirección y puerto no es " + server +
             " o no contestó a su saludo.\r\nVerifique el puerto.";
    case TRemoteConnectFailure::Other:
      break;
  }
  return text +
         "falló la conexión de red.\r\nVerifique el servidor y el puerto, y que el servicio esté en marcha y "
         "acepte conexiones desde este equipo.";
}

void OpenRemoteConnection(TSQLConnection& AConnection, TRemoteServer AServer) {
  try {
    AConnection.Open();
  } catch (const ERemoteConnectError& e) {
    throw EExplainedError(RemoteConnectFailureText(AServer, AConnection.Params().Values("HostName"),
                                                   AConnection.Params().Values("Port"), e.Reason()),
                          e.Message());
  }
}

}  // namespace qen
