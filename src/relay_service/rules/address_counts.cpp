// Connections per address against a cap.
#include "relay_service/rules/address_counts.h"

namespace verdalo::relay_service {

// Counts connections per key and ties each count to a movable slot, which gives it back when it is
// destroyed or assigned over. Slots point back at their AddressCounts, so it must outlive them.
AddressSlot& AddressSlot::operator=(AddressSlot&& o) noexcept {
  if (this != &o) {
    if (counts_) counts_->release(key_);
    counts_ = o.counts_;
    key_ = std::move(o.key_);
    o.counts_ = nullptr;
  }
  return *this;
}

AddressSlot::~AddressSlot() {
  if (counts_) counts_->release(key_);
}

bool AddressCounts::acquire(const std::string& key, AddressSlot& slot) {
  if (cap_ == 0) {
    slot = AddressSlot();
    return true;
  }
  {
    std::lock_guard lock(mu_);
    std::size_t& n = counts_[key];
    if (n >= cap_) return false;
    ++n;
  }
  // Assigned after the lock is released: if slot still holds an earlier count, the assignment
  // calls release, which takes the same mutex.
  slot = AddressSlot(*this, key);
  return true;
}

void AddressCounts::release(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = counts_.find(key);
  if (it == counts_.end()) return;
  if (--it->second == 0) counts_.erase(it);
}

std::size_t AddressCounts::held(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

std::size_t AddressCounts::addresses() const {
  std::lock_guard lock(mu_);
  return counts_.size();
}

}  // namespace verdalo::relay_service
