#pragma once
// Providers as OpenCode knows them: the sign-in picker's listing, the
// providers of `opencode models`, the credentials of `opencode auth list`,
// and the shell line that opens the sign-in in a terminal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::engine::opencode {

struct OpenCodeProviderOption {
  std::string id;
  std::string label;
  std::optional<std::string> description;
  std::string category = "popular";
  bool recommended = false;
  bool operator==(const OpenCodeProviderOption&) const = default;
};

// ASCII letters lower-cased and digits kept; every other run becomes one "-",
// none at either end ("Z.AI" gives "z-ai").
std::string slugify_provider_label(std::string_view text);
std::optional<OpenCodeProviderOption> parse_provider_option_line(std::string_view line, std::string_view category);
// The picker's screen; with `merge` a repeated id updates the first option.
std::vector<OpenCodeProviderOption> read_picker_listing(std::string_view text, bool merge);
std::vector<OpenCodeProviderOption> fallback_opencode_provider_catalog();
std::string provider_label_from_id(std::string_view id);
std::vector<std::string> parse_opencode_models_provider_ids(std::string_view text);
// Popular first, recommended first, then label by bytes; repeated ids dropped.
void sort_provider_options(std::vector<OpenCodeProviderOption>& options);
// The catalog from the three sources, in the order of precedence.
std::vector<OpenCodeProviderOption> build_provider_catalog(std::vector<OpenCodeProviderOption> listed,
                                                           const std::vector<std::string>& model_provider_ids);

std::vector<std::string> parse_opencode_auth_providers(std::string_view text);
std::string normalize_provider_key(std::string_view text);
std::vector<std::string> tokenize_provider_key(std::string_view text);
bool is_provider_noise_token(std::string_view token);
bool provider_keys_match(std::string_view a, std::string_view b);
std::optional<std::string> derive_provider_from_model(const std::optional<std::string>& model);

std::optional<std::string> build_provider_prefill_query(std::string_view provider_id);
// 'it'"'"'s
std::string shell_quote(std::string_view text);
// "cd '<folder>' && ['<bin>' auth login | { printf ...; cat; } | ...]"
std::string build_provider_connect_command(std::string_view workspace_path, std::string_view bin,
                                           const std::optional<std::string>& provider_id);

}  // namespace tolvex::engine::opencode

TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeProviderOption);
