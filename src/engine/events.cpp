/*
 * Builds the field tables by which the JSON codec reads and writes the two context usage records.
 * Each table is a function-local static, so it is built on the first call, once even if threads
 * race for it.
 */
#include "engine/events.h"

using namespace tolvex::types;
using tolvex::engine::events::ContextCategoryUsage;
using tolvex::engine::events::ContextToolUsage;

const RecordSchema& RecordTraits<ContextToolUsage>::schema() {
  using R = ContextToolUsage;
  // A record without a server is still accepted, and none is left out on writing.
  static const RecordSchema schema = make_record_schema<R>(
      "ContextToolUsage", {
                              field<&R::name>("name", Presence::Required),
                              field<&R::server>("server", Presence::Default, Emit::SkipNone),
                              field<&R::tokens>("tokens", Presence::Required),
                          });
  return schema;
}

const RecordSchema& RecordTraits<ContextCategoryUsage>::schema() {
  using R = ContextCategoryUsage;
  static const RecordSchema schema = make_record_schema<R>(
      "ContextCategoryUsage", {
                                  field<&R::name>("name", Presence::Required),
                                  field<&R::tokens>("tokens", Presence::Required),
                                  field<&R::percent>("percent", Presence::Default, Emit::SkipNone),
                              });
  return schema;
}
