#include "types/local_usage.h"

using namespace tolvex::types;

// These records are only written; their tables fix the key order and the keys
// left out when none (the session summary's optional members).

const RecordSpec& RecordTraits<LocalUsageDay>::spec() {
  using R = LocalUsageDay;
  static const RecordSpec spec = make_record_spec<R>(
      "LocalUsageDay", {
                           field<&R::day>("day"),
                           field<&R::input_tokens>("inputTokens"),
                           field<&R::cached_input_tokens>("cachedInputTokens"),
                           field<&R::output_tokens>("outputTokens"),
                           field<&R::total_tokens>("totalTokens"),
                           field<&R::agent_time_ms>("agentTimeMs"),
                           field<&R::agent_runs>("agentRuns"),
                       });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageTotals>::spec() {
  using R = LocalUsageTotals;
  static const RecordSpec spec = make_record_spec<R>(
      "LocalUsageTotals", {
                              field<&R::last7_days_tokens>("last7DaysTokens"),
                              field<&R::last30_days_tokens>("last30DaysTokens"),
                              field<&R::average_daily_tokens>("averageDailyTokens"),
                              field<&R::cache_hit_rate_percent>("cacheHitRatePercent"),
                              field<&R::peak_day>("peakDay"),
                              field<&R::peak_day_tokens>("peakDayTokens"),
                          });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageModel>::spec() {
  using R = LocalUsageModel;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageModel", {
                                                                            field<&R::model>("model"),
                                                                            field<&R::tokens>("tokens"),
                                                                            field<&R::share_percent>("sharePercent"),
                                                                        });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageSnapshot>::spec() {
  using R = LocalUsageSnapshot;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageSnapshot", {
                                                                               field<&R::updated_at>("updatedAt"),
                                                                               field<&R::days>("days"),
                                                                               field<&R::totals>("totals"),
                                                                               field<&R::top_models>("topModels"),
                                                                           });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageUsageData>::spec() {
  using R = LocalUsageUsageData;
  static const RecordSpec spec = make_record_spec<R>(
      "LocalUsageUsageData", {
                                 field<&R::input_tokens>("inputTokens"),
                                 field<&R::output_tokens>("outputTokens"),
                                 field<&R::cache_write_tokens>("cacheWriteTokens"),
                                 field<&R::cache_read_tokens>("cacheReadTokens"),
                                 field<&R::total_tokens>("totalTokens"),
                             });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageSessionSummary>::spec() {
  using R = LocalUsageSessionSummary;
  static const RecordSpec spec = make_record_spec<R>(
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
      });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageDailyUsage>::spec() {
  using R = LocalUsageDailyUsage;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageDailyUsage", {
                                                                                 field<&R::date>("date"),
                                                                                 field<&R::sessions>("sessions"),
                                                                                 field<&R::usage>("usage"),
                                                                                 field<&R::cost>("cost"),
                                                                                 field<&R::models_used>("modelsUsed"),
                                                                             });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageWeekData>::spec() {
  using R = LocalUsageWeekData;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageWeekData", {
                                                                               field<&R::sessions>("sessions"),
                                                                               field<&R::cost>("cost"),
                                                                               field<&R::tokens>("tokens"),
                                                                           });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageTrends>::spec() {
  using R = LocalUsageTrends;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageTrends", {
                                                                             field<&R::sessions>("sessions"),
                                                                             field<&R::cost>("cost"),
                                                                             field<&R::tokens>("tokens"),
                                                                         });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageWeeklyComparison>::spec() {
  using R = LocalUsageWeeklyComparison;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageWeeklyComparison",
                                                     {
                                                         field<&R::current_week>("currentWeek"),
                                                         field<&R::last_week>("lastWeek"),
                                                         field<&R::trends>("trends"),
                                                     });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageModelUsage>::spec() {
  using R = LocalUsageModelUsage;
  static const RecordSpec spec = make_record_spec<R>(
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
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageEngineUsage>::spec() {
  using R = LocalUsageEngineUsage;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageEngineUsage", {
                                                                                  field<&R::engine>("engine"),
                                                                                  field<&R::count>("count"),
                                                                              });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageDailyCodeChange>::spec() {
  using R = LocalUsageDailyCodeChange;
  static const RecordSpec spec = make_record_spec<R>("LocalUsageDailyCodeChange",
                                                     {
                                                         field<&R::date>("date"),
                                                         field<&R::modified_lines>("modifiedLines"),
                                                     });
  return spec;
}

const RecordSpec& RecordTraits<LocalUsageStatistics>::spec() {
  using R = LocalUsageStatistics;
  static const RecordSpec spec = make_record_spec<R>(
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
  return spec;
}
