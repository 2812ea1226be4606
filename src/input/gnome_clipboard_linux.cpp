/*
 * Works the session's clipboard by blocking method calls in one direction and two signals in the
 * other. OnOwnerChanged records who owns the clipboard and with which types; OnTransfer hands each
 * read request to Serve, which answers from offered_. Paste ties them together: Save reads the
 * present content, Offer replaces it, and a loop processes the bus until the clock is due, after
 * which the saved content is offered. Signals are handled only when the bus is processed, so reads
 * of the restored clipboard depend on the owner continuing to do so after Paste returns.
 */
#include "input/gnome_clipboard.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <cstdint>
#include <thread>

#include "input/pipe_io.h"

namespace verdalo::input::gnome {
namespace {

constexpr const char* kRemoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
/// D-Bus reply timeout of one clipboard call, in microseconds.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;
/// The pause before a refused SelectionRead is tried again.
constexpr std::chrono::milliseconds kReadAgainAfter{30};

/// Appends the options dictionary {"mime-types": as} (empty when `types` is).
int AppendMimeTypes(sd_bus_message* m, const std::vector<paste::SavedType>& types) {
  // The array is opened and closed even without types, since the method expects a dictionary
  // argument. A negative r makes the remaining steps fall through, so the first failure is what
  // the caller gets.
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0 && !types.empty()) {
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "mime-types");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "as");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    for (const paste::SavedType& t : types)
      if (r >= 0) r = sd_bus_message_append(m, "s", t.mime.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

std::unique_ptr<Clipboard> Clipboard::Enable(sd_bus* bus, const std::string& session, std::string& why) {
  // The object lives on the heap from the start because both matches below store its address.
  std::unique_ptr<Clipboard> c(new Clipboard(bus, session));
  // The signals first, so no owner change after EnableClipboard is missed.
  sd_bus_match_signal(bus, &c->ownerSlot_, kRemoteDesktopName, session.c_str(), kSessionInterface,
                      "SelectionOwnerChanged", &Clipboard::OnOwnerChanged, c.get());
  sd_bus_match_signal(bus, &c->transferSlot_, kRemoteDesktopName, session.c_str(), kSessionInterface,
                      "SelectionTransfer", &Clipboard::OnTransfer, c.get());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus, kRemoteDesktopName, session.c_str(), kSessionInterface, "EnableClipboard",
                                   &error, nullptr, "a{sv}", 0);
  if (r < 0) {
    // The bus error's text is preferred; without one, the negative return value is reported as an
    // errno.
    why = std::string("EnableClipboard: ") + (error.message ? error.message : "errno " + std::to_string(-r));
    sd_bus_error_free(&error);
    return nullptr;
  }
  return c;
}

Clipboard::~Clipboard() {
  // Dropping the slots removes the matches, so no signal can be delivered to a destroyed
  // Clipboard.
  sd_bus_slot_unref(ownerSlot_);
  sd_bus_slot_unref(transferSlot_);
}

// Builds, fills and sends one method call, and waits up to two seconds for the answer. `args` may
// be empty for a call without arguments. On success a requested `reply` belongs to the caller, who
// must unref it. Signals arriving during the wait are queued, not dispatched, so no handler runs
// inside a call.
bool Clipboard::Call(const char* member, sd_bus_message** reply,
                     const std::function<int(sd_bus_message*)>& args) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_, &call, kRemoteDesktopName, session_.c_str(), kSessionInterface, member) < 0)
    return false;
  int r = args ? args(call) : 0;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (r >= 0) r = sd_bus_call(bus_, call, kCallTimeoutUs, &error, reply);
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  return r >= 0;
}

int Clipboard::OnOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<Clipboard*>(data);
  // Both values start empty and replace the stored ones together, so a key absent from the signal
  // means no types or not the owner, not the previous state.
  std::vector<std::string> types;
  bool ours = false;
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  // Entering returns 0 at the end of the array, which ends the loop without an error.
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    const std::string k = key ? key : "";
    if (r >= 0 && k == "mime-types") {
      // mutter 43 sends the list inside a structure, (as); a bare as is taken too.
      char type = 0;
      const char* contents = nullptr;
      r = sd_bus_message_peek_type(m, &type, &contents);
      const bool wrapped = r >= 0 && contents && std::string_view(contents) == "(as)";
      if (r >= 0) r = sd_bus_message_enter_container(m, 'v', wrapped ? "(as)" : "as");
      if (r >= 0 && wrapped) r = sd_bus_message_enter_container(m, 'r', "as");
      char** list = nullptr;
      if (r >= 0) r = sd_bus_message_read_strv(m, &list);
      // The list and each string in it were allocated for the caller, so both are freed here after
      // copying.
      for (char** p = list; p && *p; ++p) {
        types.emplace_back(*p);
        free(*p);
      }
      free(list);
      if (r >= 0 && wrapped) r = sd_bus_message_exit_container(m);
      if (r >= 0) r = sd_bus_message_exit_container(m);
    } else if (r >= 0 && k == "session-is-owner") {
      int b = 0;
      r = sd_bus_message_read(m, "v", "b", &b);
      ours = b != 0;
    } else if (r >= 0) {
      // An unknown value still has to be consumed, or the dictionary entry could not be closed and
      // the next one read.
      r = sd_bus_message_skip(m, "v");
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  self->ownerTypes_ = std::move(types);
  self->ours_ = ours;
  return 0;
}

int Clipboard::OnTransfer(sd_bus_message* m, void* data, sd_bus_error*) {
  const char* mime = nullptr;
  std::uint32_t serial = 0;
  if (sd_bus_message_read(m, "su", &mime, &serial) >= 0) static_cast<Clipboard*>(data)->Serve(mime, serial);
  return 0;
}

void Clipboard::Serve(const char* mime, unsigned serial) {
  // The clock hears of the start and the end of the read, whether or not the type is found.
  if (clock_) clock_->ReadStarted(paste::Clock::now());
  const paste::SavedType* found = nullptr;
  for (const paste::SavedType& t : offered_)
    if (t.mime == mime) found = &t;
  bool ok = false;
  sd_bus_message* reply = nullptr;
  if (found && Call("SelectionWrite", &reply, [serial](sd_bus_message* m) { return sd_bus_message_append(m, "u", serial); })) {
    // The descriptor belongs to the reply message, so it is not closed here and must not be used
    // after the unref below.
    int fd = -1;
    if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) ok = WriteAll(fd, found->bytes);
  }
  sd_bus_message_unref(reply);  // closes the descriptor: the reader sees the end
  // Sent even when the type is not offered or the write failed, with false as the result, so that
  // the transfer is concluded in every case.
  Call("SelectionWriteDone", nullptr,
       [serial, ok](sd_bus_message* m) { return sd_bus_message_append(m, "ub", serial, ok ? 1 : 0); });
  if (clock_) clock_->ReadFinished(paste::Clock::now());
}

bool Clipboard::Offer(std::vector<paste::SavedType> types) {
  // Stored before the call, so the content is in place when the first transfer signal is
  // processed.
  offered_ = std::move(types);
  // mutter has no request that empties the clipboard (DisableClipboard leaves the selection as
  // it is): an empty one is given back as empty text.
  if (offered_.empty())
    for (const char* mime : paste::kTextTypes) offered_.push_back(paste::SavedType{mime, {}});
  return Call("SetSelection", nullptr, [this](sd_bus_message* m) { return AppendMimeTypes(m, offered_); });
}

std::vector<paste::SavedType> Clipboard::Save() {
  // Owner changes told so far, so the types are the current owner's.
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
  // What the session gives back already is the user's saved clipboard.
  if (ours_) return offered_;
  std::vector<std::string> wanted = paste::TypesToSave(ownerTypes_);
  // With no types known, plain text is tried anyway; if that read fails too, the result is simply
  // empty.
  if (wanted.empty()) wanted.emplace_back(paste::kTextTypes[0]);
  std::vector<paste::SavedType> saved;
  // Bytes taken so far; each further type may use only what remains of kMaxSavedBytes.
  std::size_t total = 0;
  for (const std::string& mime : wanted) {
    sd_bus_message* reply = nullptr;
    const auto read = [&mime, &reply, this] {
      return Call("SelectionRead", &reply, [&mime](sd_bus_message* m) { return sd_bus_message_append(m, "s", mime.c_str()); });
    };
    // mutter takes one read at a time and ends the last one just after its data: one more try.
    if (!read()) {
      std::this_thread::sleep_for(kReadAgainAfter);
      // A second refusal gives up this type alone, and the loop goes on with the next.
      if (!read()) continue;
    }
    int fd = -1;
    std::optional<std::string> bytes;
    if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0)
      bytes = ReadToEnd(fd, paste::kMaxSavedBytes - total, paste::kSaveReadWait);
    // The reply owns the descriptor, so it is released only after the data has been read.
    sd_bus_message_unref(reply);
    if (!bytes) continue;
    total += bytes->size();
    saved.push_back(paste::SavedType{mime, std::move(*bytes)});
  }
  return saved;
}

void Clipboard::Paste(const std::string& text, const std::function<void()>& keys) {
  std::vector<paste::SavedType> saved = Save();
  std::vector<paste::SavedType> ours;
  for (const char* mime : paste::kTextTypes) ours.push_back(paste::SavedType{mime, text});
  if (!Offer(std::move(ours))) {
    // The text did not reach the clipboard, so the keys are not sent: they would paste something
    // else. offered_ already holds the text, and this call puts the saved content back in its
    // place.
    Offer(std::move(saved));
    return;
  }
  keys();
  paste::RestoreClock clock(paste::Clock::now());
  clock_ = &clock;
  for (;;) {
    const auto now = paste::Clock::now();
    // Due is asked again on each pass, because reads served in between are reported to the clock.
    if (now >= clock.Due()) break;
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    // A positive result means that something was processed and more may be queued, so waiting is
    // left until the queue is empty.
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(clock.Due() - now).count();
    // The time may have run out since the check above; a negative value cast to unsigned would
    // become an enormous wait, hence the zero.
    sd_bus_wait(bus_, static_cast<std::uint64_t>(left > 0 ? left : 0));
  }
  // Cleared before the local clock goes out of scope; later reads are served without one.
  clock_ = nullptr;
  Offer(std::move(saved));
}

}  // namespace verdalo::input::gnome
