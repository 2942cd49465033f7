// Google Benchmark cases for the filter's inner loops on 4 MB texts with
// the window's default condition: CP932 and UTF-8, each kernel in exclude
// mode and the fastest one in include mode, and the cutting of units alone.
// Quick to rerun after a change to one kernel, where porone_bench measures
// whole 100 MB texts against a copy.
//
//   build-bench/bench/porone_microbench --benchmark_filter=Utf8
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "porone/filter.h"
#include "porone/filter_kernel.h"
#include "support/default_texts.h"

namespace {

using porone::FilterMode;
using porone::detail::Kernel;

// 4 MB of units drawn with a fixed start value: kana, kanji, half-width
// kana, ASCII and CR LF, in CP932 or in UTF-8.
std::string MixedText(bool utf8) {
  static const std::vector<std::string> sjis = {
      "\x82\xA0", "\x82\xA2", "\x83\x41", "\x8A\xBF", "\x8E\x9A", "\xB1",
      "\xDD",     "a",        "Z",        " ",        "\r\n",     "\x81\x42"};
  static const std::vector<std::string> utf = {
      "\xE3\x81\x82", "\xE3\x81\x84", "\xE3\x82\xA2", "\xE6\xBC\xA2",
      "\xE5\xAD\x97", "\xEF\xBD\xB1", "\xEF\xBE\x9D", "a",
      "Z",            " ",            "\r\n",         "\xE3\x80\x82"};
  const auto& pieces = utf8 ? utf : sjis;
  std::mt19937 gen(932);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  while (text.size() < (4u << 20)) text += pieces[pick(gen)];
  return text;
}

// The window's default condition, "ﾅﾆﾇﾈﾉ(ﾟ∀ﾞ)ﾗｵｳ! ｨ ", in each encoding.
using porone::testing::window_default::kConditionSjis;
using porone::testing::window_default::kConditionUtf8;

void Filter(benchmark::State& state, bool utf8, FilterMode mode,
            Kernel kernel) {
  const Kernel before = porone::detail::KernelInUse();
  if (!porone::detail::UseKernel(kernel)) {
    state.SkipWithError("this processor cannot run the kernel");
    return;
  }
  const std::string text = MixedText(utf8);
  const porone::Filter filter(utf8 ? kConditionUtf8 : kConditionSjis, mode,
                              utf8 ? porone::kCodePageUtf8
                                   : porone::kCodePageShiftJis);
  for (auto _ : state) {
    std::string out = filter(text);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  porone::detail::UseKernel(before);
}

void Cut(benchmark::State& state, bool utf8) {
  const std::string text = MixedText(utf8);
  const porone::UnitCutter cut(utf8 ? porone::kCodePageUtf8
                                    : porone::kCodePageShiftJis);
  for (auto _ : state) {
    std::size_t units = 0;
    for (std::string_view rest = text; !rest.empty(); ++units) {
      rest.remove_prefix(cut(rest));
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

BENCHMARK_CAPTURE(Filter, Sjis_Include_Avx2Runs, false, FilterMode::Include, Kernel::Avx2Runs);
BENCHMARK_CAPTURE(Filter, Sjis_Exclude_Avx2Runs, false, FilterMode::Exclude, Kernel::Avx2Runs);
BENCHMARK_CAPTURE(Filter, Sjis_Exclude_Avx2, false, FilterMode::Exclude, Kernel::Avx2);
BENCHMARK_CAPTURE(Filter, Sjis_Exclude_Portable, false, FilterMode::Exclude, Kernel::Portable);
BENCHMARK_CAPTURE(Filter, Utf8_Include_Avx2Runs, true, FilterMode::Include, Kernel::Avx2Runs);
BENCHMARK_CAPTURE(Filter, Utf8_Exclude_Avx2Runs, true, FilterMode::Exclude, Kernel::Avx2Runs);
BENCHMARK_CAPTURE(Filter, Utf8_Exclude_Avx2, true, FilterMode::Exclude, Kernel::Avx2);
BENCHMARK_CAPTURE(Filter, Utf8_Exclude_Portable, true, FilterMode::Exclude, Kernel::Portable);
// Where the processor has AVX-512; elsewhere each says it cannot run.
BENCHMARK_CAPTURE(Filter, Sjis_Include_Avx512Runs, false, FilterMode::Include, Kernel::Avx512Runs);
BENCHMARK_CAPTURE(Filter, Sjis_Exclude_Avx512Runs, false, FilterMode::Exclude, Kernel::Avx512Runs);
BENCHMARK_CAPTURE(Filter, Sjis_Exclude_Avx512, false, FilterMode::Exclude, Kernel::Avx512);
BENCHMARK_CAPTURE(Filter, Utf8_Include_Avx512Runs, true, FilterMode::Include, Kernel::Avx512Runs);
BENCHMARK_CAPTURE(Filter, Utf8_Exclude_Avx512Runs, true, FilterMode::Exclude, Kernel::Avx512Runs);
BENCHMARK_CAPTURE(Filter, Utf8_Exclude_Avx512, true, FilterMode::Exclude, Kernel::Avx512);
BENCHMARK_CAPTURE(Cut, Sjis, false);
BENCHMARK_CAPTURE(Cut, Utf8, true);

}  // namespace

BENCHMARK_MAIN();
