#pragma once
// The mail providers' servers, and the one seam tests replace them through
// (with the trusted CA file, so loopback servers stand in for them).

#include <optional>
#include <string>
#include <vector>

#include "types/email_settings.h"

namespace tolvex::email {

struct ProviderPreset {
  types::EmailSenderProvider provider;
  std::string smtp_host;
  std::string imap_host;
  // Port and security are 465/993 with implicit TLS for every provider;
  // tests point them at loopback servers.
  std::uint16_t smtp_port = 465;
  std::uint16_t imap_port = 993;
};

struct MailTransportSeam {
  std::vector<ProviderPreset> presets;
  // The CA bundle TLS trusts; empty: the system's.
  std::string ca_file;
};

const std::vector<ProviderPreset>& provider_presets();
std::optional<ProviderPreset> provider_preset(types::EmailSenderProvider provider);
std::string trusted_ca_file();

// Replaces the presets and the CA file while it lives (tests).
class ScopedMailTransportSeam {
 public:
  explicit ScopedMailTransportSeam(MailTransportSeam seam);
  ~ScopedMailTransportSeam();
  ScopedMailTransportSeam(const ScopedMailTransportSeam&) = delete;
  ScopedMailTransportSeam& operator=(const ScopedMailTransportSeam&) = delete;

 private:
  std::optional<MailTransportSeam> previous_;
};

}  // namespace tolvex::email
