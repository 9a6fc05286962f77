/*
 * Turns one storage operation of the chat into one HTTP request and hands back the server's answer
 * as text, or an error message. For owui_request, a table gives the method, path and body shape,
 * and a callback collects the answer while the status is good. owui_upload instead checks a local
 * file, sends it from an open descriptor and lets perform collect the answer. Both judge the
 * outcome in the same order: no response head, then a bad status, then a transfer that broke off.
 * No state outlives a call.
 */
#include "vantiro_chat/owui_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"
#include "vantiro_chat/http.h"
#include "vantiro_chat/request.h"

namespace tolvex::vantiro_chat {

namespace {

struct Route {
  const char* method;
  const char* path;    // "{id}" stands for the id as one encoded segment
  int body;            // 0 none, 1 "{}", 2 {"chat": …}, 3 {"chats": …}
  // Used as a format string at run time, so the compiler can't check it: it holds one {} for the
  // status code, and a malformed one would make fmt::format throw.
  const char* failed;  // with the status code
};

// With no default label, a compiler that warns about switches can point out an enumerator without
// a route. perform follows no redirect, so a path has to match the server's spelling, down to the
// last slash of "/api/v1/chats/".
Route route_of(OwuiCall call) {
  switch (call) {
    case OwuiCall::Models: return {"GET", "/api/models", 0, "模型列表请求失败 ({})"};
    case OwuiCall::ChatsList: return {"GET", "/api/v1/chats/", 0, "对话列表请求失败 ({})"};
    case OwuiCall::ChatsPinned: return {"GET", "/api/v1/chats/pinned", 0, "置顶列表请求失败 ({})"};
    case OwuiCall::ChatsArchived: return {"GET", "/api/v1/chats/archived", 0, "归档列表请求失败 ({})"};
    case OwuiCall::ChatGet: return {"GET", "/api/v1/chats/{id}", 0, "对话读取失败 ({})"};
    case OwuiCall::ChatCreate: return {"POST", "/api/v1/chats/new", 2, "新建对话失败 ({})"};
    case OwuiCall::ChatUpdate: return {"POST", "/api/v1/chats/{id}", 2, "对话保存失败 ({})"};
    case OwuiCall::ChatDelete: return {"DELETE", "/api/v1/chats/{id}", 0, "对话删除失败 ({})"};
    case OwuiCall::ChatShare: return {"POST", "/api/v1/chats/{id}/share", 1, "分享失败 ({})"};
    case OwuiCall::ChatPin: return {"POST", "/api/v1/chats/{id}/pin", 1, "置顶失败 ({})"};
    case OwuiCall::ChatArchive: return {"POST", "/api/v1/chats/{id}/archive", 1, "归档失败 ({})"};
    case OwuiCall::ChatClone: return {"POST", "/api/v1/chats/{id}/clone", 1, "克隆失败 ({})"};
    case OwuiCall::ChatsImport: return {"POST", "/api/v1/chats/import", 3, "导入失败 ({})"};
  }
  return {"GET", "/", 0, "请求失败 ({})"};
}

// Encoding keeps the id inside its own segment: "a/b" goes in as "a%2Fb" and can't reach another
// route. A path without "{id}" leaves the id unused.
std::string fill_path(std::string_view path, const std::string& id) {
  std::string out(path);
  if (auto at = out.find("{id}"); at != std::string::npos) out.replace(at, 4, path_segment(id));
  return out;
}

// Sets no total time, so a long answer may go on as long as bytes keep moving. owui_upload doesn't
// use this and bounds the whole transfer instead.
void limit(HttpCall& call) {
  call.connect_timeout = kOwuiConnect.get();
  call.low_speed_time = kOwuiSilence.get();
}

}  // namespace

Result<nlohmann::json> owui_request(OwuiCall which, const OwuiArgs& args) {
  Route route = route_of(which);
  HttpCall call;
  call.method = route.method;
  call.url = trim_base(args.base) + fill_path(route.path, args.id);
  auto auth = bearer(args.token);
  if (!auth) return Err("网络错误：" + std::string(auth.error()));
  call.headers.push_back(*auth);
  if (route.body != 0) {
    call.headers.push_back("content-type: application/json");
    if (route.body == 1)
      call.body = "{}";
    else
      call.body = types::write_json(nlohmann::json{{route.body == 2 ? "chat" : "chats", args.payload}},
                                    types::JsonForm::Answer);
  }
  limit(call);
  bool is_delete = which == OwuiCall::ChatDelete;
  bool failed_status = false;
  std::string body;
  // Such answers are judged by status alone, so the transfer can end at their first bytes. The
  // status is tested again after perform, because an answer without a body gives this callback
  // nothing to refuse.
  call.on_body = [&](long status, std::string_view bytes) {
    // A failed status's body, and a delete's, are not read.
    if (status < 200 || status > 299 || is_delete) {
      failed_status = true;
      return false;
    }
    body.append(bytes);
    return true;
  };
  HttpReply reply = perform(call);
  if (reply.status == 0) return Err("网络错误：" + reply.failure.value_or("no response"));
  if (reply.status < 200 || reply.status > 299) return Err(fmt::format(fmt::runtime(route.failed), reply.status));
  if (is_delete) return nlohmann::json(nullptr);
  // A good status whose body broke off midway must end as an error here, not return the part that
  // arrived.
  if (reply.failure) return Err(*reply.failure);
  (void)failed_status;
  // The body isn't parsed: the caller gets one JSON string with the server's text. It is made
  // valid UTF-8 first, since nlohmann::json by default throws when it writes out invalid bytes.
  return nlohmann::json(unicode::to_valid_utf8(body));
}

Result<std::string> owui_upload(const std::string& token, const std::string& base, const std::string& path) {
  if (auto refused = core::refuse_nul_path(path); !refused) return Err("读取文件失败：" + refused.error());
  // A relative path would be read from beside the program.
  TRY(core::absolute_path_from_text(path, "File path"));
  // Without blocking: a FIFO or a device would hold the upload for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Err(std::string("读取文件失败：") + std::strerror(errno));
  // Closes the descriptor on every later return. UploadPart doesn't own it, and it has to stay
  // open until perform is done reading.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so type and size belong to the very file that is sent
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return Err(std::string("读取文件失败：") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Err(std::string("读取文件失败：") + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return Err("读取文件失败：not a regular file");
  // A file of exactly 512 MiB (536870912 bytes) still passes; one byte more is refused.
  if (st.st_size > kOwuiUploadCap)
    return Err(fmt::format("读取文件失败：file is larger than {} MiB", kOwuiUploadCap >> 20));
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) name = "file";
  auto auth = bearer(token);
  if (!auth) return Err("网络错误：" + std::string(auth.error()));
  HttpCall call{.method = "POST", .url = trim_base(base) + "/api/v1/files/?process_in_background=false",
                .headers = {*auth}};
  call.upload = UploadPart{.fd = fd, .size = st.st_size, .file_name = name, .mime = std::string(mime_from_ext(name))};
  call.connect_timeout = kOwuiConnect.get();
  call.total_timeout = kOwuiUpload.get();
  call.body_cap = 64u << 20;
  HttpReply reply = perform(call);
  if (reply.status == 0) return Err("网络错误：" + reply.failure.value_or("no response"));
  std::string text = unicode::to_valid_utf8(reply.body);
  if (reply.status < 200 || reply.status > 299)
    return Err(fmt::format("文件上传失败 ({})：{}", reply.status, unicode::truncate_scalars(text, 300)));
  if (reply.failure) return Err(*reply.failure);
  return text;
}

}  // namespace tolvex::vantiro_chat
