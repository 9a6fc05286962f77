/*
 * Ties the members of the usage records to the JSON keys they are written under, one table per
 * record type. Each schema() builds its table on the first call and returns a reference to that
 * same object from then on, so callers share it and never own it. The tables hold pairings and
 * presence rules only; totals, averages and percentages must already be in the record. Keys are
 * spelled out as literals, so renaming a C++ member leaves the output as it was, while editing a
 * literal or moving a line changes it.
 */
#include "types/local_usage.h"

using namespace tolvex::types;

// These records are only written; their tables fix the key order and the keys
// left out when none (the session summary's optional members).

const RecordSchema& RecordTraits<LocalUsageDay>::schema() {
  using R = LocalUsageDay;
  // A local static is built when first asked for, which avoids depending on the order in which
  // globals of different source files start up, and the language makes that first build safe when
  // several threads arrive together. The member is given as a template argument, so a wrong member
  // name fails to compile; a mistyped key string does not.
  static const RecordSchema schema = make_record_schema<R>(
      "LocalUsageDay", {
                           field<&R::day>("day"),
                           field<&R::input_tokens>("inputTokens"),
                           field<&R::cached_input_tokens>("cachedInputTokens"),
                           field<&R::output_tokens>("outputTokens"),
                           field<&R::total_tokens>("totalTokens"),
                           field<&R::agent_time_ms>("agentTimeMs"),
                           field<&R::agent_runs>("agentRuns"),
                       });
  // The reference stays valid until static objects are destroyed at exit; without the static above
  // it would refer to a dead local.
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageTotals>::schema() {
  using R = LocalUsageTotals;
  // Digits make these keys irregular: last7_days_tokens goes out as last7DaysTokens, with no break
  // before the 7. Keep the literal in mind rather than a general snake-to-camel rule when adding a
  // similar window. The peak day and its token count are two separate keys, so whoever fills the
  // record has to set both together.
  static const RecordSchema schema = make_record_schema<R>(
      "LocalUsageTotals", {
                              field<&R::last7_days_tokens>("last7DaysTokens"),
                              field<&R::last30_days_tokens>("last30DaysTokens"),
                              field<&R::average_daily_tokens>("averageDailyTokens"),
                              field<&R::cache_hit_rate_percent>("cacheHitRatePercent"),
                              field<&R::peak_day>("peakDay"),
                              field<&R::peak_day_tokens>("peakDayTokens"),
                          });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageModel>::schema() {
  using R = LocalUsageModel;
  // The share is written as the record holds it. Nothing here compares it with the token counts of
  // other models, so a filler that changes tokens has to bring share_percent up to date too.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageModel", {
                                                                            field<&R::model>("model"),
                                                                            field<&R::tokens>("tokens"),
                                                                            field<&R::share_percent>("sharePercent"),
                                                                        });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageSnapshot>::schema() {
  using R = LocalUsageSnapshot;
  // This is the outer record of the snapshot: updatedAt comes first and the nested parts follow
  // under keys of their own. Changing the keys inside a nested part is done in that part's own
  // table, not here.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageSnapshot", {
                                                                               field<&R::updated_at>("updatedAt"),
                                                                               field<&R::days>("days"),
                                                                               field<&R::totals>("totals"),
                                                                               field<&R::top_models>("topModels"),
                                                                           });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageUsageData>::schema() {
  using R = LocalUsageUsageData;
  // The cache counts are called cacheWriteTokens and cacheReadTokens here, while the per-model
  // table says cacheCreationTokens for its own. The spellings belong to separate outputs, so
  // aligning one with the other would change the JSON of that record.
  static const RecordSchema schema = make_record_schema<R>(
      "LocalUsageUsageData", {
                                 field<&R::input_tokens>("inputTokens"),
                                 field<&R::output_tokens>("outputTokens"),
                                 field<&R::cache_write_tokens>("cacheWriteTokens"),
                                 field<&R::cache_read_tokens>("cacheReadTokens"),
                                 field<&R::total_tokens>("totalTokens"),
                             });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageSessionSummary>::schema() {
  using R = LocalUsageSessionSummary;
  // Eight of the eighteen members may be left out; the other ten are written each time. A session
  // with no aliases, no profile data, no availability, path, file size or parent thus goes from
  // sessionId straight to timestamp, and its last key is modifiedLines. Presence has to be named
  // on those lines because Emit comes after it and C++ arguments go by position. The aliases use
  // SkipEmpty where the rest use SkipNone: that key is dropped for an empty collection, not for an
  // absent value.
  static const RecordSchema schema = make_record_schema<R>(
      "LocalUsageSessionSummary",
      {
          field<&R::session_id>("sessionId"),
          field<&R::session_id_aliases>("sessionIdAliases", Presence::Default, Emit::SkipEmpty),
          field<&R::timestamp>("timestamp"),
          field<&R::cwd>("cwd"),
          field<&R::model>("model"),
          field<&R::usage>("usage"),
          field<&R::cost>("cost"),
          field<&R::summary>("summary"),
          field<&R::source>("source"),
          field<&R::provider>("provider"),
          field<&R::provider_profile_id>("providerProfileId", Presence::Default, Emit::SkipNone),
          field<&R::provider_profile_source>("providerProfileSource", Presence::Default, Emit::SkipNone),
          field<&R::provider_profile_name>("providerProfileName", Presence::Default, Emit::SkipNone),
          field<&R::provider_availability>("providerAvailability", Presence::Default, Emit::SkipNone),
          field<&R::physical_path>("physicalPath", Presence::Default, Emit::SkipNone),
          field<&R::file_size_bytes>("fileSizeBytes", Presence::Default, Emit::SkipNone),
          field<&R::modified_lines>("modifiedLines"),
          field<&R::parent_session_id>("parentSessionId", Presence::Default, Emit::SkipNone),
      });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageDailyUsage>::schema() {
  using R = LocalUsageDailyUsage;
  // Cost stands beside usage rather than inside it, as in the session summary, so the usage record
  // can be shared without carrying money. A new per-day figure belongs in this table unless every
  // user of the usage record needs it.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageDailyUsage", {
                                                                                 field<&R::date>("date"),
                                                                                 field<&R::sessions>("sessions"),
                                                                                 field<&R::usage>("usage"),
                                                                                 field<&R::cost>("cost"),
                                                                                 field<&R::models_used>("modelsUsed"),
                                                                             });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageWeekData>::schema() {
  using R = LocalUsageWeekData;
  // These three keys are the same, in the same order, as those of the trends record below. The
  // JSON of the two can be told apart only by the key of the parent that holds it.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageWeekData", {
                                                                               field<&R::sessions>("sessions"),
                                                                               field<&R::cost>("cost"),
                                                                               field<&R::tokens>("tokens"),
                                                                           });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageTrends>::schema() {
  using R = LocalUsageTrends;
  // Kept as a type of its own despite the matching keys, so that a key can be added to the weekly
  // figures without appearing among the trends, and the other way round.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageTrends", {
                                                                             field<&R::sessions>("sessions"),
                                                                             field<&R::cost>("cost"),
                                                                             field<&R::tokens>("tokens"),
                                                                         });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageWeeklyComparison>::schema() {
  using R = LocalUsageWeeklyComparison;
  // Both weeks and the trends are written side by side. The trends are not worked out from the two
  // weeks here, so the three have to be filled from the same data to agree.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageWeeklyComparison",
                                                     {
                                                         field<&R::current_week>("currentWeek"),
                                                         field<&R::last_week>("lastWeek"),
                                                         field<&R::trends>("trends"),
                                                     });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageModelUsage>::schema() {
  using R = LocalUsageModelUsage;
  // Unlike the daily and session records, this one spreads its token counts flat beside the cost
  // instead of nesting a usage object. A reader of the JSON finds inputTokens directly under the
  // model entry, so moving the counts into a nested record would break its lookups.
  static const RecordSchema schema = make_record_schema<R>(
      "LocalUsageModelUsage", {
                                  field<&R::model>("model"),
                                  field<&R::total_cost>("totalCost"),
                                  field<&R::total_tokens>("totalTokens"),
                                  field<&R::input_tokens>("inputTokens"),
                                  field<&R::output_tokens>("outputTokens"),
                                  field<&R::cache_creation_tokens>("cacheCreationTokens"),
                                  field<&R::cache_read_tokens>("cacheReadTokens"),
                                  field<&R::session_count>("sessionCount"),
                              });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageEngineUsage>::schema() {
  using R = LocalUsageEngineUsage;
  // The count is written under the bare key count, which says nothing about its unit; the
  // statistics record names its overall figure totalEngineUsageCount.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageEngineUsage", {
                                                                                  field<&R::engine>("engine"),
                                                                                  field<&R::count>("count"),
                                                                              });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageDailyCodeChange>::schema() {
  using R = LocalUsageDailyCodeChange;
  // The key modifiedLines also appears in the session summary, but there it belongs to one session
  // and here to a date.
  static const RecordSchema schema = make_record_schema<R>("LocalUsageDailyCodeChange",
                                                     {
                                                         field<&R::date>("date"),
                                                         field<&R::modified_lines>("modifiedLines"),
                                                     });
  return schema;
}

const RecordSchema& RecordTraits<LocalUsageStatistics>::schema() {
  using R = LocalUsageStatistics;
  // The outermost record of the statistics, which gathers the totals and the breakdowns.
  // totalSessions is a member of its own and is not counted from sessions, so the two can differ
  // if the filler shortens the list. The same holds for totalEngineUsageCount beside engineUsage,
  // and for aiCodeModifiedLines beside dailyCodeChanges.
  static const RecordSchema schema = make_record_schema<R>(
      "LocalUsageStatistics", {
                                  field<&R::project_path>("projectPath"),
                                  field<&R::project_name>("projectName"),
                                  field<&R::total_sessions>("totalSessions"),
                                  field<&R::total_usage>("totalUsage"),
                                  field<&R::estimated_cost>("estimatedCost"),
                                  field<&R::sessions>("sessions"),
                                  field<&R::daily_usage>("dailyUsage"),
                                  field<&R::weekly_comparison>("weeklyComparison"),
                                  field<&R::by_model>("byModel"),
                                  field<&R::total_engine_usage_count>("totalEngineUsageCount"),
                                  field<&R::engine_usage>("engineUsage"),
                                  field<&R::ai_code_modified_lines>("aiCodeModifiedLines"),
                                  field<&R::daily_code_changes>("dailyCodeChanges"),
                                  field<&R::last_updated>("lastUpdated"),
                              });
  return schema;
}

const RecordSchema& RecordTraits<ClaudeLastUsage>::schema() {
  using R = ClaudeLastUsage;
  // The one table in this group with snake_case keys, which here match the member names exactly.
  // They stand in alphabetical order, with model between the token counts, so a new key should be
  // placed by its spelling to keep that order.
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeLastUsage", {
                             field<&R::cache_creation_input_tokens>("cache_creation_input_tokens"),
                             field<&R::cache_read_input_tokens>("cache_read_input_tokens"),
                             field<&R::input_tokens>("input_tokens"),
                             field<&R::model>("model"),
                             field<&R::output_tokens>("output_tokens"),
                         });
  return schema;
}
