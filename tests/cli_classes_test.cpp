// porone-filter's character classes without a process: the class options on
// the command line, filtering by a class in CP932 and UTF-8, --list-classes,
// and the README's and the manual page's class lists against the classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "classes.h"
#include "encoding.h"
#include "options.h"
#include "porone/char_classes.h"
#include "run.h"
#include "support/memory_file.h"

namespace porone::cli {
namespace {

const Encoding& Utf8() {
  static const Encoding e = *FindEncoding("utf-8");
  return e;
}
const Encoding& Cp932() {
  static const Encoding e = *FindEncoding("cp932");
  return e;
}

std::string ToCp932(const std::string& utf8) {
  const OrFault<std::string> c = ConvertChars(utf8, Utf8(), Cp932());
  EXPECT_TRUE(std::holds_alternative<std::string>(c));
  return std::holds_alternative<std::string>(c) ? std::get<std::string>(c) : "";
}

std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t k = 0; k < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[k]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int j = 1; j < n; ++j) c = c << 6 | (utf8[k + j] & 0x3F);
    out += c;
    k += n;
  }
  return out;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// porone-filter's Main in a locale of `charset`, `input` on standard input.
Outcome RunMain(std::vector<const char*> args, const std::string& input,
                const std::string& charset = "UTF-8") {
  const testing::MemoryFile in(input);
  const testing::MemoryFile out;
  char* errText = nullptr;
  std::size_t errSize = 0;
  std::FILE* err = ::open_memstream(&errText, &errSize);
  Outcome o;
  o.status = Main(args, Locale{charset}, Streams{in.fd(), out.fd(), err});
  std::fclose(err);
  o.err.assign(errText, errSize);
  std::free(errText);
  o.out = out.Content();
  return o;
}

// --- filtering by a class

// A little of every kind, and characters of no class (※, CR LF); then what
// CP932 cannot hold: 𠮟 (jōyō), and が written as か and a combining mark.
const std::string kCp932Text =
    "ゝあ" "ヴー" "ｰｱ" "Ａ１" "a1" "々、！\\" " \t\u3000" "亜鬱" "亞噂" "嘘叱" "丐" "一飛猫" "※\r\n";
const std::string kMixedText = kCp932Text + "𠮟" "か\u3099";

// Whether `c` is one of the class's characters in an encoding: a member, or
// the stand-in of a member that `table` (CP932, say) cannot hold; without a
// table, in UTF-8, which holds every member.
bool InClass(const CharClass& cc, char32_t c, const CharTable* table) {
  if (Contains(cc, c)) return true;
  if (table == nullptr) return false;
  return std::any_of(cc.standIns.begin(), cc.standIns.end(), [&](const StandIn& s) {
    return s.form == c && table->Forms(s.member).empty();
  });
}

// The characters of `text` that pass, by the class sets themselves.
std::string Expected(const std::string& text, const std::vector<const CharClass*>& classes,
                     FilterMode mode, const CharTable* table = nullptr) {
  std::string out;
  const std::u32string cps = CodePoints(text);
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (c == U'\r' && k + 1 < cps.size() && cps[k + 1] == U'\n') {
      // CR LF is one character, and in no class.
      if (mode == FilterMode::Exclude) out += "\r\n";
      ++k;
      continue;
    }
    bool listed = false;
    for (const CharClass* cc : classes) listed = listed || InClass(*cc, c, table);
    if (listed == (mode == FilterMode::Include)) AppendUtf8(c, out);
  }
  return out;
}

TEST(ClassFilter, EachClassInUtf8AndCp932) {
  const std::unique_ptr<CharTable> cp932 = CharTable::Open(Cp932());
  for (const CharClass& c : CharClasses()) {
    for (const FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      SCOPED_TRACE(std::string(c.name) + (mode == FilterMode::Include ? " include" : " exclude"));
      const std::string option = std::string(mode == FilterMode::Include ? "--include-class="
                                                                         : "--exclude-class=") +
                                 std::string(c.name);
      const Outcome utf8 = RunMain({option.c_str(), "-E", "utf-8"}, kMixedText);
      EXPECT_EQ(utf8.status, kExitOk) << utf8.err;
      EXPECT_EQ(utf8.out, Expected(kMixedText, {&c}, mode));
      const Outcome sjis = RunMain({"-E", "cp932", option.c_str()}, ToCp932(kCp932Text));
      EXPECT_EQ(sjis.status, kExitOk) << sjis.err;
      EXPECT_EQ(sjis.out, ToCp932(Expected(kCp932Text, {&c}, mode, cp932.get())));
    }
  }
}

// Cases of a class at work on a short text, each the way a user meets it.
TEST(ClassFilter, KeepsWhatEachJobNeeds) {
  const struct {
    const char* what;
    std::vector<const char*> args;
    std::string text, expected;  // UTF-8; in CP932 when the args say -E cp932
  } kCases[] = {
      // The kanji of a text that a third-grader has not learnt, each once.
      {"grades",
       {"-u", "--exclude-class=kyoiku-1,kyoiku-2,kyoiku-3,hiragana,katakana,symbols,spaces", "-x",
        "\r\n"},
       "一年生の子どもが花を見た。犬と猫、飛行機。\r\n校庭で遊ぶ猫。\r\n",
       "猫飛機"},
      {"grades in CP932",
       {"-E", "cp932", "-u", "--exclude-class=kyoiku-1,kyoiku-2,kyoiku-3,hiragana,katakana,symbols,spaces",
        "-x", "\r\n"},
       "一年生の子どもが花を見た。犬と猫、飛行機。\r\n校庭で遊ぶ猫。\r\n",
       "猫飛機"},
      {"all grades", {"--include-class=kyoiku"}, "亜一愛異猫", "一愛異"},
      // A Shift_JIS text's 叱 填 剥 頬 are jōyō: CP932 has no 𠮟 塡 剝 頰.
      {"popular forms kept", {"-E", "cp932", "--include-class=joyo"}, "叱る填剥頬亜嘘", "叱填剥頬亜"},
      {"popular forms removed", {"-E", "cp932", "--exclude-class=joyo"}, "叱る填剥頬亜嘘", "る嘘"},
      // UTF-8 holds the official forms, which alone are the class there.
      {"official forms in UTF-8", {"--include-class=joyo"}, "𠮟叱塡填剝剥頰頬", "𠮟塡剝頰"},
      // Decomposed kana (as macOS writes them): the sound marks go with the
      // letter.
      {"decomposed hiragana kept", {"--include-class=hiragana"},
       "か\u3099き\u3099く\u3099は\u309A", "か\u3099き\u3099く\u3099は\u309A"},
      {"decomposed kana removed", {"--exclude-class=hiragana,katakana"},
       "か\u3099アカ\u3099亜ハ\u309A", "亜"},
  };
  for (const auto& t : kCases) {
    SCOPED_TRACE(t.what);
    const bool cp932 = std::string_view(t.args[0]) == "-E";
    const Outcome o = RunMain(t.args, cp932 ? ToCp932(t.text) : t.text);
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.out, cp932 ? ToCp932(t.expected) : t.expected);
  }
}

TEST(ClassFilter, JoinsTheListOfItsModeAndOtherClasses) {
  const std::string text = "亜叱剥あア、\r\n" "填ｱ";
  const Outcome keep = RunMain({"-E", "sjis", "-i", "あ", "--include-class=joyo,halfwidth-kana"},
                               ToCp932(text));
  EXPECT_EQ(keep.status, kExitOk) << keep.err;
  EXPECT_EQ(keep.out, ToCp932("亜叱剥あ填ｱ"));
  const Outcome drop = RunMain({"--exclude-class=hiragana", "-x", "、", "--exclude-class=katakana"},
                               text);
  EXPECT_EQ(drop.status, kExitOk) << drop.err;
  EXPECT_EQ(drop.out, "亜叱剥\r\n填ｱ");
}

TEST(ClassFilter, UnknownClassAndTwoModesAreUsageFaultsNamingTheClasses) {
  const Outcome unknown = RunMain({"--include-class=joyo,kanji"}, "亜");
  EXPECT_EQ(unknown.status, kExitUsage);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("porone-filter: unknown class 'kanji'; the classes are hiragana, "),
            std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("jis1, jis2, han\nTry 'porone-filter --help'"), std::string::npos)
      << unknown.err;
  const Outcome mixed = RunMain({"-i", "a", "--exclude-class=joyo"}, "亜");
  EXPECT_EQ(mixed.status, kExitUsage);
  EXPECT_EQ(mixed.out, "");
}

// A line of --list-classes: name, Japanese name, count[, held "in" encoding].
struct ListedClass {
  std::string name, japanese;
  std::size_t count = 0, held = 0;
  std::string in;
};

std::vector<ListedClass> ParseList(const std::string& text) {
  std::vector<ListedClass> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    ListedClass row;
    std::string word;
    fields >> row.name >> row.japanese >> row.count;
    if (fields >> row.held >> word >> row.in) {
      EXPECT_EQ(word, "in");
    }
    rows.push_back(row);
  }
  return rows;
}

// --- class names

// Every name --list-classes prints is taken back, ASCII in any case, and a
// list may have spaces around its commas; what is no name is refused.
TEST(ClassNames, AreTakenAsTheProgramPrintsThem) {
  for (const CharClass& c : CharClasses()) {
    std::string upper(c.name);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& given : {std::string(c.japaneseName), upper}) {
      const OrFault<std::vector<std::string>> names = ClassNamesIn(given);
      ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(names)) << given;
      EXPECT_EQ(std::get<std::vector<std::string>>(names), std::vector<std::string>{std::string(c.name)})
          << given;
    }
  }
  const struct {
    const char* list;
    std::vector<std::string> names;  // none: refused
  } kCases[] = {
      {"漢字", {"han"}},
      {"HAN", {"han"}},
      {"Hiragana", {"hiragana"}},
      {"han, joyo", {"han", "joyo"}},
      {" han ,\tjoyo ", {"han", "joyo"}},
      {"教育漢字1年,KYOIKU-2, 教育漢字", {"kyoiku-1", "kyoiku-2", "kyoiku"}},
      {"JIS第1水準,jis2", {"jis1", "jis2"}},
      {"", {}},
      {"han,", {}},
      {"han,,joyo", {}},
      {" , ", {}},
      {"ha n", {}},
      {"漢", {}},
      {"漢字 水準", {}},
      {"ｈａｎ", {}},  // full-width letters are other characters
      {"kyoiku-7", {}},
      {"1年", {}},  // a grade's entry in the window's menu, not its name
  };
  for (const auto& t : kCases) {
    SCOPED_TRACE(t.list);
    const OrFault<std::vector<std::string>> names = ClassNamesIn(t.list);
    if (t.names.empty()) {
      ASSERT_TRUE(std::holds_alternative<Fault>(names));
      EXPECT_EQ(std::get<Fault>(names).status, kExitUsage);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(names));
      EXPECT_EQ(std::get<std::vector<std::string>>(names), t.names);
    }
  }
  // And on the command line, in the mode of its option.
  const Outcome kanji = RunMain({"--include-class=漢字, HIRAGANA"}, "亜aあア");
  EXPECT_EQ(kanji.status, kExitOk) << kanji.err;
  EXPECT_EQ(kanji.out, "亜あ");
}

// In a locale of another encoding, --list-classes prints the Japanese names
// in it, and those bytes name the classes on the command line too.
TEST(ClassNames, AreTakenInTheLocalesEncodingAsPrintedThere) {
  for (const char* charset : {"EUC-JP", "SHIFT_JIS"}) {
    SCOPED_TRACE(charset);
    const Outcome listed = RunMain({"--list-classes"}, "", charset);
    ASSERT_EQ(listed.status, kExitOk) << listed.err;
    const std::vector<ListedClass> rows = ParseList(listed.out);
    ASSERT_EQ(rows.size(), CharClasses().size());
    for (const ListedClass& row : rows) {
      EXPECT_NE(row.japanese, FindCharClass(row.name)->japaneseName) << row.name << " is in UTF-8";
      const std::string option = "--include-class=" + row.japanese;
      const Outcome kept = RunMain({option.c_str(), "-E", "utf-8"}, "亜", charset);
      EXPECT_EQ(kept.status, kExitOk) << row.name << ": " << kept.err;
      EXPECT_EQ(kept.out, Contains(*FindCharClass(row.name), U'亜') ? "亜" : "") << row.name;
    }
  }
}

// --- --list-classes

TEST(ListClasses, NamesEachClassWithItsSizeAndWhatAnEncodingHolds) {
  const Outcome plain = RunMain({"--list-classes"}, "");
  EXPECT_EQ(plain.status, kExitOk) << plain.err;
  const std::vector<ListedClass> rows = ParseList(plain.out);
  ASSERT_EQ(rows.size(), CharClasses().size()) << plain.out;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const CharClass& c = CharClasses()[k];
    EXPECT_EQ(rows[k].name, c.name);
    EXPECT_EQ(rows[k].japanese, c.japaneseName);
    EXPECT_EQ(rows[k].count, c.codePoints.size());
    EXPECT_EQ(rows[k].in, "");
  }

  // In CP932: all of both JIS levels, of the half-width kana, of the grades;
  // all the jōyō kanji, 𠮟 塡 剝 頰 as 叱 填 剥 頬; not ゔ ゕ ゖ ゟ nor ヷ ヸ ヹ ヺ
  // ヿ nor the combining sound marks; and in UTF-8 all.
  const std::pair<std::string, std::size_t> kCp932[] = {
      {"hiragana", 85}, {"katakana", 89}, {"halfwidth-kana", 63}, {"joyo", 2136},
      {"kyoiku-1", 80}, {"kyoiku-4", 202}, {"kyoiku", 1026},
      {"jis1", 2965},   {"jis2", 3390},   {"spaces", 3},
  };
  const Outcome sjis = RunMain({"--list-classes", "-E", "cp932"}, "");
  EXPECT_EQ(sjis.status, kExitOk) << sjis.err;
  for (const ListedClass& row : ParseList(sjis.out)) {
    EXPECT_EQ(row.in, "cp932");
    for (const auto& [name, held] : kCp932) {
      if (row.name == name) {
        EXPECT_EQ(row.held, held) << name;
      }
    }
    EXPECT_LT(row.held, row.count + 1);
  }
  for (const ListedClass& row : ParseList(RunMain({"--list-classes", "-E", "utf-8"}, "").out)) {
    EXPECT_EQ(row.held, row.count) << row.name;
  }
  // Each count is how many characters the class gives the filter there,
  // each in every form CP932 has for it: characters, not forms.
  const std::unique_ptr<CharTable> table = CharTable::Open(Cp932());
  for (const ListedClass& row : ParseList(sjis.out)) {
    SCOPED_TRACE(row.name);
    const std::string option = "--include-class=" + row.name;
    const std::string all = ClassChars({row.name}, Cp932());
    const Outcome kept = RunMain({"-E", "cp932", option.c_str()}, all + ToCp932("※"));
    EXPECT_EQ(kept.out, all);
    std::set<char32_t> characters;
    const UnitCutter cut(kCodePageShiftJis);
    for (std::string_view rest = all; !rest.empty(); rest.remove_prefix(cut(rest))) {
      const CharTable::Character c = table->Read(rest.substr(0, cut(rest)));
      EXPECT_EQ(c.length, cut(rest));
      EXPECT_TRUE(InClass(*FindCharClass(row.name), c.c, table.get()));
      characters.insert(c.c);
    }
    EXPECT_EQ(characters.size(), row.held);
  }

  const Outcome unknown = RunMain({"--list-classes", "-E", "ebcdic-x"}, "");
  EXPECT_EQ(unknown.status, kExitUsage);
  EXPECT_NE(unknown.err.find("unknown encoding 'ebcdic-x'"), std::string::npos);
}

// Every unit of one or two bytes that CP932 or CP950 reads as a member of a
// class is in the class there: the NEC and IBM doubles of CP932 (增 ED81
// and FA9D, ∵ 81E6, 879A and FA5B, …) and CP950's box drawings, whichever
// form a text holds.
TEST(ClassFilter, TakesEveryFormOfEachMember) {
  for (const char* name : {"cp932", "cp950"}) {
    const Encoding encoding = *FindEncoding(name);
    const std::unique_ptr<CharTable> table = CharTable::Open(encoding);
    const UnitCutter cut(encoding.codePage);
    for (const CharClass& c : CharClasses()) {
      SCOPED_TRACE(std::string(name) + " " + std::string(c.name));
      const std::string all = ClassChars({std::string(c.name)}, encoding);
      std::set<std::string_view> units;
      for (std::string_view rest = all; !rest.empty(); rest.remove_prefix(cut(rest))) {
        units.insert(rest.substr(0, cut(rest)));
      }
      std::size_t missing = 0, forms = 0;
      for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
          const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
          const std::string_view unit(pair, cut(std::string_view(pair, 2)));
          if (unit.size() == 1 && second != 0) continue;  // met once, with 0
          const CharTable::Character read = table->Read(unit);
          if (read.length != unit.size() || !InClass(c, read.c, table.get())) continue;
          ++forms;
          if (!units.contains(unit)) {
            ++missing;
            ADD_FAILURE() << ::testing::PrintToString(std::string(unit)) << " is left out";
          }
        }
      }
      EXPECT_EQ(missing, 0u);
      EXPECT_EQ(forms, units.size());
    }
  }
  // Of the 776 jinmeiyō kanji CP932 holds, 18 are among the IBM extensions
  // that stand there twice.
  const std::string jinmeiyo = ClassChars({"jinmeiyo"}, Cp932());
  std::size_t units = 0;
  const UnitCutter cut(kCodePageShiftJis);
  for (std::string_view rest = jinmeiyo; !rest.empty(); rest.remove_prefix(cut(rest))) ++units;
  EXPECT_EQ(units, 776u + 18u);
}

// --- the documents

std::string ReadSource(const char* path) {
  std::ifstream in(std::string(PORONE_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(in) << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cells of a Markdown table row, trimmed.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  for (std::string cell; std::getline(in, cell, '|');) {
    const std::size_t first = cell.find_first_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
  }
  return cells;
}

TEST(ClassDocuments, TheReadmeTableAndTheManualPageAgreeWithTheClasses) {
  const std::string readme = ReadSource("README.md");
  const std::string manual = ReadSource("cli/porone-filter.1");
  const std::vector<ListedClass> inCp932 =
      ParseList(RunMain({"--list-classes", "-E", "cp932"}, "").out);
  ASSERT_EQ(inCp932.size(), CharClasses().size());
  for (std::size_t k = 0; k < CharClasses().size(); ++k) {
    const CharClass& c = CharClasses()[k];
    const std::string count = std::to_string(c.codePoints.size());
    // README: | `hiragana` | ひらがな | what it holds | 89 | 85 |
    const std::string row = "| `" + std::string(c.name) + "` | ";
    const std::size_t at = readme.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    const std::vector<std::string> cells = Cells(readme.substr(at, readme.find('\n', at) - at));
    ASSERT_EQ(cells.size(), 6u) << row;
    EXPECT_EQ(cells[2], c.japaneseName);
    EXPECT_EQ(cells[4], count) << c.name;
    EXPECT_EQ(cells[5], std::to_string(inCp932[k].held)) << c.name;
    // Manual page: \fBhiragana\fR (ひらがな, 89)
    std::string manName;
    for (const char ch : c.name) manName += ch == '-' ? std::string("\\-") : std::string(1, ch);
    // The page is ASCII: the Japanese name stands there as groff escapes.
    std::string manJapanese;
    for (const char32_t cp : CodePoints(c.japaneseName)) {
      if (cp < 0x80) {
        manJapanese += static_cast<char>(cp);
        continue;
      }
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(cp));
      manJapanese += escape;
    }
    const std::string entry = "\\fB" + manName + "\\fR (" + manJapanese + ", " + count + ")";
    EXPECT_NE(manual.find(entry), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace porone::cli
