// The server record: New, Listen and the small accessors.
#include "server/server.h"

#include "pairing/credentials.h"
#include "pairing/lan_addresses.h"
#include "server/listener.h"

#ifndef VERDALO_DEFAULT_RELAY
#define VERDALO_DEFAULT_RELAY "ws://203.0.113.80"
#endif

namespace verdalo::server {

using pairing::relayBaseOf;
using pairing::relayWSURLOf;
using pairing::remoteURLOf;
using pairing::systemInterfaces;
using pairing::systemRouteProbe;
using pairing::pairingURLs;
using pairing::secureRandom;
using pairing::makeToken;
using pairing::makeRoomCode;

std::shared_ptr<Server> Server::New(std::string_view relay, Assets assets, input::Device& device) {
  auto s = std::make_shared<Server>();
  s->token = makeToken(secureRandom);
  s->assets = std::move(assets);
  s->device = &device;
  s->roomCode = makeRoomCode(secureRandom);
  const std::string base = relayBaseOf(relay, VERDALO_DEFAULT_RELAY);
  s->relayWSURL = relayWSURLOf(base, s->roomCode);
  s->remoteURL = remoteURLOf(base, s->roomCode);
  return s;
}

std::string Server::Listen() {
  auto listener = makeListener(*this, ListenerOptions{timings.shutdownDeadline, 64 * 1024, 2,
                                                       timings.requestTimeout, timings.maxConnections});
  int bound = 0;
  if (auto err = listener->Bind(bound); !err.empty()) return err;
  ln = listener;
  port = bound;
  auto urls = pairingURLs(port, token, systemInterfaces, systemRouteProbe);
  lanURLs = std::move(urls.urls);
  lanURL = std::move(urls.primary);
  ln->Start();
  return {};
}

std::string Server::LocalURL() const { return "http://127.0.0.1:" + std::to_string(port) + "/host"; }

bool Server::RemoteEnabled() {
  std::lock_guard lock(mu);
  return relayOn;
}

void Server::SetRemote(bool on) {
  std::shared_ptr<base::OneShot> stop;
  std::shared_ptr<RelayConnection> conn;
  {
    std::lock_guard lock(mu);
    if (relayOn == on) return;
    relayOn = on;
    if (on) {
      stop = std::make_shared<base::OneShot>();
      relayStop = stop;
    } else {
      stop = std::move(relayStop);
      relayStop.reset();
      conn = std::move(relayConn);
      relayConn.reset();
      relayConnected = false;
    }
  }
  if (on) {
    if (startRelay) startRelay(stop);
    return;
  }
  // Outside the lock: stop the task first, then make its blocked read fail.
  if (stop) stop->Close();
  if (conn) conn->closeTransport();
}

}  // namespace verdalo::server
