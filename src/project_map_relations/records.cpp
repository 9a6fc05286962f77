#include "project_map_relations/records.h"

namespace tolvex::types {

using namespace tolvex::project_map_relations;

const RecordSchema& RecordTraits<ProjectMapRelationshipReadResponse>::schema() {
  using P = ProjectMapRelationshipReadResponse;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapRelationshipReadResponse",
      {field<&P::storage_key>("storageKey"), field<&P::storage_dir>("storageDir"), field<&P::exists>("exists"),
       field<&P::manifest>("manifest"), field<&P::profile>("profile"), field<&P::run>("run"),
       field<&P::scan>("scan"), field<&P::files_manifest>("filesManifest"), field<&P::files>("files"),
       field<&P::relations>("relations"), field<&P::relations_by_file>("relationsByFile"),
       field<&P::relations_by_type>("relationsByType"), field<&P::symbols>("symbols"),
       field<&P::modules>("modules"), field<&P::impact>("impact"), field<&P::context_pack>("contextPack"),
       field<&P::api_contracts>("apiContracts"), field<&P::stale>("stale"), field<&P::repair>("repair"),
       field<&P::read_errors>("readErrors")});
  return schema;
}

}  // namespace tolvex::types
