// The server record: New, Listen and every step taken under mu.
#include "server/server.h"

#include "input/input.h"
#include "pairing/credentials.h"
#include "pairing/lan_addresses.h"
#include "protocol/control_message.h"
#include "protocol/status_document.h"
#include "server/listener.h"

#ifndef VERDALO_DEFAULT_RELAY
// A build can define its own value; New hands this one to relayBaseOf next to the caller's relay.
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

// Fills the record before anyone else holds it, so no lock is taken. The room code and relay base
// come first because both relay URLs are built from them.
std::shared_ptr<Server> Server::New(std::string_view relay, Assets assets, input::Device& device,
                                    ServerOptions options) {
  auto s = std::make_shared<Server>(&device, options);
  s->token = makeToken(secureRandom);
  s->secret = pairing::makeOwnerSecret(secureRandom);
  s->assets = std::move(assets);
  s->roomCode = makeRoomCode(secureRandom);
  s->relayBase = relayBaseOf(relay, VERDALO_DEFAULT_RELAY);
  s->relayWSURL = relayWSURLOf(s->relayBase, s->roomCode);
  s->remoteURL = remoteURLOf(s->relayBase, s->roomCode);
  return s;
}

// Binds first because the pairing URLs need the real port, and starts serving last so the first
// connection finds port and URLs in place. If binding fails, the error text is returned and
// nothing is stored.
std::string Server::Listen() {
  auto listener = makeListener(*this, options_);
  int bound = 0;
  if (auto err = listener->Bind(bound); !err.empty()) return err;
  ln = listener;
  port = bound;
  auto urls = pairingURLs(port, Token(), systemInterfaces, systemRouteProbe);
  {
    // Token() above takes mu itself, so the lock begins only here.
    std::lock_guard lock(mu);
    lanURLs = std::move(urls.urls);
    lanURL = std::move(urls.primary);
  }
  ln->Start();
  return {};
}

// Revoke changes the token and room but neither port nor secret, so this address outlives a
// revoke.
std::string Server::LocalURL() const {
  return "http://127.0.0.1:" + std::to_string(port) + "/host?s=" + secret;
}

// The field comes in by reference so that it is read under the lock; passed by value, it would be
// copied before mu is held.
std::string Server::lockedCopy(const std::string& field) {
  std::lock_guard lock(mu);
  return field;
}

std::string Server::Token() { return lockedCopy(token); }
std::string Server::LANURL() { return lockedCopy(lanURL); }
std::string Server::RemoteURL() { return lockedCopy(remoteURL); }
std::string Server::RelayWSURL() { return lockedCopy(relayWSURL); }

void Server::Revoke() {
  // Made outside the lock: the random source and the interface list may take their time.
  const std::string newToken = makeToken(secureRandom);
  const std::string newRoom = makeRoomCode(secureRandom);
  auto urls = pairingURLs(port, newToken, systemInterfaces, systemRouteProbe);
  std::shared_ptr<ControlConnection> phone;
  std::shared_ptr<ControlConnection> link;
  {
    std::lock_guard lock(mu);
    // Token, room and URLs change in one locked step, so statusSnapshot never mixes old and new. A
    // phone attaching at the same time either got in before, and is closed below, or fails
    // attachPhone's token check.
    token = newToken;
    roomCode = newRoom;
    relayWSURL = relayWSURLOf(relayBase, roomCode);
    remoteURL = remoteURLOf(relayBase, roomCode);
    lanURLs = std::move(urls.urls);
    lanURL = std::move(urls.primary);
    phone = client;
    link = relayConn;
  }
  // Each channel's own ending releases the buttons and clears its slot; the relay task then
  // dials relayWSURL, which names the new room.
  if (phone) phone->closeTransport();
  if (link) link->closeTransport();
  // Runs after mu is released, so the callback may use methods that lock it.
  if (onRevoked) onRevoked();
}

bool Server::isOwnerSecret(std::string_view given) const {
  // A bare record without a secret (tests, benchmarks) has no owner to prove.
  return !secret.empty() && pairing::constantTimeEquals(given, secret);
}

// These fields are kept outside mu, here and in statusSnapshot, so set them before other threads
// can take snapshots.
void Server::setInputState(bool ok, std::string player, std::string reason) {
  inputOk = ok;
  inputPlayer = std::move(player);
  inputReason = std::move(reason);
}

namespace {

// Adds factor × delta to base with the product rounded to a double first. A fused
// multiply-add would round once instead and drift from the sum of the rounded steps.
double addScaled(double base, double factor, double delta) {
  // The volatile store forces the product into a real double, which stops the compiler from fusing
  // it with the addition.
  volatile double step = factor * delta;
  return base + step;
}

}  // namespace

bool Server::RemoteEnabled() {
  std::lock_guard lock(mu);
  return relayOn;
}

void Server::SetRemote(bool on) {
  std::shared_ptr<base::OneShot> stop;
  std::shared_ptr<ControlConnection> conn;
  {
    std::lock_guard lock(mu);
    // Repeating the current state does nothing, so a second "on" starts no second relay task.
    if (relayOn == on) return;
    relayOn = on;
    if (on) {
      // Each switch-on gets a new object; attachRelayLink compares its identity to tell this run
      // from an earlier one.
      stop = std::make_shared<base::OneShot>();
      relayStop = stop;
    } else {
      stop = std::move(relayStop);
      relayStop.reset();
      // The slot is emptied here, so the link's later detach no longer matches it; that is why
      // flag and count are reset here too.
      conn = std::move(relayConn);
      relayConn.reset();
      relayConnected = false;
      remotePhones = 0;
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

// The caller holds mu. The virtual cursor starts at the real pointer, and cursorPut gets the same
// point so the first move starts from there.
void Server::makeCurrentLocked(std::shared_ptr<ControlConnection>& slot, bool& flag,
                               std::shared_ptr<ControlConnection> conn) {
  slot = std::move(conn);
  flag = true;
  const input::Point p = device->CursorPos();
  cursorX = static_cast<double>(p.x);
  cursorY = static_cast<double>(p.y);
  cursorPut = p;
  lastPointerAction = std::chrono::steady_clock::now();
}

// Both buttons go up before the slot is compared, so a channel that was already replaced still
// releases what it held.
void Server::releaseAndClear(std::shared_ptr<ControlConnection>& slot, bool& flag,
                             const ControlConnection* conn) {
  device->LeftUp();
  device->RightUp();
  std::lock_guard lock(mu);
  if (slot.get() != conn) return;  // a newer channel has taken the place: leave it
  slot.reset();
  flag = false;
}

bool Server::attachPhone(std::shared_ptr<ControlConnection> channel, std::string_view pairedWith) {
  std::lock_guard lock(mu);
  // A revoke between the token check and this step leaves the phone out.
  if (!pairing::constantTimeEquals(pairedWith, token)) return false;
  // The older phone is marked replaced before the new one takes the slot. Its own detachPhone
  // later finds another pointer there and leaves it alone.
  if (client) client->closeReplaced();
  makeCurrentLocked(client, connected, std::move(channel));
  return true;
}

void Server::detachPhone(const ControlConnection* channel) { releaseAndClear(client, connected, channel); }

bool Server::attachRelayLink(std::shared_ptr<ControlConnection> link, const std::shared_ptr<base::OneShot>& stop) {
  {
    std::lock_guard lock(mu);
    // Switching off and on again leaves a different object in relayStop, so a task from the
    // earlier run fails this test.
    if (relayStop == stop) {
      makeCurrentLocked(relayConn, relayConnected, std::move(link));
      return true;
    }
  }
  // Switched off (or off and on again) while this task was dialling: never the current link.
  link->closeTransport();
  return false;
}

void Server::detachRelayLink(const ControlConnection* link) {
  releaseAndClear(relayConn, relayConnected, link);
  std::lock_guard lock(mu);
  // Checked again under a fresh lock: a newer link may have attached since, and its count must
  // stay.
  if (!relayConn) remotePhones = 0;
}

void Server::setRemotePhones(const ControlConnection* link, int phones) {
  std::lock_guard lock(mu);
  // Reports from a link that is no longer current are ignored. The null test matters because a
  // null link would equal an empty slot.
  if (relayConn.get() == link && link != nullptr) remotePhones = phones < 0 ? 0 : phones;
}

void Server::noteRemotePhoneJoined(const ControlConnection* link) {
  std::lock_guard lock(mu);
  // Raises a count of 0 to 1 but leaves 3 at 3, so a larger reported number is kept.
  if (relayConn.get() == link && link != nullptr && remotePhones < 1) remotePhones = 1;
}

VirtualCursor Server::moveVirtualCursor(double dx, double dy, std::span<const input::Rect> monitors,
                                        std::optional<input::Point> pointer,
                                        std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu);
  // cursorPut is the pixel of the last placement; if something else moved the pointer since, the
  // move starts from where it is now.
  if (pointer && pointerMovedElsewhere(*pointer, cursorPut)) {
    cursorX = static_cast<double>(pointer->x);
    cursorY = static_cast<double>(pointer->y);
  }
  // Positions stay fractional: with sens 0.5, two moves of 1 from 100 give 100.5, then 101, so
  // slow movement is not lost.
  const VirtualCursor c =
      clampToMonitors({addScaled(cursorX, sens, dx), addScaled(cursorY, sens, dy)}, monitors);
  cursorX = c.x;
  cursorY = c.y;
  cursorPut = {protocol::cursorToPixel(c.x), protocol::cursorToPixel(c.y)};
  lastPointerAction = now;
  return c;
}

bool Server::pointerIdleAt(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu);
  // A wait of exactly kPointerIdle already counts as idle.
  return now - lastPointerAction >= kPointerIdle;
}

// Stores the position as given, without clamping it to the monitors, and restarts the idle time.
void Server::setVirtualCursor(double x, double y) {
  std::lock_guard lock(mu);
  cursorX = x;
  cursorY = y;
  cursorPut = {protocol::cursorToPixel(x), protocol::cursorToPixel(y)};
  lastPointerAction = std::chrono::steady_clock::now();
}

void Server::setSensitivity(double value) {
  std::lock_guard lock(mu);
  sens = value;
}

protocol::StatusSnapshot Server::statusSnapshot() {
  protocol::StatusSnapshot snap;
  {
    // One lock covers the whole group, so the flags, token and URLs belong to the same moment.
    std::lock_guard lock(mu);
    snap.connected = connected;
    snap.sens = sens;
    snap.remote = relayOn;
    snap.remoteConnected = relayConnected;
    snap.remotePhones = remotePhones;
    snap.remoteURL = remoteURL;
    snap.token = token;
    snap.url = lanURL;
    snap.urls = lanURLs;
  }
  snap.inputOk = inputOk;
  snap.inputPlayer = inputPlayer;
  snap.inputReason = inputReason;
  return snap;
}

}  // namespace verdalo::server
