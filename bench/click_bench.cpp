// click_bench: what one click of "結果" costs on a large text, in time and in
// memory, step by step: reading the upper box (Memo2) out of Qt, filtering,
// writing the result into the lower box (Memo1; when it already holds the
// result this is only the comparison), and the events that follow (layout,
// paint). The window is built as the program builds it, offscreen; its banner
// never starts, so no browser engine runs.
//
// The text is mixed Japanese prose in UTF-8 with CR LF lines, made from a
// fixed start value, so every run clicks on the same bytes. The condition is
// the window's default one.
//
//   click_bench [megabytes]...     (default 10 50; each size in a process of
//                                   its own, so that the peaks do not mix)
//
// Memory: the process's resident size before a click (after giving back
// what the allocator held free), its resident high-water mark during the
// click (reset just before it through /proc/self/clear_refs), and the
// difference, what the click adds at its worst moment.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Application.h"
#include "BrowserEngine.h"
#include "Startup.h"
#include "TextBox.h"
#include "Timer.h"
#include "Unit1.h"
#include "koukoku2.h"
#include "porone/filter.h"
#include "splitmix64.h"
#include "window_timing.h"

namespace {

using porone::bench::Clock;
using porone::bench::Median;
using porone::bench::Ms;
using porone::bench::SettleEvents;
using porone::platform::ReadText;
using porone::platform::WriteText;

constexpr int kRepeats = 3;

using porone::bench::Random;

void PutUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | c >> 6));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | c >> 12));
    s.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Japanese prose: mostly hiragana and kanji (a few hundred common ones, now
// and then a rare one), katakana, half-width katakana (some of them in the
// default condition), ASCII words, punctuation, CR LF every few dozen
// characters. Exactly `size` bytes.
std::string MixedJapanese(std::size_t size) {
  static constexpr char32_t kPunctuation[] = {u'、', u'。', u'・', u'ー', u'「',
                                              u'」', u'（', u'）', u'！', u'？'};
  Random random(0x706F726F6E65ULL);
  std::string s;
  s.reserve(size);
  unsigned lineLeft = 20 + random.Below(50);
  while (s.size() + 8 < size) {
    const unsigned kind = random.Below(100);
    if (kind < 40) {
      PutUtf8(s, 0x3041 + random.Below(0x53));
    } else if (kind < 68) {
      PutUtf8(s, 0x4E00 + (random.Below(4) == 0 ? random.Below(20000) : random.Below(400)));
    } else if (kind < 80) {
      PutUtf8(s, 0x30A1 + random.Below(0x56));
    } else if (kind < 85) {
      PutUtf8(s, 0xFF66 + random.Below(0x38));
    } else if (kind < 93) {
      for (unsigned n = 2 + random.Below(6); n > 0; --n) {
        s.push_back(static_cast<char>('a' + random.Below(26)));
      }
      s.push_back(' ');
    } else {
      PutUtf8(s, kPunctuation[random.Below(std::size(kPunctuation))]);
    }
    if (--lineLeft == 0) {
      s += "\r\n";
      lineLeft = 20 + random.Below(50);
    }
  }
  s.resize(size, ' ');
  return s;
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the lower box holds before the click.
enum class Before { Empty, SameResult, OtherResult };

struct Row {
  std::vector<double> read, filter, write, events, click;
  std::size_t resultBytes = 0;
  long peakKb = 0;
  long rssKb = 0;
};

class Bench {
 public:
  explicit Bench(const std::string& text) : form_(porone::CreateForm1()) {
    // The banner would start the browser engine on its first tick.
    form_->Tkoukoku1->kidou->SetEnabled(false);
    form_->show();
    form_->Memo2->setPlainText(QString::fromStdString(text));
    SettleEvents();
  }

  Row Measure(porone::FilterMode mode, Before before) {
    Row row;
    for (int i = 0; i < kRepeats; ++i) {
      // The steps the click takes, each timed.
      Prepare(mode, before);
      const auto t0 = Clock::now();
      const std::string source = ReadText(form_->Memo2);
      const std::string condition = ReadText(form_->Edit1);
      const auto t1 = Clock::now();
      std::string result = porone::FilterText(source, condition, mode, porone::kCodePageUtf8);
      const auto t2 = Clock::now();
      row.resultBytes = result.size();
      WriteText(form_->Memo1, std::move(result));
      const auto t3 = Clock::now();
      SettleEvents();
      const auto t4 = Clock::now();
      row.read.push_back(Ms(t0, t1));
      row.filter.push_back(Ms(t1, t2));
      row.write.push_back(Ms(t2, t3));
      row.events.push_back(Ms(t3, t4));
    }
    for (int i = 0; i < kRepeats; ++i) {
      // The click itself, and what it adds to the resident memory.
      Prepare(mode, before);
      const long rss = StatusKilobytes("VmRSS");
      ResetPeak();
      const auto t0 = Clock::now();
      form_->Button2->click();
      SettleEvents();
      const auto t1 = Clock::now();
      row.click.push_back(Ms(t0, t1));
      const long peak = StatusKilobytes("VmHWM");
      if (peak - rss > row.peakKb - row.rssKb) {
        row.peakKb = peak;
        row.rssKb = rss;
      }
    }
    return row;
  }

 private:
  void Choose(porone::FilterMode mode) {
    (mode == porone::FilterMode::Include ? form_->RadioButton1 : form_->RadioButton2)
        ->setChecked(true);
  }

  void Prepare(porone::FilterMode mode, Before before) {
    form_->Memo1->clear();
    if (before != Before::Empty) {
      const bool same = before == Before::SameResult;
      Choose(same ? mode
                  : mode == porone::FilterMode::Include ? porone::FilterMode::Exclude
                                                        : porone::FilterMode::Include);
      form_->Button2->click();
    }
    Choose(mode);
    SettleEvents();
    // Freed memory the allocator kept would hide what the click needs anew.
    malloc_trim(0);
  }

  std::unique_ptr<TForm1> form_;
};

int RunOne(std::size_t megabytes) {
  const std::string text = MixedJapanese(megabytes * 1'000'000);
  const auto units = QString::fromStdString(text).size();
  const auto lines = std::count(text.begin(), text.end(), '\n');
  std::printf("\nA click on %zu MB of mixed Japanese text (UTF-8: %zu bytes, %lld UTF-16 units, "
              "%ld lines), the default condition; ms, medians of %d:\n",
              megabytes, text.size(), static_cast<long long>(units),
              static_cast<long>(lines) + 1, kRepeats);
  Bench bench(text);
  std::printf("%-8s %-13s %6s %8s %8s %8s %8s | %8s | %9s %8s %8s\n", "mode", "Memo1 before",
              "kept", "read", "filter", "write", "events", "click", "RSS MB", "peak MB", "added");
  struct Case {
    const char* mode;
    porone::FilterMode filterMode;
    const char* before;
    Before state;
  };
  const Case cases[] = {
      {"exclude", porone::FilterMode::Exclude, "empty", Before::Empty},
      {"exclude", porone::FilterMode::Exclude, "same result", Before::SameResult},
      {"exclude", porone::FilterMode::Exclude, "other result", Before::OtherResult},
      {"include", porone::FilterMode::Include, "empty", Before::Empty},
      {"include", porone::FilterMode::Include, "same result", Before::SameResult},
  };
  for (const Case& c : cases) {
    const Row row = bench.Measure(c.filterMode, c.state);
    std::printf("%-8s %-13s %5.1f%% %8.1f %8.1f %8.1f %8.1f | %8.1f | %9.1f %8.1f %8.1f\n",
                c.mode, c.before, 100.0 * row.resultBytes / text.size(), Median(row.read), Median(row.filter), Median(row.write),
                Median(row.events), Median(row.click), row.rssKb / 1000.0, row.peakKb / 1000.0,
                (row.peakKb - row.rssKb) / 1000.0);
    std::fflush(stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10, 50};
  std::printf("kept: the result's share of the source; read: ReadText of Memo2 and Edit1; "
              "filter: FilterText; write: WriteText into Memo1 (with the result already there: "
              "the comparison alone); events: layout and paint after it; click: the button's "
              "whole click, events included.\n");
  std::fflush(stdout);
  for (const std::size_t megabytes : sizes) {
    // One process per size: a large size's pages would count in a small one's peak.
    const pid_t child = fork();
    if (child == 0) {
      porone::platform::InitializeBrowserEngine();
      porone::platform::TApplication application(argc, argv);
      application.SetTitle(QStringLiteral("ぽろね"));
      std::_Exit(RunOne(megabytes));
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
