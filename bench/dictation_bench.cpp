// Dictation's costs.
//
// TinySideBySide/threads:N: one utterance of 4.6 s on a generated model of the
// tiny shape, through `transcribe_audio` (the model loaded once, as the cached
// context keeps it) and through whisper-cli of the same build, interleaved in
// each iteration. The process is narrowed to N CPUs (0: all it may use), so
// transcribe_audio counts N threads and the cli gets `-t N`; the cli runs with
// flash attention off (`-nfa`) as the product's context has it, greedy with one
// candidate and no timestamps (`-bo 1 -bs 1 -nt`). The cli's time is its own
// encode plus decode (batch, prompt and sampling included; load and mel left
// out); ours is the whole call, a fresh state and the mel twice included.
// transcribe_audio detects the language before transcribing (one encoder pass
// and one decoder step more); the cli is run with the fixed language
// (cli_en_s) and with `-l auto` (cli_auto_s), which makes that same pass.
// Goal: ours within 1.1x the cli at the same thread count. The weights are
// random, so the text is noise decoded to the token limit at every fallback
// temperature: the times compare two callers of one library, never a real
// model's speed. threads:0 beside threads:4 shows what the thread count costs
// on a busy machine (ggml's workers spin on a barrier after every operation).
//
// FiftyUtterances: 50 transcriptions on one loaded model (the micro shape),
// on four CPUs; goal: rss_growth_MB after the first stays near 0.
//
// CaptureBlock: the audio thread's data callback (conversion to mono, the
// level, the append) on 10 ms blocks of 48 kHz stereo; goal: allocs 0.

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/cpu_count.h"
#include "core/process.h"
#include "dictation/capture.h"
#include "dictation/transcriber.h"

namespace dictation_bench {
namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocs{0};

}  // namespace
}  // namespace dictation_bench

// Counts allocations while g_counting is set (the capture benchmark). Out
// of line, as the deletes: inlined, GCC takes malloc and free for a mismatch
// with new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (dictation_bench::g_counting.load(std::memory_order_relaxed)) {
    dictation_bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dictation_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using namespace tolvex::dictation;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("tolvex-dictation-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("tolvex-dictation-bench-" + std::to_string(::getpid())), ec);
    });
    return d;
  }();
  return dir;
}

fs::path make_model(const std::string& name, std::vector<std::string> shape) {
  auto path = work_dir() / name;
  if (fs::exists(path)) return path;
  std::vector<std::string> argv = {"python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/support/make_whisper_model.py",
                                   path.string()};
  argv.insert(argv.end(), shape.begin(), shape.end());
  auto made = process::run({.argv = argv});
  if (!made || !made->status.success()) return {};
  return path;
}

// A voiced-like signal: a few harmonics of a wandering pitch in syllables.
std::vector<float> phrase(std::uint32_t rate, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
    phase += 2 * M_PI * pitch / rate;
    double envelope = std::pow(std::sin(M_PI * std::fmod(t * 4.0, 1.0)), 2);
    out[i] = static_cast<float>(envelope * (0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase)));
  }
  return out;
}

fs::path phrase_wav(const std::vector<float>& samples, std::uint32_t rate) {
  auto path = work_dir() / "phrase.wav";
  std::string pcm;
  for (float s : samples) {
    auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream(path, std::ios::binary) << "RIFF" << le32(36 + static_cast<std::uint32_t>(pcm.size())) << "WAVEfmt "
                                        << le32(16) << le16(1) << le16(1) << le32(rate) << le32(rate * 2) << le16(2)
                                        << le16(16) << "data" << le32(static_cast<std::uint32_t>(pcm.size())) << pcm;
  return path;
}

// The tiny encoder; a text context of 16 bounds how long noise decodes: 4
// tokens at each of the 6 fallback temperatures (with 64, one run of the cli
// took over 14 minutes on a machine loaded 30 deep).
const std::vector<std::string> kTinyShape = {"--state", "384", "--layers", "4", "--heads", "6", "--text-ctx", "16"};
const std::vector<std::string> kMicroShape = {"--state", "64", "--layers", "1", "--text-ctx", "16"};
constexpr double kPhraseSeconds = 4.6;

// "whisper_print_timings:   encode time =   123.45 ms / ..."
double timing_ms(const std::string& text, const std::string& name) {
  auto at = text.find(name + " time =");
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + name.size() + 7, nullptr);
}

// The calling thread's CPUs narrowed to the first `count` it has (0: left
// alone); threads and processes it starts inherit the mask. Restored on exit.
class NarrowedCpus {
 public:
  explicit NarrowedCpus(unsigned count) {
    CPU_ZERO(&saved_);
    if (count == 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(count); ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrow);
        ++taken;
      }
    narrowed_ = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
  }
  ~NarrowedCpus() {
    if (narrowed_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  NarrowedCpus(const NarrowedCpus&) = delete;
  NarrowedCpus& operator=(const NarrowedCpus&) = delete;

 private:
  cpu_set_t saved_;
  bool narrowed_ = false;
};

// whisper-cli's encode-plus-decode seconds, or an error text.
std::variant<double, std::string> run_cli(const fs::path& model_file, const fs::path& wav, int threads,
                                          const char* language) {
  auto out = process::run({.argv = {TOLVEX_WHISPER_CLI, "-m", model_file.string(), "-f", wav.string(), "-t",
                                    std::to_string(threads), "-nfa", "-l", language, "-bo", "1", "-bs", "1", "-nt"}});
  if (!out) return std::string(out.error());
  if (!out->status.success()) return out->stderr_text;
  const auto& log = out->stderr_text;
  return (timing_ms(log, "encode") + timing_ms(log, "decode") + timing_ms(log, "batchd") + timing_ms(log, "prompt") +
          timing_ms(log, "sample")) /
         1000.0;
}

void BM_TinySideBySide(benchmark::State& state) {
  NarrowedCpus cpus(static_cast<unsigned>(state.range(0)));
  const int threads = static_cast<int>(core::available_parallelism().value_or(4));
  auto model_file = make_model("tiny.bin", kTinyShape);
  auto transcriber = default_transcriber();
  auto model = transcriber->load(model_file);
  if (!model) {
    state.SkipWithError(("load: " + model.error()).c_str());
    return;
  }
  auto samples = phrase(16000, kPhraseSeconds);
  auto wav = phrase_wav(samples, 16000);
  double ours = 0, cli_en = 0, cli_auto = 0;
  bool ours_first = true;
  for (auto _ : state) {
    double ours_now = 0;
    auto run_ours = [&]() -> bool {
      auto start = std::chrono::steady_clock::now();
      auto text = transcribe_audio(*transcriber, samples, 16000, **model, "en");
      ours_now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!text) state.SkipWithError(text.error().c_str());
      return text.has_value();
    };
    if (ours_first && !run_ours()) return;
    for (auto [language, total] : {std::pair{"en", &cli_en}, std::pair{"auto", &cli_auto}}) {
      auto seconds = run_cli(model_file, wav, threads, language);
      if (auto* error = std::get_if<std::string>(&seconds)) {
        state.SkipWithError(error->c_str());
        return;
      }
      *total += std::get<double>(seconds);
    }
    if (!ours_first && !run_ours()) return;
    ours += ours_now;
    ours_first = !ours_first;
    state.SetIterationTime(ours_now);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["threads"] = threads;
  state.counters["ours_s"] = ours / n;
  state.counters["cli_en_s"] = cli_en / n;
  state.counters["cli_auto_s"] = cli_auto / n;
  state.counters["ours_per_cli_en"] = cli_en > 0 ? ours / cli_en : 0;
  state.counters["ours_per_cli_auto"] = cli_auto > 0 ? ours / cli_auto : 0;
}
BENCHMARK(BM_TinySideBySide)
    ->ArgName("threads")
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();
// Every CPU the process may use: on a busy machine this is where the
// spinning workers show.
BENCHMARK(BM_TinySideBySide)->ArgName("threads")->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_FiftyUtterances(benchmark::State& state) {
  // Memory does not depend on the thread count; four keep the run short on a
  // busy machine.
  NarrowedCpus cpus(4);
  auto model_file = make_model("micro.bin", kMicroShape);
  auto transcriber = default_transcriber();
  auto model = transcriber->load(model_file);
  if (!model) {
    state.SkipWithError(("load: " + model.error()).c_str());
    return;
  }
  auto samples = phrase(48000, 1.0);
  const double start = rss_mb();
  double first = 0, last = 0;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      if (!transcribe_audio(*transcriber, samples, 48000, **model, std::nullopt)) {
        state.SkipWithError("transcription failed");
        return;
      }
      if (i == 0) first = rss_mb();
    }
    last = rss_mb();
  }
  state.counters["rss_start_MB"] = start;
  state.counters["rss_after_first_MB"] = first;
  state.counters["rss_after_50_MB"] = last;
  state.counters["rss_growth_MB"] = last - first;
}
BENCHMARK(BM_FiftyUtterances)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CaptureBlock(benchmark::State& state) {
  InputConfig config{.channels = 2, .sample_rate = 48000, .format = SampleFormat::F32};
  auto samples = std::make_shared<SampleBuffer>();
  auto level = std::make_shared<std::atomic<float>>(0.0f);
  BlockConverter converter(config, samples, level);
  std::vector<float> block(480 * 2);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
  auto bytes = std::as_bytes(std::span<const float>(block));
  converter.on_block(bytes);  // the first block may size the scratch buffer
  // The counter must see an allocation for its zero to mean anything.
  g_allocs = 0;
  g_counting = true;
  benchmark::DoNotOptimize(std::make_unique<int>(1));
  g_counting = false;
  if (g_allocs.load() != 1) {
    state.SkipWithError("the allocation counter is not in use");
    return;
  }
  g_allocs = 0;
  for (auto _ : state) {
    g_counting = true;
    converter.on_block(bytes);
    g_counting = false;
  }
  state.counters["allocs"] = static_cast<double>(g_allocs.load());
}
BENCHMARK(BM_CaptureBlock);

}  // namespace
}  // namespace dictation_bench
