/*
 * Builds the default list of open targets and the field tables by which the record engine reads
 * and writes WorkspaceGroup and OpenAppTarget, each table built once on its first use.
 */
#include "types/open_app.h"

namespace tolvex::types {

std::vector<OpenAppTarget> default_open_app_targets() {
  auto app = [](const char* id, const char* label, const char* app_name) {
    // Filled by position, so the values must follow the member order of OpenAppTarget; an app
    // target has no command and no args.
    return OpenAppTarget{id, label, "app", std::string(app_name), std::nullopt, {}};
  };
  return {
      app("vscode", "VS Code", "Visual Studio Code"),
      app("cursor", "Cursor", "Cursor"),
      app("zed", "Zed", "Zed"),
      app("ghostty", "Ghostty", "Ghostty"),
      app("antigravity", "Antigravity", "Antigravity"),
      OpenAppTarget{"finder", "Finder", "finder", std::nullopt, std::nullopt, {}},
  };
}

}  // namespace tolvex::types

using namespace tolvex::types;

const RecordSchema& RecordTraits<WorkspaceGroup>::schema() {
  using R = WorkspaceGroup;
  // The table order is also the order of the array form: ["g1", "Work"] gives the id, then the
  // name.
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceGroup", {
                            field<&R::id>("id", Presence::Required),
                            field<&R::name>("name", Presence::Required),
                            field<&R::sort_order>("sortOrder"),
                            field<&R::copies_folder>("copiesFolder"),
                        });
  return schema;
}

const RecordSchema& RecordTraits<OpenAppTarget>::schema() {
  using R = OpenAppTarget;
  // kind is a plain string member, so the table itself turns no unknown kind away.
  static const RecordSchema schema = make_record_schema<R>(
      "OpenAppTarget", {
                           field<&R::id>("id", Presence::Required),
                           field<&R::label>("label", Presence::Required),
                           field<&R::kind>("kind", Presence::Required),
                           field<&R::app_name>("appName"),
                           field<&R::command>("command"),
                           field<&R::args>("args"),
                       });
  return schema;
}
