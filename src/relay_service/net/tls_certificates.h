// The relay's TLS certificate and key: loaded at start, loaded again on reload. New handshakes
// take the newest good pair; connections already made keep the one they started with.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace verdalo::relay_service {

/// The current TLS context of the relay, replaced whole on each good reload.
class TlsCertificates {
 public:
  TlsCertificates(std::string certFile, std::string keyFile);

  /// Reads both files into a fresh context and makes it current. On failure the current context
  /// stays and the text names the file and the reason ("certificate /x.pem: no such file").
  std::string load();

  /// The context for a new handshake; null before the first good load.
  std::shared_ptr<boost::asio::ssl::context> current() const;

  /// When the current certificate expires, seconds since the epoch; 0 before the first good load.
  std::int64_t expiry() const { return expiry_.load(std::memory_order_relaxed); }

 private:
  const std::string certFile_;
  const std::string keyFile_;
  mutable std::mutex mu_;
  std::shared_ptr<boost::asio::ssl::context> current_;
  std::atomic<std::int64_t> expiry_{0};
};

}  // namespace verdalo::relay_service
