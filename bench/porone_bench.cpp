// porone_bench: how fast the filter runs, next to the figures that give it
// meaning: copying the source into fresh memory (what a caller of
// FilterText pays: both the copy and the filter write new pages, and the
// page faults are most of a copy's time), memcpy into a buffer written
// before (the machine's true limit, which a filter appending to a reused
// buffer is measured against), and the plain unit-by-unit scan that the
// filter must equal.
//
// Makes its own texts from a fixed start value, so every run filters the
// same bytes, and prints one table, headed by the processor and the
// kernel in use: each text with three conditions, the window's default,
// 1,000 characters, and all kanji classes (jōyō, jinmeiyō, both JIS
// levels: about 10,000 characters, fewer in CP932). The machines it runs
// on are shared and noisy, so each ratio comes from rounds in which the
// works it compares run one right after the other, and its spread is
// printed next to it. With --process, it then times porone-filter, cat
// and tr -d as whole processes on a file of the mixed CP932 text.
//
//   porone_bench [megabytes] [--process PATH_OF_PORONE_FILTER]
//                                (default 100 MB, no process comparison)
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "porone/char_classes.h"
#include "porone/filter.h"
#include "porone/filter_kernel.h"
#include "splitmix64.h"
#include "support/default_texts.h"
#include "support/plain_scan.h"

namespace {

using porone::CodePage;
using porone::FilterMode;
namespace detail = porone::detail;

constexpr std::uint64_t kStart = 0x706F726F6E65ULL;  // the same texts every run
constexpr int kRounds = 11;
constexpr int kSlowRepeats = 3;
constexpr int kProcessRounds = 11;
constexpr std::size_t kScanSlice = 10'000'000;
// The plain scan with a thousand characters is a thousand times slower;
// a smaller slice keeps the run short, and smaller still with all kanji.
constexpr std::size_t kLongScanSlice = 300'000;
constexpr std::size_t kKanjiScanSlice = 30'000;

using porone::bench::Random;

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

// The characters of a UTF-8 text that CP932 holds, in CP932; the others
// are left out.
std::string ConvertToCp932Dropping(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv has no CP932");
  }
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t n = 1;
    while (at + n < utf8.size() && (utf8[at + n] & 0xC0) == 0x80) ++n;
    char* in = const_cast<char*>(utf8.data() + at);
    std::size_t inLeft = n;
    char converted[8];
    char* o = converted;
    std::size_t outLeft = sizeof converted;
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1)) {
      out.append(converted, static_cast<std::size_t>(o - converted));
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    at += n;
  }
  iconv_close(cd);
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
const std::string& kDefaultCondition =
    porone::testing::window_default::kConditionSjis;

// The median and the quartiles of a set of measurements.
struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {v[n / 2], v[(n - 1) / 4], v[n - 1 - (n - 1) / 4]};
}

// One piece of timed work: `run` is timed; `release`, which frees what the
// run before made, runs before the clock starts, so that no run pays for
// giving back the memory of another.
struct Work {
  std::function<void()> run;
  std::function<void()> release = [] {};
};

double Seconds(const Work& work) {
  work.release();
  const auto start = std::chrono::steady_clock::now();
  work.run();
  const auto stop = std::chrono::steady_clock::now();
  work.release();
  return std::chrono::duration<double>(stop - start).count();
}

// Runs the works in turn, `rounds` times over, and gives each one's times.
// A noisy moment of the machine then falls on neighbouring runs of all of
// them alike, and the ratio of two works in one round holds where their
// times do not.
std::vector<std::vector<double>> Interleaved(const std::vector<Work>& works,
                                             int rounds) {
  // One round first that counts for nothing: the first runs after a while
  // of other work (making texts, another input) measured slow and fast at
  // random, the page cache, the allocator and the processor's clock
  // settling in.
  for (const Work& work : works) Seconds(work);
  std::vector<std::vector<double>> times(works.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < works.size(); ++i) {
      times[i].push_back(Seconds(works[i]));
    }
  }
  return times;
}

// The ratios a[r] / b[r] of each round.
Spread Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
  return SpreadOf(r);
}

Spread Scaled(Spread s, double factor) {
  return {s.median * factor, s.low * factor, s.high * factor};
}

double MegabytesPerSecond(std::size_t bytes, const std::vector<double>& times) {
  return static_cast<double>(bytes) / 1e6 / SpreadOf(times).median;
}

// FilterText, making its result as a caller gets it.
Work FilterWork(std::string_view source, const std::string& condition,
                FilterMode mode, CodePage cp, std::string& result) {
  return {[&result, source, &condition, mode, cp] {
            result = porone::FilterText(source, condition, mode, cp);
            KeepAlive(result.data());
          },
          [&result] { std::string().swap(result); }};
}

// The memory limit: a new string of the source's size, written once.
Work CopyWork(std::string_view source, std::string& copy) {
  return {[&copy, source] {
            copy = std::string(source);
            KeepAlive(copy.data());
          },
          [&copy] { std::string().swap(copy); }};
}

// The filter as a caller that keeps its result buffer from one text to the
// next: a compiled Filter appending to a string whose pages are written
// already, so that no page fault falls on the filter.
Work ReusedFilterWork(std::string_view source, const porone::Filter& filter,
                      std::string& buffer) {
  return {[&buffer, &filter, source] {
    buffer.clear();
    filter.Append(source, buffer);
    KeepAlive(buffer.data());
  }};
}

// The true limit of the machine: memcpy of the source into a buffer of its
// size written before, so that it pays for no page fault either.
Work ReusedCopyWork(std::string_view source, std::string& buffer) {
  buffer.assign(source.size(), '\0');
  return {[&buffer, source] {
    std::memcpy(buffer.data(), source.data(), source.size());
    KeepAlive(buffer.data());
  }};
}

// The processor, as the system names it, with its family and model
// numbers, which tell its generation where the name does not.
std::string ProcessorName() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (f == nullptr) return "unknown processor";
  std::string name, family, model;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const std::string_view l(line);
    const auto value = [&] {
      std::string v(l.substr(l.find(':') + 1));
      v.erase(0, v.find_first_not_of(' '));
      while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
      return v;
    };
    if (l.find(':') == std::string_view::npos) continue;
    if (name.empty() && l.starts_with("model name")) name = value();
    if (family.empty() && l.starts_with("cpu family")) family = value();
    if (model.empty() && l.starts_with("model\t")) model = value();
    if (!name.empty() && !family.empty() && !model.empty()) break;
  }
  std::fclose(f);
  if (name.empty()) return "unknown processor";
  return name + " (family " + family + ", model " + model + ")";
}

// A condition of the table: the window's default, or a long list.
struct Condition {
  const char* name;
  std::string text;
  std::size_t scanSlice;  // bytes of the slice the plain scan goes over
};

struct Input {
  const char* name;
  CodePage cp;
  std::string text;
  // The default condition first: each other is compared with it.
  std::vector<Condition> conditions;
};

const char* ModeName(FilterMode mode) {
  return mode == FilterMode::Include ? "include" : "exclude";
}

// "0.85 (0.83-0.87)": the median ratio and its quartiles; whole numbers
// from 100 on.
std::string Show(const Spread& s) {
  char text[64];
  if (s.median >= 100) {
    std::snprintf(text, sizeof text, "%.0f (%.0f-%.0f)", s.median, s.low,
                  s.high);
  } else {
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", s.median, s.low,
                  s.high);
  }
  return text;
}

void PrintTable(const std::vector<Input>& inputs, std::size_t megabytes) {
  std::printf(
      "porone_bench: %zu MB texts made from a fixed start value; %s; "
      "kernel %s\n"
      "MB/s = 10^6 bytes of source per second (medians); each ratio is the "
      "median of %d rounds (after one not counted) in which the works "
      "compared run one after the other (copy into fresh memory, memcpy "
      "into a buffer written before, then each condition: the default, "
      "1,000 characters, all kanji classes of about 10,000, the filter "
      "making its result in fresh memory and appending to a buffer it "
      "filled before), with the quartiles of the rounds after it;\n"
      "fresh = the filter's result in new memory, as FilterText gives it, "
      "against a copy into new memory (both pay for the page faults of "
      "what they write); reused = the filter appending to a buffer kept "
      "from the round before, against memcpy into a buffer kept likewise "
      "(no page faults: the machine's true limit); /default: the filter's "
      "time with the row's condition over its time with the default one; "
      "the portable kernel: median of %d runs; filter / scan: %d rounds on a "
      "%zu MB slice (%zu KB with 1,000 characters, %zu KB with the kanji)"
      "\n\n",
      megabytes, ProcessorName().c_str(),
      detail::KernelName(detail::KernelInUse()), kRounds, kSlowRepeats,
      kSlowRepeats, kScanSlice / 1'000'000, kLongScanSlice / 1'000,
      kKanjiScanSlice / 1'000);
  std::printf(
      "%-18s %-9s %-8s %6s %7s %7s %7s %7s %9s %7s %-17s %-17s %-17s "
      "%-17s\n",
      "input", "condition", "mode", "kept", "fresh", "copy", "reused",
      "memcpy", "portable", "scan", "fresh/copy", "reused/memcpy",
      "filter/scan", "/default");
  std::printf("%-18s %-9s %-8s %6s %7s %7s %7s %7s %9s %7s\n", "", "", "", "",
              "MB/s", "MB/s", "MB/s", "MB/s", "MB/s", "MB/s");
  const detail::Kernel fastest = detail::KernelInUse();
  for (const Input& in : inputs) {
    for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      std::string copy, copyBuffer;
      const std::size_t n = in.conditions.size();
      std::vector<std::string> results(n), buffers(n);
      std::vector<porone::Filter> filters;
      for (const Condition& c : in.conditions) {
        filters.emplace_back(c.text, mode, in.cp);
      }
      // Fresh copy, reused memcpy, then per condition fresh and reused.
      std::vector<Work> works = {CopyWork(in.text, copy),
                                 ReusedCopyWork(in.text, copyBuffer)};
      for (std::size_t c = 0; c < n; ++c) {
        works.push_back(FilterWork(in.text, in.conditions[c].text, mode, in.cp,
                                   results[c]));
        works.push_back(ReusedFilterWork(in.text, filters[c], buffers[c]));
      }
      const auto times = Interleaved(works, kRounds);
      const auto& freshCopy = times[0];
      const auto& reusedCopy = times[1];
      for (std::size_t c = 0; c < n; ++c) {
        const Condition& condition = in.conditions[c];
        const auto& freshTimes = times[2 + 2 * c];
        const auto& reusedTimes = times[3 + 2 * c];
        const double kept = 100.0 * static_cast<double>(buffers[c].size()) /
                            static_cast<double>(in.text.size());

        std::string portableResult;
        detail::UseKernel(detail::Kernel::Portable);
        const auto portable = Interleaved(
            {FilterWork(in.text, condition.text, mode, in.cp, portableResult)},
            kSlowRepeats);
        detail::UseKernel(fastest);

        const std::string_view slice =
            std::string_view(in.text).substr(0, condition.scanSlice);
        // The filter goes over the slice as many times as makes a run of
        // tens of milliseconds, which the clock and the machine's noise do
        // not swamp; the scan once.
        const int passes = static_cast<int>(
            std::max<std::size_t>(1, 2 * kScanSlice / slice.size()));
        std::string sliceResult;
        const auto scan = Interleaved(
            {{[&] {
               for (int i = 0; i < passes; ++i) {
                 sliceResult =
                     porone::FilterText(slice, condition.text, mode, in.cp);
                 KeepAlive(sliceResult.data());
               }
             },
              [&] { std::string().swap(sliceResult); }},
             {[&] {
               const std::string r = porone::testing::PlainScan(
                   slice, condition.text, mode, in.cp);
               KeepAlive(r.data());
             }}},
            kSlowRepeats);

        const std::size_t bytes = in.text.size();
        std::printf(
            "%-18s %-9s %-8s %5.1f%% %7.0f %7.0f %7.0f %7.0f %9.0f %7.2f "
            "%-17s %-17s %-17s %-17s\n",
            in.name, condition.name, ModeName(mode), kept,
            MegabytesPerSecond(bytes, freshTimes),
            MegabytesPerSecond(bytes, freshCopy),
            MegabytesPerSecond(bytes, reusedTimes),
            MegabytesPerSecond(bytes, reusedCopy),
            MegabytesPerSecond(bytes, portable[0]),
            MegabytesPerSecond(slice.size(), scan[1]),
            Show(Ratios(freshCopy, freshTimes)).c_str(),
            Show(Ratios(reusedCopy, reusedTimes)).c_str(),
            Show(Scaled(Ratios(scan[1], scan[0]), passes)).c_str(),
            c == 0 ? "-" : Show(Ratios(freshTimes, times[2])).c_str());
        std::fflush(stdout);
      }
    }
  }
}

// Whole processes: the seconds `argv` takes from start to exit, its
// standard input from `input` (or nothing), its output to /dev/null.
double ProcessSeconds(const std::vector<std::string>& argv,
                      const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  char cLocale[] = "LC_ALL=C";
  char* env[] = {cLocale, nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed");
  }
  return std::chrono::duration<double>(stop - start).count();
}

void WriteFile(const std::string& path, std::string_view bytes, int times) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  for (int i = 0; i < times; ++i) std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// porone-filter as it is built, with its default options, against `cat`
// (reading the file and writing it, the floor of any stream) and `tr -d`
// (the byte-wise tool people reach for, wrong for CP932) on one file in
// the page cache, output to /dev/null, in alternating rounds.
void CompareProcesses(const std::string& poroneFilter, const Input& in) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("porone_bench." + std::to_string(getpid()));
  std::filesystem::create_directory(dir);
  const std::string text = (dir / "text").string();
  const std::string list = (dir / "condition").string();
  constexpr int kCopies = 4;
  WriteFile(text, in.text, kCopies);
  const std::string& condition = in.conditions.front().text;
  WriteFile(list, condition, 1);
  const std::vector<std::string> porone = {poroneFilter, "-E", "cp932", "-X",
                                           list, text};
  const std::vector<std::string> cat = {"cat", text};
  const std::vector<std::string> tr = {"tr", "-d", condition};
  ProcessSeconds(cat, "");  // into the page cache, if it was not there
  std::vector<double> tPorone, tCat, tTr;
  for (int r = 0; r < kProcessRounds; ++r) {
    tPorone.push_back(ProcessSeconds(porone, ""));
    tCat.push_back(ProcessSeconds(cat, ""));
    tTr.push_back(ProcessSeconds(tr, text));
  }
  std::filesystem::remove_all(dir);

  const std::size_t bytes = in.text.size() * kCopies;
  std::printf(
      "\nWhole processes on %zu MB of %s in the page cache, output to "
      "/dev/null, the default condition (for tr, its bytes), median of %d "
      "alternating rounds, quartiles after each ratio:\n\n",
      bytes / 1'000'000, in.name, kProcessRounds);
  std::printf("%-44s %9s %7s\n", "command", "seconds", "MB/s");
  auto row = [&](const char* name, const std::vector<double>& t) {
    std::printf("%-44s %9.3f %7.0f\n", name, SpreadOf(t).median,
                MegabytesPerSecond(bytes, t));
  };
  row("porone-filter -E cp932 -X <condition> FILE", tPorone);
  row("cat FILE", tCat);
  row("tr -d <condition> < FILE (C locale)", tTr);
  std::printf("\nporone-filter / cat: %s   tr -d / porone-filter: %s\n",
              Show(Ratios(tPorone, tCat)).c_str(),
              Show(Ratios(tTr, tPorone)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 100;
  std::string poroneFilter;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--process" && i + 1 < argc) {
      poroneFilter = argv[++i];
    } else {
      megabytes = std::strtoul(argv[i], nullptr, 10);
    }
  }
  if (megabytes == 0) {
    std::fprintf(stderr,
                 "usage: porone_bench [megabytes] [--process PORONE_FILTER]\n");
    return 2;
  }
  const std::size_t size = megabytes * 1'000'000;

  Random random(kStart);
  const Alphabet alphabet;
  const std::string thousand = ThousandCharacters(random);
  // About 10,000 characters: every kanji class, as a user might pick them
  // all; in CP932 without the ones it cannot hold.
  std::string kanjiUtf8;
  for (const char* name : {"joyo", "jinmeiyo", "jis1", "jis2"}) {
    kanjiUtf8 += porone::Utf8Chars(*porone::FindCharClass(name));
  }
  const std::string kanjiCp932 = ConvertToCp932Dropping(kanjiUtf8);
  const std::vector<Condition> cp932Conditions = {
      {"default", kDefaultCondition, kScanSlice},
      {"1000", thousand, kLongScanSlice},
      {"kanji", kanjiCp932, kKanjiScanSlice}};
  std::vector<Input> inputs;
  inputs.push_back(
      {"CP932 mixed", 932, MixedText(random, alphabet, size), cp932Conditions});
  inputs.push_back({"UTF-8 mixed",
                    65001,
                    ConvertToUtf8(inputs[0].text),
                    {{"default", ConvertToUtf8(kDefaultCondition), kScanSlice},
                     {"1000", ConvertToUtf8(thousand), kLongScanSlice},
                     {"kanji", kanjiUtf8, kKanjiScanSlice}}});
  inputs.push_back({"CP932 ASCII-heavy", 932,
                    AsciiHeavyText(random, alphabet, size), cp932Conditions});

  PrintTable(inputs, megabytes);
  if (!poroneFilter.empty()) CompareProcesses(poroneFilter, inputs[0]);
  return 0;
}
