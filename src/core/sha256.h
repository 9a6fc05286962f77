#pragma once
// SHA-256 fed piece by piece, for data that never sits in memory whole (a
// downloaded model); crypto::sha256 hashes a whole string.
//
//   crypto::Sha256 digest; digest.update(chunk); ...; std::string hex = crypto::to_hex(digest.finish());

#include <memory>
#include <string>
#include <string_view>

namespace tolvex::crypto {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  std::string finish();  // 32 raw bytes; the object is spent afterwards

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tolvex::crypto
