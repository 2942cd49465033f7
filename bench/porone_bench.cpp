// porone_bench: how fast the filter runs, next to the two figures that give
// it meaning: copying the source (the speed of memory, which no filter can
// beat, since the result has to be written somewhere new) and the plain
// unit-by-unit scan that the filter must equal.
//
// Makes its own texts from a fixed start value, so every run filters the
// same bytes, and prints one table. The machines it runs on are shared and
// noisy; the ratios, measured side by side in one run, are what to compare.
//
//   porone_bench [megabytes]     (default 100)
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "porone/filter.h"
#include "porone/filter_kernel.h"
#include "support/described_scan.h"

namespace {

using porone::CodePage;
using porone::FilterMode;
namespace detail = porone::detail;

constexpr std::uint64_t kStart = 0x706F726F6E65ULL;  // the same texts every run
constexpr int kRepeats = 7;
constexpr int kSlowRepeats = 3;
constexpr std::size_t kScanSlice = 10'000'000;
// The plain scan with a thousand characters is a thousand times slower;
// a smaller slice keeps the run short.
constexpr std::size_t kLongScanSlice = 1'000'000;

// splitmix64: small, fast, and the same numbers with every compiler.
class Random {
 public:
  explicit Random(std::uint64_t state) : state_(state) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned n) {
    return static_cast<unsigned>((Next() >> 32) * n >> 32);
  }

 private:
  std::uint64_t state_;
};

void KeepAlive(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

std::string ConvertToUtf8(std::string_view cp932) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv has no CP932");
  }
  std::string out;
  out.resize(cp932.size() * 2 + 16);
  char* in = const_cast<char*>(cp932.data());
  std::size_t inLeft = cp932.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) {
    throw std::runtime_error("text does not convert to UTF-8");
  }
  out.resize(out.size() - outLeft);
  return out;
}

bool IsDefinedDoubleByte(unsigned lead, unsigned trail) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  try {
    return !ConvertToUtf8(std::string_view(bytes, 2)).empty();
  } catch (const std::runtime_error&) {
    return false;
  }
}

void PutPair(std::string& s, unsigned code) {
  s.push_back(static_cast<char>(code >> 8));
  s.push_back(static_cast<char>(code & 0xFF));
}

// Trail bytes of Shift_JIS: 0x40 to 0xFC without 0x7F.
unsigned TrailAt(unsigned i) { return i < 63 ? 0x40 + i : 0x41 + i; }

// The characters the texts are made of, in CP932.
struct Alphabet {
  std::vector<unsigned> hiragana, katakana, kanji, punctuation;

  Alphabet() {
    for (unsigned c = 0x829F; c <= 0x82F1; ++c) hiragana.push_back(c);
    for (unsigned c = 0x8340; c <= 0x8396; ++c) {
      if (c != 0x837F) katakana.push_back(c);
    }
    // The first level of kanji, whose leads 0x89 to 0x97 are full rows.
    for (unsigned lead = 0x89; lead <= 0x97; ++lead) {
      for (unsigned i = 0; i < 188; ++i)
        kanji.push_back(lead << 8 | TrailAt(i));
    }
    // 、。，．・：？！ー「」『』（）
    punctuation = {0x8141, 0x8142, 0x8143, 0x8144, 0x8145,
                   0x8146, 0x8148, 0x8149, 0x815B, 0x8175,
                   0x8176, 0x8177, 0x8178, 0x8169, 0x816A};
  }
};

// Whole characters up to the last few bytes, then spaces: exactly `size`
// bytes that convert to UTF-8.
std::string Padded(std::string s, std::size_t size) {
  s.resize(size, ' ');
  return s;
}

// Japanese prose: mostly kana and kanji, some ASCII words and digits,
// half-width katakana, punctuation, CR LF every few dozen characters.
std::string MixedText(Random& random, const Alphabet& a, std::size_t size) {
  std::string s;
  s.reserve(size + 64);
  unsigned lineLeft = 20 + random.Below(50);
  while (s.size() + 16 < size) {
    const unsigned kind = random.Below(100);
    if (kind < 40) {
      PutPair(s, a.hiragana[random.Below(a.hiragana.size())]);
    } else if (kind < 68) {
      // A few hundred kanji make most of a text; the rest are rare.
      const unsigned pool = random.Below(4) == 0 ? a.kanji.size() : 400;
      PutPair(s, a.kanji[random.Below(pool)]);
    } else if (kind < 80) {
      PutPair(s, a.katakana[random.Below(a.katakana.size())]);
    } else if (kind < 88) {
      PutPair(s, a.punctuation[random.Below(a.punctuation.size())]);
    } else if (kind < 92) {
      s.push_back(static_cast<char>(0xA1 + random.Below(63)));
    } else {
      for (unsigned n = 1 + random.Below(6); n > 0; --n) {
        const unsigned c = random.Below(36);
        s.push_back(static_cast<char>(c < 26 ? 'a' + c : '0' + c - 26));
      }
      s.push_back(' ');
    }
    if (--lineLeft == 0) {
      s += "\r\n";
      lineLeft = 20 + random.Below(50);
    }
  }
  return Padded(std::move(s), size);
}

// English-like lines with a Japanese word now and then.
std::string AsciiHeavyText(Random& random, const Alphabet& a,
                           std::size_t size) {
  static const char* const words[] = {
      "the",  "filter", "keeps", "or",   "removes", "listed", "characters",
      "of",   "a",      "text",  "in",   "order",   "line",   "break",
      "2026", "CR",     "LF",    "(",    ")",       "-",      "x=1;",
      "byte", "unit",   "code",  "page", "932",     "UTF-8",  "and"};
  std::string s;
  s.reserve(size + 64);
  unsigned lineLeft = 8 + random.Below(10);
  while (s.size() + 16 < size) {
    if (random.Below(40) == 0) {
      for (unsigned n = 1 + random.Below(3); n > 0; --n) {
        PutPair(s, random.Below(2) ? a.hiragana[random.Below(a.hiragana.size())]
                                   : a.kanji[random.Below(400)]);
      }
    } else {
      s += words[random.Below(sizeof words / sizeof words[0])];
    }
    if (--lineLeft == 0) {
      s += ".\r\n";
      lineLeft = 8 + random.Below(10);
    } else {
      s.push_back(' ');
    }
  }
  return Padded(std::move(s), size);
}

// 1,000 distinct double-byte characters of the code page, drawn at random
// from all it defines: a long list a user might paste, whose characters
// stand in the texts about as often as in real ones.
std::string ThousandCharacters(Random& random) {
  std::vector<unsigned> defined;
  for (unsigned lead = 0x81; lead <= 0xEA; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (unsigned i = 0; i < 188; ++i) {
      if (IsDefinedDoubleByte(lead, TrailAt(i))) {
        defined.push_back(lead << 8 | TrailAt(i));
      }
    }
  }
  for (unsigned i = 0; i < 1000; ++i) {
    std::swap(defined[i], defined[i + random.Below(defined.size() - i)]);
  }
  std::string s;
  for (unsigned i = 0; i < 1000; ++i) PutPair(s, defined[i]);
  return s;
}

// The window's default condition, "ﾅﾆﾇﾈﾉ(ﾟ∀ﾞ)ﾗｵｳ! ｨ ".
const std::string kDefaultCondition =
    "\xC5\xC6\xC7\xC8\xC9(\xDF\x81\xCD\xDE)\xD7\xB5\xB3! \xA8 ";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// MB/s of `bytes` source bytes, the median of `repeats` runs of `work`.
// `release`, which frees what the run before made, runs before the clock
// starts, so that no run pays for giving back the memory of another.
double Speed(
    std::size_t bytes, int repeats, const std::function<void()>& work,
    const std::function<void()>& release = [] {}) {
  std::vector<double> seconds;
  for (int i = 0; i < repeats; ++i) {
    release();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  release();
  return static_cast<double>(bytes) / 1e6 / Median(seconds);
}

// FilterText, making its result as a caller gets it.
double FilterSpeed(std::string_view source, const std::string& condition,
                   FilterMode mode, CodePage cp, int repeats) {
  std::string result;
  return Speed(
      source.size(), repeats,
      [&] {
        result = porone::FilterText(source, condition, mode, cp);
        KeepAlive(result.data());
      },
      [&] { std::string().swap(result); });
}

struct Input {
  const char* name;
  CodePage cp;
  std::string text;
  std::string defaultCondition;
  std::string thousand;
};

const char* ModeName(FilterMode mode) {
  return mode == FilterMode::Include ? "include" : "exclude";
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes =
      argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  if (megabytes == 0) {
    std::fprintf(stderr, "usage: porone_bench [megabytes]\n");
    return 2;
  }
  const std::size_t size = megabytes * 1'000'000;
  const detail::Kernel fastest = detail::KernelInUse();

  Random random(kStart);
  const Alphabet alphabet;
  const std::string thousand = ThousandCharacters(random);
  std::vector<Input> inputs;
  inputs.push_back({"CP932 mixed", 932, MixedText(random, alphabet, size),
                    kDefaultCondition, thousand});
  inputs.push_back({"UTF-8 mixed", 65001, ConvertToUtf8(inputs[0].text),
                    ConvertToUtf8(kDefaultCondition), ConvertToUtf8(thousand)});
  inputs.push_back({"CP932 ASCII-heavy", 932,
                    AsciiHeavyText(random, alphabet, size), kDefaultCondition,
                    thousand});

  std::printf(
      "porone_bench: %zu MB texts made from a fixed start value; kernel %s; "
      "MB = 10^6 bytes of source per second, median of %d runs (portable "
      "kernel and scan: %d); scan on a %zu MB slice (%zu MB with 1,000 "
      "characters)\n\n",
      megabytes, detail::KernelName(fastest), kRepeats, kSlowRepeats,
      kScanSlice / 1'000'000, kLongScanSlice / 1'000'000);
  std::printf("%-18s %-9s %-8s %6s %9s %9s %8s %8s %7s %7s %7s\n", "input",
              "condition", "mode", "kept", "filter", "portable", "copy", "scan",
              "f/copy", "f/scan", "1000/def");
  std::printf("%-18s %-9s %-8s %6s %9s %9s %8s %8s %7s %7s %7s\n", "", "", "",
              "", "MB/s", "MB/s", "MB/s", "MB/s", "", "", "");

  for (const Input& in : inputs) {
    // The memory limit: a new string of the source's size, written once.
    std::string copy;
    const double copySpeed = Speed(
        in.text.size(), kRepeats,
        [&] {
          copy = std::string(in.text);
          KeepAlive(copy.data());
        },
        [&] { std::string().swap(copy); });

    for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      double defaultSpeed = 0;
      for (const bool isDefault : {true, false}) {
        const std::string& condition =
            isDefault ? in.defaultCondition : in.thousand;
        const double kept =
            100.0 *
            static_cast<double>(
                porone::FilterText(in.text, condition, mode, in.cp).size()) /
            static_cast<double>(in.text.size());
        const double filter =
            FilterSpeed(in.text, condition, mode, in.cp, kRepeats);
        detail::UseKernel(detail::Kernel::Portable);
        const double portable =
            FilterSpeed(in.text, condition, mode, in.cp, kSlowRepeats);
        detail::UseKernel(fastest);

        const std::string_view slice = std::string_view(in.text).substr(
            0, isDefault ? kScanSlice : kLongScanSlice);
        const double scan =
            Speed(slice.size(), isDefault ? kSlowRepeats : 1, [&] {
              const std::string r =
                  porone::testing::DescribedScan(slice, condition, mode, in.cp);
              KeepAlive(r.data());
            });
        if (isDefault) defaultSpeed = filter;

        char ratio[16] = "-";
        if (!isDefault)
          std::snprintf(ratio, sizeof ratio, "%.2f", defaultSpeed / filter);
        std::printf(
            "%-18s %-9s %-8s %5.1f%% %9.0f %9.0f %8.0f %8.1f %7.2f %7.0f %7s\n",
            in.name, isDefault ? "default" : "1000", ModeName(mode), kept,
            filter, portable, copySpeed, scan, filter / copySpeed,
            filter / scan, ratio);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
