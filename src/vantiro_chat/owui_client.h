#pragma once
// The chat's storage on an Open WebUI server: one request per call, the
// server's answer handed back as text.
//
//   auto text = owui_request(OwuiCall::ChatsList, {.token = t, .base = b});

#include <nlohmann/json.hpp>
#include <string>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::vantiro_chat {

inline constexpr core::NamedTimeout kOwuiConnect{"vantiro_chat.owui_connect", std::chrono::seconds(10)};
inline constexpr core::NamedTimeout kOwuiSilence{"vantiro_chat.owui_silence", std::chrono::seconds(120)};
inline constexpr core::NamedTimeout kOwuiUpload{"vantiro_chat.owui_upload", std::chrono::seconds(300)};
// Larger files are refused before any byte is sent.
inline constexpr std::int64_t kOwuiUploadCap = 512ll << 20;

enum class OwuiCall {
  Models,
  ChatsList,
  ChatsPinned,
  ChatsArchived,
  ChatGet,
  ChatCreate,
  ChatUpdate,
  ChatDelete,
  ChatShare,
  ChatPin,
  ChatArchive,
  ChatClone,
  ChatsImport,
};

struct OwuiArgs {
  std::string token;
  std::string base;
  std::string id;
  nlohmann::json payload;  // `chat` or `chats`
};

// The response text; null for a delete.
Result<nlohmann::json> owui_request(OwuiCall call, const OwuiArgs& args);

Result<std::string> owui_upload(const std::string& token, const std::string& base, const std::string& path);

}  // namespace tolvex::vantiro_chat
