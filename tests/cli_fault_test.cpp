// How porone-filter tells what went wrong (cli/fault.h): file names in
// messages, quoted so that each message stays one line.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "fault.h"

namespace porone::cli {
namespace {

// The program's locale for the time of a test.
class InLocale {
 public:
  // The name setlocale returns is copied into a string before the body runs, because the next
  // setlocale call may overwrite the storage it points to.
  explicit InLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
    // A null result means the system lacks the locale and the old one is still in force, so a test
    // has to check ok() before it relies on the new one.
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  // Runs on an early return from a failed ASSERT too, so one test's locale doesn't leak into the
  // next.
  ~InLocale() { std::setlocale(LC_ALL, before_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

// `name` holds the raw bytes of a file name and `shown` the exact text expected for it, with any
// quotes included.
struct QuoteCase {
  std::string name;
  std::string shown;
};

// As coreutils' cat names these files in its messages.
const QuoteCase kBothLocales[] = {
    {"plain.txt", "plain.txt"},
    {"dir/a-b_c.d,e+f%g@h{i}j]k", "dir/a-b_c.d,e+f%g@h{i}j]k"},
    {"", "''"},
    {"a b", "'a b'"},
    {"a:b", "'a:b'"},
    {"a\nb", "'a'$'\\n''b'"},
    {"a\n", "'a'$'\\n'"},
    {"\n", "''$'\\n'"},
    {"a\tb\rc\vd\fe\af\bg", "'a'$'\\t''b'$'\\r''c'$'\\v''d'$'\\f''e'$'\\a''f'$'\\b''g'"},
    {"a\x01\x02" "b", "'a'$'\\001\\002''b'"},
    {"a\x1b[0m", "'a'$'\\033''[0m'"},
    {"a\x7f" "b", "'a'$'\\177''b'"},
    {"a'b", "\"a'b\""},
    {"a'b c", "\"a'b c\""},
    {"a'b:c", "\"a'b:c\""},
    {"''", "\"''\""},
    {"a\"b", "'a\"b'"},
    {"a'b$c", "'a'\\''b$c'"},
    {"a'b\"c", "'a'\\''b\"c'"},
    {"a'b#", "'a'\\''b#'"},
    {"a~b'", "'a~b'\\'''"},
    {"a'\nc", "'a'\\'''$'\\n''c'"},
    {"#a", "'#a'"},
    {"a#", "a#"},
    {"~a", "'~a'"},
    {"a~", "a~"},
    {"#'", "\"#'\""},
    {"~'", "\"~'\""},
    {"-a", "-a"},
};
// Each of these between two letters is enough to call for single quotes, and is itself left as it
// is: a$b becomes 'a$b', and a backslash is not doubled.
const char* const kSpecials = "!$&()*;<=>?[\\^`|";

// A control character closes the single quotes, stands in a $'...' piece of its own, and the
// quotes open again: a, newline, b gives 'a'$'\n''b'. The table holds only ASCII names, so one
// expected text serves both locales.
TEST(QuotedName, QuotesAsCoreutilsInTheCLocaleAndInUtf8) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    const InLocale in(locale);
    ASSERT_TRUE(in.ok()) << locale;
    SCOPED_TRACE(locale);
    for (const QuoteCase& c : kBothLocales) {
      // PrintToString escapes control bytes, which keeps a failing name readable in the report.
      EXPECT_EQ(QuotedName(c.name), c.shown) << ::testing::PrintToString(c.name);
    }
    for (const char* s = kSpecials; *s != '\0'; ++s) {
      const std::string name = std::string("a") + *s + "b";
      EXPECT_EQ(QuotedName(name), "'" + name + "'");
    }
  }
}

// The same bytes can pass or be escaped depending on the locale: C3 A9 becomes \303\251 in C,
// where no byte above 7F counts as printable. In UTF-8 a broken sequence is escaped byte by byte
// and the text after it is kept, so E3 80 followed by "a" gives ''$'\343\200''a'.
TEST(QuotedName, LeavesTheLocalesPrintableCharactersAndEscapesTheRest) {
  const struct {
    const char* locale;
    QuoteCase c;
  } cases[] = {
      {"C.UTF-8", {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}},  // 日本.txt
      {"C.UTF-8", {"\xE3\x80\x80x", "\xE3\x80\x80x"}},  // the ideographic space
      {"C.UTF-8", {"a\xC2\x85" "b", "'a'$'\\302\\205''b'"}},  // U+0085, a control
      {"C.UTF-8", {"\xE9.txt", "''$'\\351''.txt'"}},
      {"C.UTF-8", {"\xE3\x80", "''$'\\343\\200'"}},
      {"C.UTF-8", {"\xE3\x80" "a", "''$'\\343\\200''a'"}},
      {"C.UTF-8", {"\xE9'", "''$'\\351'\\'''"}},
      {"C", {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "''$'\\346\\227\\245\\346\\234\\254''.txt'"}},
      {"C", {"\xC3\xA9", "''$'\\303\\251'"}},
  };
  for (const auto& [locale, c] : cases) {
    const InLocale in(locale);
    ASSERT_TRUE(in.ok()) << locale;
    EXPECT_EQ(QuotedName(c.name), c.shown) << locale << " " << ::testing::PrintToString(c.name);
  }
}

TEST(FileFault, NamesTheFileQuotedAndStandardInputInWords) {
  const InLocale in("C.UTF-8");
  // Taken after the locale is set, since strerror's text may depend on it and both sides of the
  // comparison must agree.
  const std::string reason = std::strerror(ENOENT);
  EXPECT_EQ(FileFault("a\nb", ENOENT).message, "'a'$'\\n''b': " + reason);
  EXPECT_EQ(FileFault("notes.txt", ENOENT).message, "notes.txt: " + reason);
  // "-" is replaced by words and gets no quotes; the reason follows the colon as for a named file.
  EXPECT_EQ(FileFault("-", EBADF).message, std::string("standard input: ") + std::strerror(EBADF));
  EXPECT_EQ(FileFault("-", EBADF).status, kExitFileError);
  EXPECT_EQ(OutputFault(ENOSPC).message, std::string("standard output: ") + std::strerror(ENOSPC));
}

}  // namespace
}  // namespace porone::cli
