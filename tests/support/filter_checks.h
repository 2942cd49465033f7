// The checks the filter tests and the fuzz target share: bytes as hex, a
// text fed to a stream in blocks, every kernel of the library in turn,
// random texts made of the pieces that break character filters, and the
// comparison of every way of running the filter with the plain scan
// (plain_scan.h). Free of GoogleTest, so that the fuzz target uses it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "porone/filter.h"
#include "porone/filter_kernel.h"
#include "support/plain_scan.h"

namespace porone::testing {

// Bytes as hex, so that a failing comparison of texts shows every byte.
inline std::string Hex(std::string_view bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

// ---- Kernels

struct NamedKernel {
  detail::Kernel kernel;
  const char* name;  // as test names and messages show it
};

inline void PrintTo(const NamedKernel& k, std::ostream* os) { *os << k.name; }

// Every kernel of the library, as detail::kAllKernels lists them: the
// kernel tests, the fuzz target and the replay of its corpus run each one,
// so a new kernel needs no line here.
inline const std::vector<NamedKernel>& Kernels() {
  static const std::vector<NamedKernel> kernels = [] {
    std::vector<NamedKernel> all;
    for (const detail::Kernel k : detail::kAllKernels) all.push_back({k, detail::KernelName(k)});
    return all;
  }();
  return kernels;
}

// Puts `kernel` in use for as long as it lives, where this processor runs
// it, and the kernel in use before back after.
class KernelInUseScope {
 public:
  explicit KernelInUseScope(detail::Kernel kernel)
      : before_(detail::KernelInUse()), runs_(detail::UseKernel(kernel)) {}
  ~KernelInUseScope() { detail::UseKernel(before_); }
  KernelInUseScope(const KernelInUseScope&) = delete;
  KernelInUseScope& operator=(const KernelInUseScope&) = delete;

  bool runs() const { return runs_; }

 private:
  detail::Kernel before_;
  bool runs_;
};

// Runs `check` (a difference, empty where none) with each kernel of
// Kernels() that this processor runs in use, and gives the first difference,
// named after its kernel.
template <class Check>
std::string DifferenceByEveryKernel(Check&& check) {
  for (const NamedKernel& k : Kernels()) {
    const KernelInUseScope scope(k.kernel);
    if (!scope.runs()) continue;
    const std::string difference = check();
    if (!difference.empty()) return std::string(k.name) + ": " + difference;
  }
  return {};
}

// ---- Streams

// What a StreamFilter gives for `text` fed in blocks whose lengths
// `nextBlock()` gives in turn; a block of length 0 is fed as well.
template <class NextBlock>
std::string StreamedInBlocks(const Filter& filter, std::string_view text,
                             NextBlock&& nextBlock) {
  StreamFilter stream(filter);
  std::string out;
  while (true) {
    const std::size_t n = nextBlock();
    stream.Feed(text.substr(0, n), out);
    if (n >= text.size()) break;
    text.remove_prefix(n);
  }
  stream.Finish(out);
  return out;
}

// The same with every block `block` bytes long (at least 1), the last one
// shorter.
inline std::string Streamed(const Filter& filter, std::string_view text,
                            std::size_t block) {
  return StreamedInBlocks(filter, text, [block] { return block; });
}

// ---- Random texts

// Bytes and sequences that have broken character filters: ASCII look-alikes
// of trail bytes and line breaks; lead and trail bytes of the double-byte
// code pages; UTF-8 bytes that start nothing, leads of every length alone
// (C2, E0, a lone E3 of the usual three-byte range, ED, F0, F4) and whole
// sequences at the edges of their ranges; double-byte characters.
inline const std::vector<std::string>& TextPieces() {
  static const std::vector<std::string> pieces = {
      "a", "A", "\\", " ", "\r", "\n", "\r\n",
      "\x81", "\x82", "\x9F", "\xE0", "\xFC", "\xFE", "\xA1", "\xDF", "\x40",
      "\x5C",
      "\x80", "\xBF", "\xC2", "\xE3", "\xED", "\xF0", "\xF4", "\xFF",
      "\xE3\x82\xA2", "\xE3\x82\xA4", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      "\xE0\xA0\x80", "\xED\x9F\xBF", "\xC3\xA9",
      "\x82\xA0", "\x83\x41", "\x84\x41", "\xD8\x41",
      // EUC-JP: あ, half-width ｱ, a JIS X 0212 kanji, and its first bytes
      "\x8E", "\x8F", "\xA4\xA2", "\x8E\xB1", "\x8F\xB0\xA1"};
  return pieces;
}

// Up to `maxPieces` pieces drawn from `pieces`.
inline std::string RandomText(
    std::mt19937& gen, std::size_t maxPieces,
    const std::vector<std::string>& pieces = TextPieces()) {
  std::uniform_int_distribution<std::size_t> length(0, maxPieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (std::size_t n = length(gen); n > 0; --n) s += pieces[pick(gen)];
  return s;
}

// `count` different pieces of TextPieces(). A text of a few pieces leaves
// out most kinds of byte, so that whole blocks of it hold none of the bytes
// that send a kernel the long way, and it reaches the ways the kernel takes
// where they are absent, which a text of every piece never does.
inline std::vector<std::string> RandomAlphabet(std::mt19937& gen,
                                               std::size_t count) {
  std::vector<std::string> out;
  std::sample(TextPieces().begin(), TextPieces().end(),
              std::back_inserter(out), count, gen);
  return out;
}

// ---- The comparison with the plain scan

struct Filtering {
  CodePage codePage = kCodePageShiftJis;
  FilterMode mode = FilterMode::Include;
  std::size_t block = 1;  // the block length of the stream, at least 1
  std::string_view condition;
  std::string_view source;
};

// Empty where FilterText, a compiled Filter and a StreamFilter fed in blocks
// all give the bytes of the plain scan, by the kernel in use; else which of
// them differs, and every byte of the filtering.
inline std::string DifferenceFromPlainScan(const Filtering& f) {
  const std::string expected =
      PlainScan(f.source, f.condition, f.mode, f.codePage);
  auto differs = [&](const char* how, const std::string& actual) {
    if (actual == expected) return std::string();
    return std::string(how) + " differs from the plain scan\n  code page " +
           std::to_string(f.codePage) + ", " +
           (f.mode == FilterMode::Include ? "include" : "exclude") +
           ", stream blocks of " + std::to_string(f.block) +
           "\n  condition " + Hex(f.condition) + "\n  source    " +
           Hex(f.source) + "\n  expected  " + Hex(expected) +
           "\n  actual    " + Hex(actual);
  };
  std::string difference = differs(
      "FilterText", FilterText(f.source, f.condition, f.mode, f.codePage));
  const Filter filter(f.condition, f.mode, f.codePage);
  if (difference.empty()) difference = differs("Filter", filter(f.source));
  if (difference.empty()) {
    difference =
        differs("StreamFilter", Streamed(filter, f.source, f.block));
  }
  return difference;
}

}  // namespace porone::testing
