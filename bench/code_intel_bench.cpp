// Code intelligence on large real trees, one thread, warm cache: the searches
// the two commands run, beside `rg` on the same pattern (see
// bench/code_intel_side_by_side.sh). Trees come from the environment:
//   CI_BENCH_JAVA  a git repository of Java sources (the JDK's)
//   CI_BENCH_GO    a git repository of Go sources (the Go tree's)

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "assistant_resources/code_intel/code_intel.h"

namespace code_intel_bench {
namespace {

namespace ci = tolvex::assistant_resources::code_intel;
namespace fs = std::filesystem;

// An unset and an empty variable both give nullopt, which the benchmarks turn into a skip. A path
// that does not exist makes fs::canonical throw. Otherwise the result is absolute and free of
// symbolic links.
std::optional<fs::path> tree(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return fs::canonical(value);
}

// Times the walk alone, so its share can be subtracted from the searches below, which repeat it
// inside their own loops.
void files(benchmark::State& state, const char* variable, ci::LanguageKind language) {
  auto root = tree(variable);
  // The return leaves before the timed loop, so a machine without the tree reports a skipped
  // benchmark. SkipWithError returns void, which is why it can stand in the return statement.
  if (!root) return state.SkipWithError("tree not set");
  std::size_t count = 0;
  for (auto _ : state) count = ci::collect_language_files(*root, language).size();
  state.counters["files"] = static_cast<double>(count);
}

// A whole request's search: the walk, then the patterns over every file.
void references(benchmark::State& state, const char* variable, ci::LanguageKind language, const char* symbol,
                bool call) {
  auto root = tree(variable);
  if (!root) return state.SkipWithError("tree not set");
  std::size_t found = 0;
  for (auto _ : state) {
    auto candidates = ci::collect_language_files(*root, language);
    // `found` is overwritten by each iteration, so the counter shows the hits of one search and
    // not a sum. It also gives a quick check that the symbol occurs in the tree at all.
    found = ci::find_references(*root, language, {.symbol = symbol, .looks_like_call = call}, candidates).size();
  }
  state.counters["found"] = static_cast<double>(found);
}

void definitions(benchmark::State& state, const char* variable, ci::LanguageKind language, const char* symbol,
                 bool call) {
  auto root = tree(variable);
  if (!root) return state.SkipWithError("tree not set");
  std::size_t found = 0;
  for (auto _ : state) {
    // Collected anew in every iteration, as in references(), so that the two figures can be
    // compared and both include the walk.
    auto candidates = ci::collect_language_files(*root, language);
    found = ci::find_definitions(*root, language, {.symbol = symbol, .looks_like_call = call}, candidates).size();
  }
  state.counters["found"] = static_cast<double>(found);
}

void yaml_key(benchmark::State& state, const char* variable, const char* key) {
  auto root = tree(variable);
  if (!root) return state.SkipWithError("tree not set");
  std::size_t found = 0;
  for (auto _ : state) {
    // The candidates are the YAML files of the Java tree, not its Java files; the search receives
    // the root as well.
    auto candidates = ci::collect_language_files(*root, ci::LanguageKind::Yaml);
    auto matches = ci::find_yaml_to_java(*root, key, candidates);
    // Both kinds of match are added up, so one counter covers the whole answer for the key.
    found = matches.definitions.size() + matches.references.size();
  }
  state.counters["found"] = static_cast<double>(found);
}

// The second argument becomes part of the reported name, as in "files/java", and the rest are
// passed on after the state. Several captures of one function therefore need different names to be
// told apart.
BENCHMARK_CAPTURE(files, java, "CI_BENCH_JAVA", ci::LanguageKind::Java)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(references, java_word_HashMap, "CI_BENCH_JAVA", ci::LanguageKind::Java, "HashMap", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(references, java_call_getClass, "CI_BENCH_JAVA", ci::LanguageKind::Java, "getClass", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(definitions, java_class_ConcurrentHashMap, "CI_BENCH_JAVA", ci::LanguageKind::Java,
                  "ConcurrentHashMap", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(yaml_key, java_spring_datasource_url, "CI_BENCH_JAVA", "spring.datasource.url")
    ->Unit(benchmark::kMillisecond);
// The same symbol is searched as a definition here and as references below, with the call flag set
// in this one alone.
BENCHMARK_CAPTURE(definitions, go_func_Println, "CI_BENCH_GO", ci::LanguageKind::Go, "Println", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(references, go_word_Println, "CI_BENCH_GO", ci::LanguageKind::Go, "Println", false)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace code_intel_bench
