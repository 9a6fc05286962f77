/*
 * Keeps one process-wide table of mail servers, and the CA file that goes with it, behind a single
 * mutex. Lookups read the current table; a scoped object swaps in another one and puts the earlier
 * one back when it ends.
 */
#include "email/presets.h"

#include <mutex>

namespace tolvex::email {

namespace {

MailTransportSeam default_seam() {
  using P = types::EmailSenderProvider;
  return MailTransportSeam{.presets = {
                               {.provider = P::Mail126, .smtp_host = "smtp.126.com", .imap_host = "imap.126.com"},
                               {.provider = P::Mail163, .smtp_host = "smtp.163.com", .imap_host = "imap.163.com"},
                               {.provider = P::Qq, .smtp_host = "smtp.qq.com", .imap_host = "imap.qq.com"},
                           }};
}

std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}

// Callers must hold seam_mutex; the returned reference carries no lock.
MailTransportSeam& current_seam() {
  static MailTransportSeam seam = default_seam();
  return seam;
}

}  // namespace

const std::vector<ProviderPreset>& provider_presets() {
  std::lock_guard lock(seam_mutex());
  // The table lives as long as its seam; tests replace it only between calls.
  return current_seam().presets;
}

// Answers a copy, which stays valid after a later swap; a provider outside the table gives
// nullopt.
std::optional<ProviderPreset> provider_preset(types::EmailSenderProvider provider) {
  std::lock_guard lock(seam_mutex());
  for (const auto& preset : current_seam().presets)
    if (preset.provider == provider) return preset;
  return std::nullopt;
}

std::string trusted_ca_file() {
  std::lock_guard lock(seam_mutex());
  return current_seam().ca_file;
}

ScopedMailTransportSeam::ScopedMailTransportSeam(MailTransportSeam seam) {
  std::lock_guard lock(seam_mutex());
  previous_ = std::move(current_seam());
  current_seam() = std::move(seam);
}

// Nested seams must end in reverse order, or an outer one's table would be put back after it was
// already gone.
ScopedMailTransportSeam::~ScopedMailTransportSeam() {
  std::lock_guard lock(seam_mutex());
  current_seam() = std::move(*previous_);
}

}  // namespace tolvex::email
