/*
 * Binds the vantiro_mount_folder command: its one required `path` goes to mount_folder, the JSON
 * text that comes back is the answer, and the optional `mounted` callback hears the folder just
 * before that answer is returned.
 */
#include "vantiro_folder/commands.h"

#include "command_registry/binder.h"
#include "core/executor.h"
#include "vantiro_folder/mount_walk.h"

namespace tolvex::vantiro_folder {
namespace {
struct MountParams {
  std::string path;
};
}  // namespace
}  // namespace tolvex::vantiro_folder

TOLVEX_DECLARE_RECORD(tolvex::vantiro_folder::MountParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_folder::MountParams>::schema() {
  using R = tolvex::vantiro_folder::MountParams;
  static const RecordSchema schema = make_record_schema<R>("MountParams", {field<&R::path>("path", Presence::Required)});
  return schema;
}

namespace tolvex::vantiro_folder {

Status register_vantiro_folder(command_registry::Binder& binder,
                               std::function<void(const std::filesystem::path&)> mounted) {
  return binder.bind<MountParams, std::string>(
      "vantiro_mount_folder", [mounted = std::move(mounted)](const MountParams& p) -> Result<std::string> {
        // A large folder's walk and reads: on the blocking pool, never a command thread.
        auto text = TRY(core::run_blocking([&] { return mount_folder(p.path); }));
        // TRY has already returned for a mount that failed. The test is needed because `mounted`
        // is empty by default, and calling an empty std::function throws.
        if (mounted) mounted(std::filesystem::path(p.path));
        return text;
      });
}

}  // namespace tolvex::vantiro_folder
