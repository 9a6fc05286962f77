/*
 * Gives the record engine its field tables for the provider records, one static table per type,
 * built on the first call and returned by reference from then on. A table ties a struct member to
 * its JSON key and says whether the key must be present and when it is written. The engine takes
 * the table order for the order of written keys and for the positions in the array form, so moving
 * a line changes both.
 */
#include "types/providers.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<ProviderConfig>::schema() {
  using R = ProviderConfig;
  // isActive is a plain bool with no none to skip, so it carries no SkipNone; the optional members
  // do, and their keys are absent from the output when unset.
  static const RecordSchema schema = make_record_schema<R>(
      "ProviderConfig", {
                            field<&R::id>("id", Presence::Required),
                            field<&R::name>("name", Presence::Required),
                            field<&R::remark>("remark", Presence::Default, Emit::SkipNone),
                            field<&R::website_url>("websiteUrl", Presence::Default, Emit::SkipNone),
                            field<&R::category>("category", Presence::Default, Emit::SkipNone),
                            field<&R::created_at>("createdAt", Presence::Default, Emit::SkipNone),
                            field<&R::sort_order>("sortOrder", Presence::Default, Emit::SkipNone),
                            field<&R::is_active>("isActive"),
                            field<&R::source>("source", Presence::Default, Emit::SkipNone),
                            field<&R::is_local_provider>("isLocalProvider", Presence::Default, Emit::SkipNone),
                            field<&R::settings_config>("settingsConfig", Presence::Default, Emit::SkipNone),
                        });
  return schema;
}

const RecordSchema& RecordTraits<CodexCustomModel>::schema() {
  using R = CodexCustomModel;
  // With this order ["m1"] fails for the missing label at position 1, while ["m1", "Fast"] is read
  // and leaves description none.
  static const RecordSchema schema = make_record_schema<R>(
      "CodexCustomModel", {
                              field<&R::id>("id", Presence::Required),
                              field<&R::label>("label", Presence::Required),
                              field<&R::description>("description", Presence::Default, Emit::SkipNone),
                          });
  return schema;
}

const RecordSchema& RecordTraits<CodexProviderConfig>::schema() {
  using R = CodexProviderConfig;
  // SkipNone drops customModels for none but not for an empty list, which is written as [], so the
  // two stay apart in the output.
  static const RecordSchema schema = make_record_schema<R>(
      "CodexProviderConfig", {
                                 field<&R::id>("id", Presence::Required),
                                 field<&R::name>("name", Presence::Required),
                                 field<&R::remark>("remark", Presence::Default, Emit::SkipNone),
                                 field<&R::created_at>("createdAt", Presence::Default, Emit::SkipNone),
                                 field<&R::is_active>("isActive"),
                                 field<&R::config_toml>("configToml", Presence::Default, Emit::SkipNone),
                                 field<&R::auth_json>("authJson", Presence::Default, Emit::SkipNone),
                                 field<&R::custom_models>("customModels", Presence::Default, Emit::SkipNone),
                             });
  return schema;
}
