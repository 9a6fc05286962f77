/*
 * Gives the record layer the field tables of the two notices, each built on the first call and
 * shared by later ones.
 */
#include "storage/set_aside_notice.h"

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::storage::FileSetAside>::schema() {
  using R = tolvex::storage::FileSetAside;
  // The member kept_as travels under the key keptAs; reason is not marked as required.
  static const RecordSchema schema = make_record_schema<R>(
      "FileSetAside", {field<&R::file>("file", Presence::Required), field<&R::kept_as>("keptAs", Presence::Required),
                       field<&R::reason>("reason")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::storage::SettingsFileNotice>::schema() {
  using N = tolvex::storage::SettingsFileNotice;
  static const RecordSchema schema = make_record_schema<N>(
      "SettingsFileNotice", {field<&N::file>("file", Presence::Required), field<&N::problem>("problem")});
  return schema;
}
