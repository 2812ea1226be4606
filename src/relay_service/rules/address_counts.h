// Connections each address holds at once, against a cap. Thread-safe; no sockets.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace verdalo::relay_service {

class AddressCounts;

/// One connection counted against its address; the count drops when the slot is destroyed.
class AddressSlot {
 public:
  AddressSlot() = default;
  AddressSlot(AddressCounts& counts, std::string key) : counts_(&counts), key_(std::move(key)) {}
  AddressSlot(AddressSlot&& o) noexcept : counts_(o.counts_), key_(std::move(o.key_)) { o.counts_ = nullptr; }
  AddressSlot& operator=(AddressSlot&& o) noexcept;
  AddressSlot(const AddressSlot&) = delete;
  ~AddressSlot();

  /// The key counted, or empty when the slot holds nothing.
  const std::string& key() const { return key_; }
  bool held() const { return counts_ != nullptr; }

 private:
  AddressCounts* counts_ = nullptr;
  std::string key_;
};

/// Open connections per address key, at most `cap` each (0: no cap, nothing counted).
class AddressCounts {
 public:
  explicit AddressCounts(std::size_t cap) : cap_(cap) {}

  /// Counts one more connection of key; false (nothing counted) when key holds cap already.
  bool acquire(const std::string& key, AddressSlot& slot);

  /// Connections key holds now.
  std::size_t held(const std::string& key) const;
  /// Addresses holding at least one connection.
  std::size_t addresses() const;

 private:
  friend class AddressSlot;
  void release(const std::string& key);

  const std::size_t cap_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::size_t> counts_;
};

}  // namespace verdalo::relay_service
