/*
 * Binds the commands that list, read, change, search, preview, export and monitor workspace files.
 * Each command takes a parameter record whose schema ties JSON keys to struct fields, and
 * register_workspace_files attaches a handler to its name. Handlers other than the two for
 * monitors look at the remote link first: in remote mode they forward the request as JSON or
 * refuse it. Otherwise they look the workspace up at call time, check paths outside it against
 * permitted folders, and pass the work to an inner function, often on the blocking pool. Errors
 * travel as Result values, so the first failure ends a handler.
 */
#include "workspace_files/commands.h"

#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "git_utils/repository.h"
#include "types/json_io.h"
#include "workspace_files/external_changes.h"
#include "workspace_files/external_absolute.h"
#include "workspace_files/external_spec.h"
#include "workspace_files/files.h"
#include "workspace_files/previews.h"
#include "workspace_files/remote_preview.h"
#include "workspace_files/rewind_export.h"
#include "app_paths/app_paths.h"
#include "workspace_files/search.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

struct ListWorkspaceFilesParams {
  std::string workspace_id;
  // Absent counts as false: the handler applies value_or(false), and in remote mode it sends the
  // resulting boolean, so the other side receives an explicit forceRefresh.
  std::optional<bool> force_refresh;
};

struct ListDirectoryChildrenParams {
  std::string workspace_id;
  std::string path;
  std::optional<bool> force_refresh;
};

// Shared by many commands, so a new required field here would change the request format of all of
// them. The meaning of path depends on the command: the file commands pass it along with the
// workspace root, while the external absolute commands and the local image command check it on its
// own.
struct WorkspacePathParams {
  std::string workspace_id;
  std::string path;
};

// Serves both write_workspace_file and write_external_absolute_file; only the handler decides
// whether path is taken with the workspace root or checked against the external folders.
struct WriteFileParams {
  std::string workspace_id;
  std::string path;
  std::string content;
};

struct RenameItemParams {
  std::string workspace_id;
  std::string path;
  std::string new_name;
};

struct PasteItemParams {
  std::string workspace_id;
  std::string source_path;
  std::string target_directory;
};

struct PasteExternalParams {
  std::string workspace_id;
  std::vector<std::string> source_paths;
  std::string target_directory;
};

struct SearchTextParams {
  std::string workspace_id;
  std::string query;
  // The false defaults apply only to a value built in code. The schema marks all three flags as
  // Required, so a request has to spell them out.
  bool case_sensitive = false;
  bool whole_word = false;
  bool is_regex = false;
  // An absent pattern stays nullopt for a local search and is sent as JSON null in remote mode.
  std::optional<std::string> include_pattern;
  std::optional<std::string> exclude_pattern;
};

// The caller names the workspace twice, by id and by path. The handler looks up the folder stored
// under the id and checks the given path against it before a monitor is configured.
struct ConfigureMonitorParams {
  std::string workspace_id;
  std::string workspace_path;
  std::string active_file_path;
  bool watcher_enabled = false;
};

struct WorkspaceIdParams {
  std::string workspace_id;
};

struct PreviewHandleParams {
  std::string workspace_id;
  // Selects the branch of resolve_file_preview_handle: "workspace", "external-spec" or
  // "external-absolute". In local mode any other text ends in an error; in remote mode the text is
  // forwarded without being looked at here.
  std::string domain;
  std::string path;
  // Needed by the "external-spec" domain alone; the other two local branches do not read it.
  std::optional<std::string> spec_root;
};

struct ExportRewindParams {
  std::string workspace_id;
  std::string engine;
  std::string session_id;
  std::string target_message_id;
  std::string conversation_label;
  std::vector<RewindExportFileEntry> files;
};

struct SpecTreeParams {
  std::string workspace_id;
  // Comes from the caller and is therefore compared with the workspace's own and stored spec
  // folders before local use, see spec_root_check.
  std::string spec_root;
};

struct SpecReadParams {
  std::string workspace_id;
  std::string spec_root;
  std::string path;
};

struct SpecWriteParams {
  std::string workspace_id;
  std::string spec_root;
  std::string path;
  std::string content;
};

}  // namespace tolvex::workspace_files

// These declarations have to stand outside the tolvex::workspace_files namespace and ahead of both
// the schema() definitions and the bind calls below, because a specialization must be declared
// before its first use. A new parameter struct needs three things: the struct, a line here and a
// schema() definition.
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::SpecTreeParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::SpecReadParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::SpecWriteParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ExportRewindParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::PreviewHandleParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ConfigureMonitorParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspaceIdParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::SearchTextParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WorkspacePathParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::WriteFileParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::RenameItemParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::PasteItemParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::PasteExternalParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ListWorkspaceFilesParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ListDirectoryChildrenParams);

// Defined at global scope, so the return type and the class name are written in full. Inside the
// body, names such as make_record_schema, field and Presence resolve without a prefix, because
// lookup in a member function also covers the namespace of its class, tolvex::types.
const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::workspace_files::ListWorkspaceFilesParams>::schema() {
  using P = tolvex::workspace_files::ListWorkspaceFilesParams;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. C++ guarantees that a local static is initialized once even when several threads arrive
  // together. The other schema() functions follow the same pattern.
  static const RecordSchema schema = make_record_schema<P>(
      "ListWorkspaceFilesParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::force_refresh>("forceRefresh")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::workspace_files::ListDirectoryChildrenParams>::schema() {
  using P = tolvex::workspace_files::ListDirectoryChildrenParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ListDirectoryChildrenParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::path>("path", Presence::Required),
       field<&P::force_refresh>("forceRefresh")});
  return schema;
}

namespace tolvex::types {

using namespace tolvex::workspace_files;

// No template<> prefix appears on these definitions because each one defines a member of a
// specialization that has already been declared. The JSON keys are camelCase and the struct fields
// snake_case, so "specRoot" fills spec_root; the remote calls below spell the same keys by hand,
// and a renamed key has to change in both places.
const RecordSchema& RecordTraits<SpecTreeParams>::schema() {
  using P = SpecTreeParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SpecTreeParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                         field<&P::spec_root>("specRoot", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<SpecReadParams>::schema() {
  using P = SpecReadParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SpecReadParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                         field<&P::spec_root>("specRoot", Presence::Required), field<&P::path>("path", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<SpecWriteParams>::schema() {
  using P = SpecWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SpecWriteParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::spec_root>("specRoot", Presence::Required),
       field<&P::path>("path", Presence::Required), field<&P::content>("content", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ExportRewindParams>::schema() {
  using P = ExportRewindParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ExportRewindParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::engine>("engine", Presence::Required),
       field<&P::session_id>("sessionId", Presence::Required),
       field<&P::target_message_id>("targetMessageId", Presence::Required),
       field<&P::conversation_label>("conversationLabel", Presence::Required),
       field<&P::files>("files", Presence::Required)});
  return schema;
}

// specRoot carries no Required mark because it matters for one domain only. The handler makes up
// for this by answering "specRoot is required." when an "external-spec" request lacks it.
const RecordSchema& RecordTraits<PreviewHandleParams>::schema() {
  using P = PreviewHandleParams;
  static const RecordSchema schema = make_record_schema<P>(
      "PreviewHandleParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::domain>("domain", Presence::Required),
       field<&P::path>("path", Presence::Required), field<&P::spec_root>("specRoot")});
  return schema;
}

const RecordSchema& RecordTraits<ConfigureMonitorParams>::schema() {
  using P = ConfigureMonitorParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ConfigureMonitorParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required),
       field<&P::workspace_path>("workspacePath", Presence::Required),
       field<&P::active_file_path>("activeFilePath", Presence::Required),
       field<&P::watcher_enabled>("watcherEnabled", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WorkspaceIdParams>::schema() {
  using P = WorkspaceIdParams;
  static const RecordSchema schema =
      make_record_schema<P>("WorkspaceIdParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

// Only the two patterns may be left out. A request holding just workspaceId and query does not
// satisfy this schema, since caseSensitive, wholeWord and isRegex are Required.
const RecordSchema& RecordTraits<SearchTextParams>::schema() {
  using P = SearchTextParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SearchTextParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::query>("query", Presence::Required),
       field<&P::case_sensitive>("caseSensitive", Presence::Required),
       field<&P::whole_word>("wholeWord", Presence::Required), field<&P::is_regex>("isRegex", Presence::Required),
       field<&P::include_pattern>("includePattern"), field<&P::exclude_pattern>("excludePattern")});
  return schema;
}

const RecordSchema& RecordTraits<WorkspacePathParams>::schema() {
  using P = WorkspacePathParams;
  static const RecordSchema schema = make_record_schema<P>(
      "WorkspacePathParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::path>("path", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WriteFileParams>::schema() {
  using P = WriteFileParams;
  static const RecordSchema schema = make_record_schema<P>(
      "WriteFileParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                          field<&P::path>("path", Presence::Required), field<&P::content>("content", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<RenameItemParams>::schema() {
  using P = RenameItemParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RenameItemParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                           field<&P::path>("path", Presence::Required), field<&P::new_name>("newName", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<PasteItemParams>::schema() {
  using P = PasteItemParams;
  static const RecordSchema schema = make_record_schema<P>(
      "PasteItemParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                          field<&P::source_path>("sourcePath", Presence::Required),
                          field<&P::target_directory>("targetDirectory", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<PasteExternalParams>::schema() {
  using P = PasteExternalParams;
  static const RecordSchema schema = make_record_schema<P>(
      "PasteExternalParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                              field<&P::source_paths>("sourcePaths", Presence::Required),
                              field<&P::target_directory>("targetDirectory", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::workspace_files {

namespace {

using command_registry::loaded;

// Runs fn on the blocking pool and waits; a task that throws answers the
// join text followed by its reason.
template <class F>
auto on_blocking_pool(std::string_view join_text, F&& fn) -> std::invoke_result_t<F> {
  // Two layers of failure meet here. The outer result tells whether the pool could finish the
  // task; the value inside it is fn's own Result or Status, which may itself hold an error. Such
  // an inner error is returned unchanged, and only an outer failure gets the join text in front.
  // As the return type is that of fn, fn must return something an Err converts to.
  auto result = core::blocking_pool().run(std::forward<F>(fn));
  if (result) return std::move(*result);
  return Err(std::string(join_text) + std::string(result.error().message));
}

// Forwards a listing command and parses the reply as a WorkspaceFilesResponse. A failed call and a
// reply that does not fit the record both come back as the error of the handler that called this.
Result<WorkspaceFilesResponse> remote_listing(const command_registry::RemoteLink& remote, std::string_view method,
                                              const nlohmann::json& params) {
  auto reply = TRY(remote.call(method, params));
  return types::record_from_json_value<WorkspaceFilesResponse>(reply);
}

// The file work of a command on the blocking pool; a task that ends
// abnormally answers "<operation> file I/O task failed: <reason>".
template <class F>
auto run_blocking_file_io(std::string_view operation, F&& fn) -> std::invoke_result_t<F> {
  // The joined text is a temporary string passed as a string_view. It lives until the end of this
  // full expression, which is long enough because on_blocking_pool waits for the task before it
  // returns.
  return on_blocking_pool(std::string(operation) + " file I/O task failed: ", std::forward<F>(fn));
}

// Returns a bare Error, which callers wrap in std::unexpected so that one helper suits both Result
// and Status handlers. For "rename_workspace_item" the text is "rename_workspace_item is not
// supported in remote mode yet."
Error remote_refusal(std::string_view command) {
  return Error(std::string(command) + " is not supported in remote mode yet.");
}

// The workspace's folder as stored; "workspace not found".
Result<std::filesystem::path> workspace_root(const std::shared_ptr<const workspaces::SharedWorkspaceMap>& map,
                                             const std::string& id) {
  // Either step can fail, and its error is passed on with its own text. The map is consulted on
  // each call and not at registration, so a handler works with the workspaces known at the time of
  // the request.
  return std::filesystem::path(TRY(workspaces::resolve_workspace_root(*TRY(loaded(map)), id)));
}

// Binds the commands that work by workspace id and path. Handlers capture ws and remote by value,
// so they hold their own share of the workspace map after this function has returned. The first
// bind that fails ends the registration, and nothing here undoes the bindings made before it.
Status register_file_commands(command_registry::Binder& binder,
                              const std::shared_ptr<const workspaces::SharedWorkspaceMap>& ws,
                              const command_registry::RemoteLink& remote) {
  // One handler body serves two commands that differ in name and read limit. Both pairs must have
  // the same type for the braced list to be iterable, so kReadLimit and kPreviewReadLimit have to
  // share one type.
  for (auto [name, limit] : {std::pair{"read_workspace_file", kReadLimit},
                             std::pair{"read_workspace_file_preview", kPreviewReadLimit}}) {
    std::string command = name;
    // The double parentheses are needed: the preprocessor does not treat angle brackets as
    // grouping, so the comma between the two template arguments would otherwise split the macro
    // argument.
    TRY((binder.bind<WorkspacePathParams, WorkspaceFileResponse>(
        command, [ws, remote, command, limit](const WorkspacePathParams& p) -> Result<WorkspaceFileResponse> {
          if (remote.on()) {
            // The captured command name is sent, so a preview read stays a preview read on the
            // other side and the limit is chosen there; the limit captured here plays no part in
            // this branch.
            auto reply = TRY(remote.call(command, nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}}));
            return types::record_from_json_value<WorkspaceFileResponse>(reply);
          }
          auto root = TRY(workspace_root(ws, p.workspace_id));
          // The operation text is fixed, so a pool failure reads "read_workspace_file file I/O
          // task failed: <reason>" for both commands of the loop.
          return run_blocking_file_io("read_workspace_file", [root, path = p.path, limit] {
            return read_workspace_file_with_limit_inner(root, path, limit);
          });
        })));
  }
  TRY((binder.bind_ok<WriteFileParams>("write_workspace_file", [ws, remote](const WriteFileParams& p) -> Status {
    if (remote.on()) {
      // The reply is dropped, since the command answers only success or failure; TRY still passes
      // on an error from the call.
      TRY(remote.call("write_workspace_file", nlohmann::json{{"workspaceId", p.workspace_id},
                                                             {"path", p.path},
                                                             {"content", p.content}}));
      return {};
    }
    auto root = TRY(workspace_root(ws, p.workspace_id));
    // The workspace is looked up before the task is queued, so an unknown id is answered without
    // using the pool. The task owns copies of root and p and refers to nothing in the handler's
    // frame.
    return run_blocking_file_io("write_workspace_file", [root, p]() -> Status {
      return write_workspace_file_inner(root, p.path, p.content);
    });
  })));
  TRY((binder.bind_ok<WorkspacePathParams>(
      "create_workspace_directory", [ws, remote](const WorkspacePathParams& p) -> Status {
        if (remote.on()) return std::unexpected(remote_refusal("create_workspace_directory"));
        auto root = TRY(workspace_root(ws, p.workspace_id));
        return run_blocking_file_io("create_workspace_directory", [root, path = p.path]() -> Status {
          return create_workspace_directory_inner(root, path);
        });
      })));
  TRY((binder.bind<RenameItemParams, WorkspaceFileOperationResult>(
      "rename_workspace_item", [ws, remote](const RenameItemParams& p) -> Result<WorkspaceFileOperationResult> {
        if (remote.on()) return std::unexpected(remote_refusal("rename_workspace_item"));
        auto root = TRY(workspace_root(ws, p.workspace_id));
        return run_blocking_file_io("rename_workspace_item", [root, p] {
          return rename_workspace_item_inner(root, p.path, p.new_name);
        });
      })));
  TRY((binder.bind_ok<WorkspacePathParams>(
      "trash_workspace_item", [ws, remote](const WorkspacePathParams& p) -> Status {
        // Unlike create, rename, duplicate and paste, this command is forwarded in remote mode, so
        // its name and keys are part of what both programs have to agree on.
        if (remote.on()) {
          TRY(remote.call("trash_workspace_item", nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}}));
          return {};
        }
        auto root = TRY(workspace_root(ws, p.workspace_id));
        return run_blocking_file_io("trash_workspace_item", [root, path = p.path]() -> Status {
          return trash_workspace_item_inner(root, path);
        });
      })));
  TRY((binder.bind<WorkspacePathParams, std::string>(
      "copy_workspace_item", [ws, remote](const WorkspacePathParams& p) -> Result<std::string> {
        if (remote.on()) {
          auto reply = TRY(remote.call("copy_workspace_item",
                                       nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}}));
          return types::record_from_json_value<std::string>(reply);
        }
        auto root = TRY(workspace_root(ws, p.workspace_id));
        // Does the same work as duplicate_workspace_item, but answers with only the path of the
        // new item, as a plain string. The remote branch accordingly parses its reply as a string
        // and not as an operation result.
        auto copied = TRY(run_blocking_file_io("copy_workspace_item", [root, path = p.path] {
          return duplicate_workspace_item_inner(root, path);
        }));
        return copied.path;
      })));
  TRY((binder.bind<WorkspacePathParams, WorkspaceFileOperationResult>(
      "duplicate_workspace_item", [ws, remote](const WorkspacePathParams& p) -> Result<WorkspaceFileOperationResult> {
        if (remote.on()) return std::unexpected(remote_refusal("duplicate_workspace_item"));
        auto root = TRY(workspace_root(ws, p.workspace_id));
        return run_blocking_file_io("duplicate_workspace_item", [root, path = p.path] {
          return duplicate_workspace_item_inner(root, path);
        });
      })));
  TRY((binder.bind<PasteItemParams, WorkspaceFileOperationResult>(
      "paste_workspace_item", [ws, remote](const PasteItemParams& p) -> Result<WorkspaceFileOperationResult> {
        if (remote.on()) return std::unexpected(remote_refusal("paste_workspace_item"));
        auto root = TRY(workspace_root(ws, p.workspace_id));
        return run_blocking_file_io("paste_workspace_item", [root, p] {
          return paste_workspace_item_inner(root, p.source_path, p.target_directory);
        });
      })));
  TRY((binder.bind_ok<PasteExternalParams>(
      "paste_external_workspace_items", [ws, remote](const PasteExternalParams& p) -> Status {
        if (remote.on()) return std::unexpected(remote_refusal("paste_external_workspace_items"));
        // The lookup is there for its error alone: an unknown workspace is reported as such, while
        // a known one gets the fixed refusal text. The command never succeeds in either mode, and
        // source_paths is not read.
        TRY(workspace_root(ws, p.workspace_id));
        return Err(std::string(kExternalImportRefusal));
      })));
  TRY((binder.bind<SearchTextParams, WorkspaceTextSearchResponse>(
      "search_workspace_text", [ws, remote](const SearchTextParams& p) -> Result<WorkspaceTextSearchResponse> {
        if (remote.on()) {
          // Writes an absent pattern as JSON null, so both keys are present in each forwarded
          // request.
          auto optional_text = [](const std::optional<std::string>& v) {
            return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
          };
          auto reply = TRY(remote.call("search_workspace_text",
                                       nlohmann::json{{"workspaceId", p.workspace_id},
                                                      {"query", p.query},
                                                      {"caseSensitive", p.case_sensitive},
                                                      {"wholeWord", p.whole_word},
                                                      {"isRegex", p.is_regex},
                                                      {"includePattern", optional_text(p.include_pattern)},
                                                      {"excludePattern", optional_text(p.exclude_pattern)}}));
          return types::record_from_json_value<WorkspaceTextSearchResponse>(reply);
        }
        auto root = TRY(workspace_root(ws, p.workspace_id));
        WorkspaceTextSearchOptions options{.case_sensitive = p.case_sensitive,
                                           .whole_word = p.whole_word,
                                           .is_regex = p.is_regex,
                                           .include_pattern = p.include_pattern,
                                           .exclude_pattern = p.exclude_pattern};
        return on_blocking_pool("search_workspace_text task failed: ", [root, query = p.query, options] {
          // The deadline is created inside the task, so the search budget starts when the task
          // begins to run and time spent waiting for a pool thread does not use it up. The budget
          // is read anew for each search.
          return search_workspace_text_inner(root, query, options, core::Deadline::after(kSearchBudget.get()));
        });
      })));
  return {};
}

// A spec root is the workspace's own spec folder or the one stored for it;
// any other folder is refused before anything is read or written.
// "Workspace not found: <id>".
using SpecRootCheck = std::function<Status(const std::string& id, const std::string& spec_root)>;

// Builds a check that can be copied into several handlers. It owns a share of the workspace map
// and a copy of the stored_spec_root callback, so it does not depend on the lifetime of deps.
SpecRootCheck spec_root_check(const std::shared_ptr<const workspaces::SharedWorkspaceMap>& ws,
                              const WorkspaceFilesDeps& deps) {
  return [ws, stored = deps.stored_spec_root](const std::string& id, const std::string& spec_root) -> Status {
    auto root = workspace_root(ws, id);
    // Replaces whatever error workspace_root gave, including one from loading the map, with a text
    // that names the id.
    if (!root) return Err("Workspace not found: " + id);
    // The stored folder is asked for on each call, so a changed setting takes effect with the next
    // request. Without a callback the check gets nullopt and has no stored folder to compare with.
    return check_spec_root_for_workspace(spec_root, *root, stored ? stored(id) : std::nullopt);
  };
}

Status register_spec_commands(command_registry::Binder& binder,
                              const std::shared_ptr<const workspaces::SharedWorkspaceMap>& ws,
                              const command_registry::RemoteLink& remote, const WorkspaceFilesDeps& deps) {
  // Each of the three handlers below takes its own copy of this check and runs it after the remote
  // test and before any file work. A new spec command has to keep that order, because the inner
  // functions receive spec_root exactly as the caller sent it.
  auto registered = spec_root_check(ws, deps);
  TRY((binder.bind<SpecTreeParams, WorkspaceFilesResponse>(
      "list_external_spec_tree", [registered, remote](const SpecTreeParams& p) -> Result<WorkspaceFilesResponse> {
        if (remote.on())
          return remote_listing(remote, "list_external_spec_tree",
                                nlohmann::json{{"workspaceId", p.workspace_id}, {"specRoot", p.spec_root}});
        TRY(registered(p.workspace_id, p.spec_root));
        // Runs directly in the handler and not on the blocking pool, in contrast to the read and
        // write commands below; kSpecTreeMaxFiles is passed as the bound of the listing.
        return list_external_spec_tree_inner(p.spec_root, kSpecTreeMaxFiles);
      })));
  TRY((binder.bind<SpecReadParams, ExternalSpecFileResponse>(
      "read_external_spec_file", [registered, remote](const SpecReadParams& p) -> Result<ExternalSpecFileResponse> {
        const auto& path = p.path;
        if (remote.on()) {
          auto reply = TRY(remote.call("read_external_spec_file", nlohmann::json{{"workspaceId", p.workspace_id},
                                                                                  {"specRoot", p.spec_root},
                                                                                  {"path", path}}));
          return types::record_from_json_value<ExternalSpecFileResponse>(reply);
        }
        TRY(registered(p.workspace_id, p.spec_root));
        // path is a reference into p, and capturing it by value copies the string, so the task has
        // its own.
        return run_blocking_file_io("read_external_spec_file", [root = p.spec_root, path] {
          return read_external_spec_file_inner(root, path);
        });
      })));
  TRY((binder.bind_ok<SpecWriteParams>(
      "write_external_spec_file", [registered, remote](const SpecWriteParams& p) -> Status {
        const auto& path = p.path;
        const auto& content = p.content;
        if (remote.on()) {
          TRY(remote.call("write_external_spec_file", nlohmann::json{{"workspaceId", p.workspace_id},
                                                                      {"specRoot", p.spec_root},
                                                                      {"path", path},
                                                                      {"content", content}}));
          return {};
        }
        // A refused spec root ends the command here, before the write task exists.
        TRY(registered(p.workspace_id, p.spec_root));
        return run_blocking_file_io("write_external_spec_file", [root = p.spec_root, path, content]() -> Status {
          return write_external_spec_file_inner(root, path, content);
        });
      })));
  return {};
}

// The folders a workspace allows outside itself; "Workspace not found: <id>".
Result<std::vector<std::filesystem::path>> allowed_roots(const std::shared_ptr<const workspaces::SharedWorkspaceMap>& ws,
                                                         const WorkspaceFilesDeps& deps, const std::string& id,
                                                         bool for_reading) {
  AllowedRootsInput input{.data_dir = deps.data_dir, .workspace_id = id, .entry = {}, .parent = std::nullopt,
                          .custom_skill_directories = {}};
  // An unset callback leaves the list empty. A set one is called for each request, so the
  // directories are not cached between commands.
  if (deps.custom_skill_directories) input.custom_skill_directories = deps.custom_skill_directories();
  // An error from loading the map passes through TRY unchanged; only a lookup that finds nothing
  // becomes "Workspace not found: <id>".
  auto found = workspaces::resolve_workspace_and_parent(*TRY(loaded(ws)), id);
  if (!found) return Err("Workspace not found: " + id);
  input.entry = std::move(found->entry);
  input.parent = std::move(found->parent);
  // The read roots apply only when both conditions hold. With project_map_reads on, a read gets
  // allowed_external_absolute_read_roots while a write gets allowed_external_skill_roots; with it
  // off, both get the skill roots.
  return for_reading && deps.project_map_reads ? allowed_external_absolute_read_roots(input)
                                                : allowed_external_skill_roots(input);
}

// Binds the commands whose path is not taken from the workspace root. The workspace id still
// matters, because it determines the folders that allowed_roots returns, and the inner functions
// receive those folders together with the unchanged path.
Status register_absolute_commands(command_registry::Binder& binder,
                                  const std::shared_ptr<const workspaces::SharedWorkspaceMap>& ws,
                                  const command_registry::RemoteLink& remote, const WorkspaceFilesDeps& deps) {
  TRY((binder.bind<WorkspacePathParams, WorkspaceFileResponse>(
      "read_external_absolute_file", [ws, remote, deps](const WorkspacePathParams& p) -> Result<WorkspaceFileResponse> {
        if (remote.on()) {
          auto reply = TRY(remote.call("read_external_absolute_file",
                                       nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}}));
          return types::record_from_json_value<WorkspaceFileResponse>(reply);
        }
        // Passing true asks for the read set, which can differ from the one used for writing. The
        // folders are worked out before the task starts and copied into it.
        auto folders = TRY(allowed_roots(ws, deps, p.workspace_id, true));
        return run_blocking_file_io("read_external_absolute_file", [path = p.path, folders] {
          return read_external_absolute_file_inner(path, folders);
        });
      })));
  TRY((binder.bind_ok<WriteFileParams>(
      "write_external_absolute_file", [ws, remote, deps](const WriteFileParams& p) -> Status {
        if (remote.on()) {
          TRY(remote.call("write_external_absolute_file",
                          nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}, {"content", p.content}}));
          return {};
        }
        // Passing false keeps writes to the skill roots whatever project_map_reads says.
        auto folders = TRY(allowed_roots(ws, deps, p.workspace_id, false));
        return run_blocking_file_io("write_external_absolute_file", [p, folders]() -> Status {
          return write_external_absolute_file_inner(p.path, folders, p.content);
        });
      })));
  TRY((binder.bind<WorkspacePathParams, WorkspaceFilesResponse>(
      "list_external_absolute_directory_children",
      [ws, remote, deps](const WorkspacePathParams& p) -> Result<WorkspaceFilesResponse> {
        if (remote.on())
          return remote_listing(remote, "list_external_absolute_directory_children",
                                nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}});
        // A listing also passes false, so it uses the same folders as a write and not those of a
        // read. A file in a folder found only in the read set can thus be read by path, but its
        // directory is not listed here.
        auto folders = TRY(allowed_roots(ws, deps, p.workspace_id, false));
        return list_external_absolute_directory_children_inner(p.path, folders, kChildrenListingLimit);
      })));
  return {};
}

}  // namespace

// The names the daemon's table lists are served by both programs; the rest
// are the desktop's own (editing, previews, the change monitors).
Status register_workspace_files(command_registry::Binder& binder, WorkspaceFilesDeps deps) {
  // Both members are moved out first, so deps holds moved-from values from here on. Handlers and
  // helpers that also receive deps must use these two locals for the map and the link, and deps
  // only for the remaining settings.
  auto workspaces = std::move(deps.workspaces);
  auto remote = std::move(deps.remote);

  TRY((binder.bind<ListWorkspaceFilesParams, WorkspaceFilesResponse>(
      "list_workspace_files",
      [workspaces, remote](const ListWorkspaceFilesParams& p) -> Result<WorkspaceFilesResponse> {
        bool force = p.force_refresh.value_or(false);
        if (remote.on())
          return remote_listing(remote, "list_workspace_files",
                                nlohmann::json{{"workspaceId", p.workspace_id}, {"forceRefresh", force}});
        auto root = TRY(workspaces::resolve_workspace_root(*TRY(loaded(workspaces)), p.workspace_id));
        return on_blocking_pool("failed to join workspace file scan task: ",
                                [root, force]() -> Result<WorkspaceFilesResponse> {
                                  // The scan runs on the pool with kInitialListingLimit as its
                                  // bound, while the listing of a single directory below uses
                                  // kChildrenListingLimit.
                                  return list_workspace_files_inner_with_refresh(root, kInitialListingLimit, force);
                                });
      })));

  TRY((binder.bind<ListDirectoryChildrenParams, WorkspaceFilesResponse>(
      "list_workspace_directory_children",
      [workspaces, remote](const ListDirectoryChildrenParams& p) -> Result<WorkspaceFilesResponse> {
        bool force = p.force_refresh.value_or(false);
        if (remote.on())
          return remote_listing(
              remote, "list_workspace_directory_children",
              nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}, {"forceRefresh", force}});
        auto root = TRY(workspaces::resolve_workspace_root(*TRY(loaded(workspaces)), p.workspace_id));
        return on_blocking_pool("failed to join workspace directory scan task: ",
                                [root, path = p.path, force]() -> Result<WorkspaceFilesResponse> {
                                  return list_workspace_directory_children_inner_with_refresh(
                                      root, path, kChildrenListingLimit, force);
                                });
      })));
  TRY(register_file_commands(binder, workspaces, remote));

  // Turns a domain and a path into a handle for previewing the file. Remotely this takes two calls
  // and a download; locally each domain applies its own lookup and folder check before a handle is
  // built.
  TRY((binder.bind<PreviewHandleParams, WorkspacePreviewHandleResponse>(
      "resolve_file_preview_handle",
      [workspaces, remote, deps](const PreviewHandleParams& p) -> Result<WorkspacePreviewHandleResponse> {
        if (remote.on()) {
          auto reply = TRY(remote.call(
              "resolve_file_preview_handle",
              nlohmann::json{{"workspaceId", p.workspace_id},
                             {"domain", p.domain},
                             {"path", p.path},
                             {"specRoot", p.spec_root ? nlohmann::json(*p.spec_root) : nlohmann::json(nullptr)}}));
          auto handle = TRY(types::record_from_json_value<WorkspacePreviewHandleResponse>(reply));
          // The handle names a file of the daemon's machine: its bytes come
          // from the daemon's web service into a copy this program reads.
          auto status = TRY(remote.call("get_web_server_status", nlohmann::json::object()));
          // The source is derived from the web server status of the daemon and the host given by
          // the callback, which is asked on each request so that a changed backend is picked up.
          auto source = TRY(remote_preview_source(status, deps.remote_backend_host ? deps.remote_backend_host() : ""));
          // Unlike the request above, which sends specRoot as null when absent, these arguments
          // leave the key out altogether.
          nlohmann::json args{{"workspaceId", p.workspace_id}, {"domain", p.domain}, {"path", p.path}};
          if (p.spec_root) args["specRoot"] = *p.spec_root;
          auto local = TRY(run_blocking_file_io("resolve_file_preview_handle", [source, args, data_dir = deps.data_dir, handle] {
            return fetch_remote_preview(source, args, data_dir, handle);
          }));
          // Must come after the download: the path from the daemon belongs to another machine, so
          // it is replaced with that of the local copy. The other fields keep the values the
          // daemon sent.
          handle.absolute_path = local.string();
          return handle;
        }
        if (p.domain == "workspace") {
          auto root = TRY(workspace_root(workspaces, p.workspace_id));
          return run_blocking_file_io("read_workspace_file", [root, path = p.path] {
            return resolve_workspace_preview_handle_inner(root, path);
          });
        }
        if (p.domain == "external-spec") {
          // The order settles which error wins: with an unknown workspace and no specRoot, the
          // answer is "Workspace not found: <id>". The check two lines down needs a spec root to
          // look at, so the missing value has to be ruled out before it.
          if (!workspace_root(workspaces, p.workspace_id)) return Err("Workspace not found: " + p.workspace_id);
          if (!p.spec_root) return Err("specRoot is required.");
          TRY(spec_root_check(workspaces, deps)(p.workspace_id, *p.spec_root));
          return run_blocking_file_io("resolve_external_spec_preview_handle", [spec_root = *p.spec_root, path = p.path] {
            return resolve_external_spec_preview_handle_inner(spec_root, path);
          });
        }
        if (p.domain == "external-absolute") {
          auto folders = TRY(allowed_roots(workspaces, deps, p.workspace_id, true));
          return run_blocking_file_io(
              "resolve_external_absolute_preview_handle",
              [folders, path = p.path]() -> Result<WorkspacePreviewHandleResponse> {
                // The handle is built from the path this check returns and not from the raw
                // request path, so what was checked is also what the preview names.
                auto checked = TRY(resolve_allowed_external_absolute_path(path, folders, "file", "Invalid file path"));
                return build_preview_handle_response(checked);
              });
        }
        return Err("Unsupported preview handle domain.");
      })));
  TRY((binder.bind<WorkspacePathParams, std::string>(
      "read_local_image_data_url",
      [workspaces, remote, data_dir = deps.data_dir](const WorkspacePathParams& p) -> Result<std::string> {
        if (remote.on()) return Err("read_local_image_data_url is not supported in remote mode.");
        // The path is checked before the workspace is looked up, so a path this check rejects is
        // reported first, even when the id is unknown too.
        auto canonical = TRY(check_local_image_path(p.path));
        auto found = workspaces::resolve_workspace_and_parent(*TRY(loaded(workspaces)), p.workspace_id);
        if (!found) return Err("Workspace not found: " + p.workspace_id);
        // Up to three folders are offered as image roots: the workspace, its parent if there is
        // one, and the data directory. For a workspace without a parent, parent_workspace stays
        // nullopt.
        ImagePreviewRoots roots{.workspace = found->entry.path, .parent_workspace = std::nullopt, .data_dir = data_dir};
        if (found->parent) roots.parent_workspace = found->parent->path;
        return inline_image_data_url(canonical, TRY(allowed_image_preview_roots(roots)));
      })));

  TRY((binder.bind<ExportRewindParams, RewindExportResult>(
      "export_rewind_files", [workspaces, remote](const ExportRewindParams& p) -> Result<RewindExportResult> {
        if (remote.on()) return std::unexpected(remote_refusal("export_rewind_files"));
        auto found = workspaces::resolve_workspace_and_parent(*TRY(loaded(workspaces)), p.workspace_id);
        if (!found) return Err("Workspace not found: " + p.workspace_id);
        // A deleted file comes from the repository the git reads use: the
        // workspace's `gitRoot` when set, else the workspace folder's own.
        std::optional<std::filesystem::path> git_root;
        // A failure here is not an error of the command: git_root stays empty and the export goes
        // on without a repository. The home directory below is different, since failing to find it
        // ends the command.
        if (auto resolved = git_utils::resolve_git_root(found->entry)) git_root = *resolved;
        auto home = TRY(app_paths::app_home_dir());
        return export_rewind_files_inner(found->entry.path, git_root, home, p.engine, p.session_id,
                                         p.target_message_id, p.conversation_label, p.files);
      })));

  // These two calls have to precede the move of deps.emitter below if deps is to be complete in
  // what they copy, apart from the map and the link already taken out.
  TRY(register_spec_commands(binder, workspaces, remote, deps));
  TRY(register_absolute_commands(binder, workspaces, remote, deps));

  // The monitors run in this process in remote mode too: the editor's files
  // are on this machine.
  auto monitors = std::make_shared<ExternalChangeMonitors>(
      std::make_shared<DebouncedExternalChangeEmitter>(std::move(deps.emitter)));
  // Both monitor handlers share one ExternalChangeMonitors object through the shared_ptr, so clear
  // acts on what configure set up. The object lives as long as one of the two handlers does. The
  // checks below also run when watcherEnabled is false, so switching off this way still needs
  // valid paths.
  TRY((binder.bind<ConfigureMonitorParams, DetachedExternalMonitorStatus>(
      "configure_detached_external_change_monitor",
      [monitors, workspaces](const ConfigureMonitorParams& p) -> Result<DetachedExternalMonitorStatus> {
        // Only a registered workspace's files (or its editor's spec root) are
        // watched: the events carry sizes and times of whatever is watched.
        auto root = TRY(normalize_workspace_root(p.workspace_path));
        auto active = TRY(resolve_active_relative_path(root, p.active_file_path));
        auto folder = workspace_root(workspaces, p.workspace_id);
        if (!folder) return Err("Workspace not found: " + p.workspace_id);
        // Compares the folder stored under the id with the root and active file worked out from
        // the request. It has to stay ahead of configure, so that a request naming a registered id
        // together with an unrelated path is refused before anything is watched.
        TRY(check_monitor_scope(*folder, root, active));
        return monitors->configure(p.workspace_id, p.workspace_path, p.active_file_path, p.watcher_enabled);
      })));
  TRY((binder.bind_ok<WorkspaceIdParams>(
      "clear_detached_external_change_monitor", [monitors](const WorkspaceIdParams& p) -> Status {
        // Needs only the id, with no path and no workspace lookup, so a monitor can still be
        // cleared after its workspace has left the map.
        monitors->clear(p.workspace_id);
        return {};
      })));
  return {};
}

}  // namespace tolvex::workspace_files
