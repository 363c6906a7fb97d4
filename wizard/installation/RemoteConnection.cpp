/*
 * Builds the Datasnap connection to the central synchronization engine or the store server, and
 * turns its failures into Spanish messages a technician can act on. CreateRemoteConnection only
 * sets the parameters; OpenRemoteConnection opens it inside ExplainRemoteFailures, which runs any
 * work and rethrows a transport or server error as EExplainedError. That error takes its message
 * from RemoteFailureText and its details from RemoteFailureDetails. The text helpers pick a
 * sentence by the failure's type and reason and name the server and its host:port.
 */
#include "wizard/installation/RemoteConnection.h"

#include "wizard/installation/ExplainedError.h"

namespace qen {

std::unique_ptr<TSQLConnection> CreateRemoteConnection(const std::string& AHostName, const std::string& APort) {
  // Returned unopened, owned by the caller; OpenRemoteConnection opens it so that its failures
  // come out explained.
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

namespace {

// The server as a sentence names it, after a preposition or first.
std::string ServerName(TRemoteServer AServer) {
  return AServer == TRemoteServer::Central ? "el Motor de Sincronización" : "el Servidor Tienda";
}
std::string CapitalServerName(TRemoteServer AServer) {
  return AServer == TRemoteServer::Central ? "El Motor de Sincronización" : "El Servidor Tienda";
}
// After "de", which takes the article in: "del Servidor Tienda".
std::string OfServerName(TRemoteServer AServer) {
  return AServer == TRemoteServer::Central ? "del Motor de Sincronización" : "del Servidor Tienda";
}

// " en "host:port"", with the host the transport uses when none is given.
std::string At(const std::string& AHostName, const std::string& APort) {
  // An empty host is named "localhost": host "" and port "211" give  en "localhost:211".
  return " en \"" + (AHostName.empty() ? std::string("localhost") : AHostName) + ":" + APort + "\"";
}

}  // namespace

std::string RemoteConnectFailureText(TRemoteServer AServer, const std::string& AHostName, const std::string& APort,
                                     TRemoteConnectFailure AReason) {
  const std::string server = ServerName(AServer);
  const std::string host = AHostName.empty() ? std::string("localhost") : AHostName;
  // Every reason shares this opening; each case adds what failed and what to check.
  std::string text = "No se pudo conectar con " + server + At(AHostName, APort) + ": ";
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
    case TRemoteConnectFailure::Closed:
      return text +
             "cerró la conexión sin contestar a su saludo.\r\nVerifique que el servicio esté en marcha y revise su "
             "registro.";
    case TRemoteConnectFailure::NotTheServer:
      return text +
             "lo que responde en esa dirección y puerto no es " + server +
             " o no contestó a su saludo.\r\nVerifique el puerto.";
    // Other, like any value outside the enumerators, leaves the switch and gets the general
    // network text.
    case TRemoteConnectFailure::Other:
      break;
  }
  return text +
         "falló la conexión de red.\r\nVerifique el servidor y el puerto, y que el servicio esté en marcha y "
         "acepte conexiones desde este equipo.";
}

std::string RemoteFailureText(const std::exception& AFailure, TRemoteServer AServer, const std::string& AHostName,
                              const std::string& APort) {
  const std::string at = At(AHostName, APort);
  // The tests run in this order, so a failure of more than one of these types gets the text of the
  // first that matches; a connect failure reuses RemoteConnectFailureText with its own reason.
  if (const auto* connect = dynamic_cast<const ERemoteConnectError*>(&AFailure))
    return RemoteConnectFailureText(AServer, AHostName, APort, connect->Reason());
  if (const auto* lost = dynamic_cast<const ERemoteConnectionLost*>(&AFailure)) {
    switch (lost->Reason()) {
      case TRemoteLostReason::Closed:
        return CapitalServerName(AServer) + at +
               " cerró la conexión sin responder.\r\nVerifique que el servicio siga en marcha y revise su registro.";
      case TRemoteLostReason::NoReply:
        return CapitalServerName(AServer) + at +
               " no respondió a tiempo.\r\nVerifique que el servicio esté en marcha y que la red entre este equipo y "
               "el servidor funcione.";
      case TRemoteLostReason::Other:
        break;
    }
    return "Se cortó la comunicación con " + ServerName(AServer) + at +
           ".\r\nVerifique la red entre este equipo y el servidor, y que el servicio siga en marcha.";
  }
  if (dynamic_cast<const ERemoteServerError*>(&AFailure))
    return CapitalServerName(AServer) + at +
           " respondió con un error a la petición.\r\nRevise el registro del servicio; los detalles muestran el error "
           "que devolvió.";
  if (dynamic_cast<const ERemoteTransportError*>(&AFailure))
    return "No se pudo leer la respuesta " + OfServerName(AServer) + at +
           ".\r\nVerifique que el puerto sea el del servicio y que su versión corresponda a la de este instalador.";
  // Any other exception gets no text, and the empty string lets the caller tell it apart.
  return {};
}

std::string RemoteFailureDetails(const std::exception& AFailure) {
  if (const auto* server = dynamic_cast<const ERemoteServerError*>(&AFailure))
    return server->ServerClassName() + ": " + server->Message();
  return AFailure.what();
}

void ExplainRemoteFailures(TRemoteServer AServer, const std::string& AHostName, const std::string& APort,
                           const std::function<void()>& AWork) {
  try {
    AWork();
  } catch (const ERemoteTransportError& e) {
    throw EExplainedError(RemoteFailureText(e, AServer, AHostName, APort), RemoteFailureDetails(e));
  } catch (const ERemoteServerError& e) {
    throw EExplainedError(RemoteFailureText(e, AServer, AHostName, APort), RemoteFailureDetails(e));
  }
}

void OpenRemoteConnection(TSQLConnection& AConnection, TRemoteServer AServer) {
  // The host and port are read back from the connection's own parameters, so the message names
  // what the connection was set up to reach.
  ExplainRemoteFailures(AServer, AConnection.Params().Values("HostName"), AConnection.Params().Values("Port"),
                        [&] { AConnection.Open(); });
}

}  // namespace qen
