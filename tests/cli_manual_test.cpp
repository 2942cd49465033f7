// The manual page of porone-filter (cli/porone-filter.1) as man shows it,
// and its agreement with --help (cli/options.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "manual.h"
#include "options.h"

namespace porone::cli {
namespace {

struct Shown {
  std::string out;  // standard output and error together
  int status = -1;
};

// `man -l` of a page (by default porone-filter's) in a locale, as a pipe or
// a terminal's pager gets it.
Shown Man(const char* lang, bool forTerminal = false, const char* page = PORONE_MANUAL_PAGE) {
  std::string command = std::string("env -u LC_ALL -u LC_CTYPE -u LANGUAGE LANG=") +
                        lang + " MANWIDTH=80 " +
                        (forTerminal ? "MAN_KEEP_FORMATTING=1 " : "") +
                        "man -l '" + page + "' 2>&1";
  Shown shown;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return shown;
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) shown.out.append(block, n);
  shown.status = ::pclose(pipe);
  return shown;
}

// A terminal shows "x\bx" as a bold x and "_\bx" as an underlined one.
std::string WithoutOverstrikes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\b' && !out.empty()) {
      // Drop the character before the backspace, which is struck over.
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
        out.pop_back();
      }
      if (!out.empty()) out.pop_back();
      continue;
    }
    out += text[i];
  }
  return out;
}

// The example command lines of --help: the lines indented by two spaces
// after "Examples:".
std::set<std::string> HelpExamples() {
  std::istringstream help(HelpText());
  std::set<std::string> examples;
  bool inExamples = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "Examples:") inExamples = true;
    else if (line.empty()) inExamples = false;
    else if (inExamples && line.starts_with("  porone-filter ")) examples.insert(line.substr(2));
  }
  return examples;
}

const char* const kExamples[] = {
    "porone-filter -E cp932 -i '\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xEF\xBD\xB4\xEF\xBD\xB5' memo.txt",
    // U+3000, which looks like two spaces, is written as bash writes it.
    "porone-filter -x $'\\u3000\xE3\x80\x81\xE3\x80\x82' notes.txt > plain.txt",
    "porone-filter -E cp932 -x $'\\x1a' old.txt",
};

TEST(ManualPage, IsAsciiSoThatNoReaderOfItsBytesCanLoseACharacter) {
  std::ifstream file(PORONE_MANUAL_PAGE, std::ios::binary);
  const std::string source{std::istreambuf_iterator<char>(file), {}};
  ASSERT_FALSE(source.empty());
  for (std::size_t i = 0; i < source.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(source[i]), 0x80)
        << "byte " << i << ": write it as \\[uXXXX]";
  }
}

TEST(ManualPage, ShowsTheExamplesCharacterForCharacterInUtf8) {
  for (bool forTerminal : {false, true}) {
    SCOPED_TRACE(forTerminal ? "to a terminal" : "to a pipe");
    const Shown shown = Man("C.UTF-8", forTerminal);
    ASSERT_EQ(shown.status, 0) << shown.out;
    const std::string text = WithoutOverstrikes(shown.out);
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    for (const char* example : kExamples) {
      EXPECT_NE(text.find("\n       " + std::string(example) + "\n"), std::string::npos)
          << example << "\nin\n" << text;
    }
    EXPECT_NE(text.find("cp1361 (-i and -x take ASCII only"), std::string::npos);
  }
}

TEST(ManualPage, ShowsCodePointsWhereTheTerminalCannotShowTheCharacters) {
  const Shown shown = Man("C");
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("'<U+FF71><U+FF72><U+FF73><U+FF74><U+FF75>'"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("$'\\u3000<U+3001><U+3002>'"), std::string::npos) << shown.out;
}

TEST(ManualPage, EveryCharacterBeyondAsciiShowsAsItsCodePointInTheCLocaleWithoutWarnings) {
  // Both pages of the package; man would otherwise leave each such
  // character out and print a warning of troff's for it.
  const struct {
    const char* page;
    const char* shown;  // a line with characters beyond ASCII, as the C locale shows it
  } pages[] = {
      {PORONE_MANUAL_PAGE, "hiragana (<U+3072><U+3089><U+304C><U+306A>, 91)"},
      {PORONE_WINDOW_MANUAL_PAGE, "<U+307D><U+308D><U+306D>"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const Shown shown = Man("C", false, p.page);
    ASSERT_EQ(shown.status, 0) << shown.out;
    EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(p.shown), std::string::npos) << shown.out;
    for (const unsigned char c : shown.out) ASSERT_LT(c, 0x80) << shown.out;
  }
}

TEST(ManualPage, HasTheExamplesOfHelp) {
  const std::string text = WithoutOverstrikes(Man("C.UTF-8").out);
  const std::set<std::string> examples = HelpExamples();
  EXPECT_GE(examples.size(), std::size(kExamples));
  for (const char* example : kExamples) EXPECT_EQ(examples.count(example), 1u) << example;
  for (const std::string& example : examples) {
    EXPECT_NE(text.find("\n       " + example + "\n"), std::string::npos) << example;
  }
}

// Each option of the table --help is made from has its entry in the manual
// page, written as --help writes it, and the page has no option the table
// lacks: the two cannot drift apart.
TEST(ManualPage, ListsEveryOptionAndNoOther) {
  const std::string text = WithoutOverstrikes(Man("C.UTF-8").out);
  std::set<std::string> inTable;
  for (const OptionDef& o : OptionDefs()) {
    std::string synopsis = OptionSynopsis(o);
    synopsis.erase(0, synopsis.find_first_not_of(' '));
    EXPECT_NE(text.find("\n       " + synopsis + "\n"), std::string::npos) << synopsis;
    EXPECT_NE(HelpText().find(synopsis), std::string::npos) << synopsis;
    inTable.insert("--" + std::string(o.longName));
  }
  // The entries of the page: a tagged paragraph whose tag starts with "-".
  std::ifstream file(PORONE_MANUAL_PAGE);
  std::set<std::string> onPage;
  bool tag = false;
  for (std::string line; std::getline(file, line); tag = line == ".TP") {
    if (!tag || !line.starts_with("\\fB\\-")) continue;
    const std::size_t at = line.find("\\-\\-");
    ASSERT_NE(at, std::string::npos) << line;
    // Up to the next change of font; "\-" in a name is a hyphen.
    std::string name = "--";
    const std::string written = line.substr(at + 4, line.find("\\f", at) - (at + 4));
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written.compare(i, 2, "\\-") == 0) ++i;
      name += written[i];
    }
    onPage.insert(name);
  }
  EXPECT_EQ(onPage, inTable);
}

std::string PageSource() {
  std::ifstream file(PORONE_MANUAL_PAGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The page's option entries are what the option table makes of them, so
// that an option changed in the table cannot keep its old entry.
TEST(ManualPage, HoldsTheOptionEntriesTheTableMakes) {
  const std::string page = PageSource();
  ASSERT_FALSE(page.empty());
  const std::optional<std::string> made = WithManualEntries(page);
  ASSERT_TRUE(made.has_value()) << "the page lacks the marks of a group of options";
  EXPECT_EQ(*made, page)
      << "build the target porone-filter-manual-page to write the entries anew";
  for (const OptionDef& o : OptionDefs()) {
    EXPECT_NE(page.find(".TP\n" + ManualTag(o) + "\n" + std::string(o.manual) + "\n"),
              std::string::npos)
        << o.longName;
  }
}

TEST(ManualEntries, AreWrittenAnewBetweenTheMarksOfEachGroup) {
  const std::string list = ManualEntries(OptionDef::Group::List);
  const std::string classes = ManualEntries(OptionDef::Group::Classes);
  const std::string other = ManualEntries(OptionDef::Group::Other);
  const std::string marked =
      "head\n.\\\" begin options: other\nstale\n.\\\" end options\nmiddle\n"
      ".\\\" begin options: list\n.\\\" end options\n"
      ".\\\" begin options: classes\n.TP\nold\n.\\\" end options\ntail\n";
  const std::optional<std::string> made = WithManualEntries(marked);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, "head\n.\\\" begin options: other\n" + other +
                       ".\\\" end options\nmiddle\n.\\\" begin options: list\n" + list +
                       ".\\\" end options\n.\\\" begin options: classes\n" + classes +
                       ".\\\" end options\ntail\n");
  EXPECT_EQ(WithManualEntries(*made), made);
  EXPECT_NE(list.find(".TP\n\\fB\\-I\\fR, \\fB\\-\\-include\\-file\\fR=\\fIFILE\\fR\n"),
            std::string::npos)
      << list;
  EXPECT_NE(other.find(".TP\n\\fB\\-\\-version\\fR\n"), std::string::npos) << other;
}

TEST(ManualEntries, AreNotWrittenWhereTheMarksAreWrong) {
  const std::string b = ".\\\" begin options: ";
  const std::string e = ".\\\" end options\n";
  const std::string all = b + "list\n" + e + b + "classes\n" + e + b + "other\n" + e;
  const struct {
    const char* what;
    std::string page;
  } cases[] = {
      {"no marks", "text\n"},
      {"a group missing", b + "list\n" + e + b + "other\n" + e},
      {"a group twice", all + b + "list\n" + e},
      {"an unknown group", all + b + "others\n" + e},
      {"a block not ended", b + "list\n" + e + b + "classes\n" + e + b + "other\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WithManualEntries(c.page), std::nullopt);
  }
  EXPECT_TRUE(WithManualEntries(all).has_value());
}

// --help fits a terminal of 80 columns, but for the usage line, which
// stands as the manual page's synopsis does.
TEST(Help, FitsEightyColumns) {
  std::istringstream help(HelpText());
  for (std::string line; std::getline(help, line);) {
    if (line.starts_with("Usage: ")) continue;
    std::size_t columns = 0;
    for (const unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
  }
}

}  // namespace
}  // namespace porone::cli
