/*
 * Speaks the clipboard protocol through raw wl_proxy calls, with hand-written message tables in
 * place of generated stubs. Incoming events keep offers_ and selection_ current: an offer is
 * announced, its types follow, then a selection event makes it current. Paste drives the rest:
 * Save copies the selection through pipes, Set puts up a new source, and the loop pumps the
 * session so that OnSend can serve readers until the clock is due. Listeners carry raw pointers to
 * the DataControl, Offer or Source, so each proxy is destroyed no later than the object behind it.
 */
#include "input/data_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "input/pipe_io.h"

namespace verdalo::input::wayland {

// The wire description of wlr-data-control-unstable-v1, version 2: request and event names,
// signatures and the interfaces of their object arguments, in the protocol's order.
namespace {

// Type tables hold one entry per argument of a message. libwayland reads them to create the proxy
// for a new id, so an announced offer arrives already typed as kDataControlOffer.
const wl_interface* kSourceArg[] = {&kDataControlSource};
const wl_interface* kDeviceSeatArgs[] = {&kDataControlDevice, &wl_seat_interface};
const wl_interface* kOfferArg[] = {&kDataControlOffer};
// Two null entries cover the longest signature that uses this table, "sh": neither a string nor a
// descriptor has an interface.
const wl_interface* kNoObjects[] = {nullptr, nullptr};

// In a signature, n is a new id, o an object, s a string, h a descriptor, ? allows null, and a
// leading digit is the version that introduced the message.
const wl_message kManagerRequests[] = {
    {"create_data_source", "n", kSourceArg},
    {"get_data_device", "no", kDeviceSeatArgs},
    {"destroy", "", nullptr},
};
const wl_message kDeviceRequests[] = {
    {"set_selection", "?o", kSourceArg},
    {"destroy", "", nullptr},
    {"set_primary_selection", "2?o", kSourceArg},
};
const wl_message kDeviceEvents[] = {
    {"data_offer", "n", kOfferArg},
    {"selection", "?o", kOfferArg},
    {"finished", "", nullptr},
    {"primary_selection", "2?o", kOfferArg},
};
const wl_message kSourceRequests[] = {
    {"offer", "s", kNoObjects},
    {"destroy", "", nullptr},
};
const wl_message kSourceEvents[] = {
    {"send", "sh", kNoObjects},
    {"cancelled", "", nullptr},
};
const wl_message kOfferRequests[] = {
    {"receive", "sh", kNoObjects},
    {"destroy", "", nullptr},
};
const wl_message kOfferEvents[] = {
    {"offer", "s", kNoObjects},
};

// Request opcodes.
constexpr std::uint32_t kCreateDataSource = 0;
// An opcode is the index into the interface's request table, counted from zero for each interface:
// get_data_device is the second entry of kManagerRequests, hence 1. Reordering a table without its
// opcodes would send the wrong request.
constexpr std::uint32_t kGetDataDevice = 1;
constexpr std::uint32_t kManagerDestroy = 2;
constexpr std::uint32_t kSetSelection = 0;
constexpr std::uint32_t kDeviceDestroy = 1;
constexpr std::uint32_t kSourceOffer = 0;
constexpr std::uint32_t kSourceDestroy = 1;
constexpr std::uint32_t kOfferReceive = 0;
constexpr std::uint32_t kOfferDestroy = 1;

/// The version bound: 1 has the clipboard; 2 only adds the primary selection, which is not used.
constexpr std::uint32_t kVersion = 1;

/// Sends a destructor request and frees the proxy.
void Destroy(wl_proxy* proxy, std::uint32_t opcode) {
  // The null check lets callers pass a proxy that was never created, or a device that OnFinished
  // has already destroyed.
  if (proxy) wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace

// The numbers are the version described, then the request count and, after the request table, the
// event count. Each count must equal the length of its table, because libwayland finds messages by
// index in them.
const wl_interface kDataControlManager = {"zwlr_data_control_manager_v1", 2, 3, kManagerRequests, 0, nullptr};
const wl_interface kDataControlDevice = {"zwlr_data_control_device_v1", 2, 3, kDeviceRequests, 4, kDeviceEvents};
const wl_interface kDataControlSource = {"zwlr_data_control_source_v1", 1, 2, kSourceRequests, 2, kSourceEvents};
const wl_interface kDataControlOffer = {"zwlr_data_control_offer_v1", 1, 2, kOfferRequests, 1, kOfferEvents};

/// An offer the compositor announced, with the types it lists.
struct DataControl::Offer {
  // Not released with the struct: whoever removes an Offer from offers_ must call Destroy on its
  // proxy first, as DropOffer does.
  wl_proxy* proxy = nullptr;
  std::vector<std::string> types;
};

/// A source of ours, with the bytes of each type it offers.
struct DataControl::Source {
  // Leads OnSend and OnCancelled back to the DataControl, since the listener's data is the Source
  // itself.
  DataControl* owner = nullptr;
  wl_proxy* proxy = nullptr;
  std::vector<paste::SavedType> types;
  ~Source() { Destroy(proxy, kSourceDestroy); }
};

namespace {

// Passed to libwayland as a plain array of function pointers indexed by event opcode, so the
// members must stay in the order of kDeviceEvents. The same holds for the two listeners below and
// their tables.
struct DeviceListener {
  void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
  void (*selection)(void*, wl_proxy*, wl_proxy*);
  void (*finished)(void*, wl_proxy*);
  void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
};
struct OfferListener {
  void (*offer)(void*, wl_proxy*, const char*);
};
struct SourceListener {
  void (*send)(void*, wl_proxy*, const char*, int);
  void (*cancelled)(void*, wl_proxy*);
};

}  // namespace

DataControl::DataControl(Session& session) : session_(session) {}

std::unique_ptr<DataControl> DataControl::Open(Session& session, std::string& why) {
  std::unique_ptr<DataControl> c(new DataControl(session));
  c->manager_ = static_cast<wl_proxy*>(session.Bind(kDataControlManager, kVersion));
  // Returning early destroys the half-built object; its destructor copes with the null proxies.
  if (!c->manager_ || !session.Seat()) {
    why = "zwlr_data_control_manager_v1";
    return nullptr;
  }
  // The null before the seat stands in for the new id, which libwayland fills in itself.
  c->device_ = wl_proxy_marshal_flags(c->manager_, kGetDataDevice, &kDataControlDevice,
                                      wl_proxy_get_version(c->manager_), 0, nullptr, session.Seat());
  // Static because libwayland keeps the pointer to the listener and does not copy it.
  static const DeviceListener kDevice = {&DataControl::OnDataOffer, &DataControl::OnSelection,
                                         &DataControl::OnFinished, &DataControl::OnPrimary};
  wl_proxy_add_listener(c->device_, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&kDevice)), c.get());
  return c;
}

DataControl::~DataControl() {
  // Objects made from the manager and the device go first, the manager last.
  source_.reset();
  for (auto& o : offers_) Destroy(o->proxy, kOfferDestroy);
  Destroy(device_, kDeviceDestroy);
  Destroy(manager_, kManagerDestroy);
}

void DataControl::OnDataOffer(void* data, wl_proxy*, wl_proxy* offer) {
  auto* self = static_cast<DataControl*>(data);
  auto o = std::make_unique<Offer>();
  o->proxy = offer;
  static const OfferListener kOffer = {&DataControl::OnOfferType};
  // The listener must be attached inside this handler, because the events listing the offer's
  // types come right after it. The Offer's address becomes the proxy's user data and stays valid
  // when offers_ grows, as the vector holds pointers.
  wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&kOffer)), o.get());
  self->offers_.push_back(std::move(o));
}

void DataControl::OnOfferType(void* data, wl_proxy*, const char* mime) {
  static_cast<Offer*>(data)->types.emplace_back(mime);
}

void DataControl::DropOffer(Offer* offer) {
  const auto it = std::find_if(offers_.begin(), offers_.end(), [offer](const auto& o) { return o.get() == offer; });
  if (it == offers_.end()) return;
  Destroy((*it)->proxy, kOfferDestroy);
  offers_.erase(it);
}

void DataControl::OnSelection(void* data, wl_proxy*, wl_proxy* offer) {
  auto* self = static_cast<DataControl*>(data);
  // The outgoing selection's offer is released here, so offers_ does not grow with each copy the
  // user makes. A null offer means that the clipboard is empty.
  if (self->selection_) self->DropOffer(self->selection_);
  self->selection_ = offer ? static_cast<Offer*>(wl_proxy_get_user_data(offer)) : nullptr;
}

void DataControl::OnPrimary(void* data, wl_proxy*, wl_proxy* offer) {
  if (offer) static_cast<DataControl*>(data)->DropOffer(static_cast<Offer*>(wl_proxy_get_user_data(offer)));
}

void DataControl::OnFinished(void* data, wl_proxy*) {
  auto* self = static_cast<DataControl*>(data);
  Destroy(self->device_, kDeviceDestroy);
  // Null from here on makes Set do nothing instead of sending requests on a destroyed proxy.
  self->device_ = nullptr;
}

void DataControl::OnSend(void* data, wl_proxy*, const char* mime, int fd) {
  auto* source = static_cast<Source*>(data);
  paste::RestoreClock* clock = source->owner->clock_;
  // There is a clock only during Paste. Reads of the restored clipboard come later and are served
  // the same way, without timing.
  if (clock) clock->ReadStarted(paste::Clock::now());
  for (const paste::SavedType& t : source->types) {
    if (t.mime == mime) {
      WriteAll(fd, t.bytes);
      break;
    }
  }
  // Closing gives the reader its end of file. For a type that is not offered, that is all it gets:
  // empty data.
  close(fd);
  if (clock) clock->ReadFinished(paste::Clock::now());
}

void DataControl::OnCancelled(void* data, wl_proxy*) {
  auto* source = static_cast<Source*>(data);
  // The reset frees the Source this event was delivered to, so nothing may touch it afterwards.
  if (source->owner->source_.get() == source) source->owner->source_.reset();
}

std::vector<paste::SavedType> DataControl::Save() {
  // The selection as the compositor holds it now.
  session_.Roundtrip();
  // What our own source offers already is the user's saved clipboard.
  if (source_) return source_->types;
  // Each type is read through its own pipe, one after another. A type that yields nothing is
  // skipped and the others are still saved; an empty result means there is nothing to restore.
  std::vector<paste::SavedType> saved;
  if (!selection_) return saved;
  std::size_t total = 0;
  for (const std::string& mime : paste::TypesToSave(selection_->types)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) break;
    wl_proxy_marshal_flags(selection_->proxy, kOfferReceive, nullptr, wl_proxy_get_version(selection_->proxy), 0,
                           mime.c_str(), fds[1]);
    // While this process held a write end, the read below could not reach end of file.
    close(fds[1]);  // the request carries its own copy
    // Requests are only buffered until flushed; without this the owner would not hear of the read
    // while we wait for it.
    wl_display_flush(session_.Display());
    // The limit covers all types together: what earlier types used is taken off what this one may
    // hold.
    std::optional<std::string> bytes = ReadToEnd(fds[0], paste::kMaxSavedBytes - total, paste::kSaveReadWait);
    close(fds[0]);
    if (!bytes) continue;
    total += bytes->size();
    saved.push_back(paste::SavedType{mime, std::move(*bytes)});
  }
  return saved;
}

void DataControl::Set(std::vector<paste::SavedType> types) {
  if (!device_) return;
  // An empty list clears the clipboard with a null source.
  if (types.empty()) {
    wl_proxy_marshal_flags(device_, kSetSelection, nullptr, wl_proxy_get_version(device_), 0, nullptr);
    source_.reset();
    return;
  }
  auto source = std::make_unique<Source>();
  source->owner = this;
  source->types = std::move(types);
  source->proxy = wl_proxy_marshal_flags(manager_, kCreateDataSource, &kDataControlSource,
                                         wl_proxy_get_version(manager_), 0, nullptr);
  static const SourceListener kSource = {&DataControl::OnSend, &DataControl::OnCancelled};
  wl_proxy_add_listener(source->proxy, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&kSource)),
                        source.get());
  // All types must be offered before set_selection, which puts the source to use.
  for (const paste::SavedType& t : source->types)
    wl_proxy_marshal_flags(source->proxy, kSourceOffer, nullptr, wl_proxy_get_version(source->proxy), 0, t.mime.c_str());
  wl_proxy_marshal_flags(device_, kSetSelection, nullptr, wl_proxy_get_version(device_), 0, source->proxy);
  // The previous source is destroyed by this assignment, after the new one has been set, so the
  // clipboard is not left empty in between.
  source_ = std::move(source);
}

void DataControl::Paste(const std::string& text, const std::function<void()>& keys) {
  std::vector<paste::SavedType> saved = Save();
  std::vector<paste::SavedType> ours;
  for (const char* mime : paste::kTextTypes) ours.push_back(paste::SavedType{mime, text});
  Set(std::move(ours));
  keys();
  // The clock starts once the keys are sent, and OnSend reaches it through clock_ while Pump
  // delivers events.
  paste::RestoreClock clock(paste::Clock::now());
  clock_ = &clock;
  for (;;) {
    if (!session_.Pump()) break;
    const auto now = paste::Clock::now();
    if (now >= clock.Due()) break;
    // The cast drops fractions, so 0.4 ms left becomes 0; adding 1 makes poll sleep for 1 ms
    // instead of spinning until the time is due.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Due() - now).count() + 1;
    pollfd p{wl_display_get_fd(session_.Display()), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  // The clock is a local, so the pointer must be cleared before the function returns.
  clock_ = nullptr;
  Set(std::move(saved));
  // Sends the restoring request out and waits for the compositor to have handled it.
  session_.Roundtrip();
}

}  // namespace verdalo::input::wayland
