// The character classes on porone-filter's command line (classes.h): their
// names, their characters in the input's encoding, and --list-classes.
#include "classes.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "porone/char_classes.h"
#include "porone/filter.h"

namespace porone::cli {
namespace {

// Writes class members in one encoding through its CharTable, each as every
// byte sequence the encoding reads as it. A member the encoding cannot hold
// is written as its stand-in where the class has one that it can hold (剥
// for 剝 in CP932, as the jōyō list allows), and is otherwise left out rather
// than given a substitute or a look-alike.
class MemberWriter {
 public:
  explicit MemberWriter(const Encoding& to) : utf8_(to.codePage == kCodePageUtf8) {
    if (!utf8_ && !to.converter.empty()) table_ = CharTable::Open(to);
  }

  // Appends the members `to` holds to `out`; returns how many characters,
  // whatever the number of their forms.
  std::size_t Append(const CharClass& c, std::string& out) {
    if (utf8_) {
      out += Utf8Chars(c);
      return c.codePoints.size();
    }
    std::size_t held = 0;
    for (const char32_t cp : c.codePoints) {
      if (table_ == nullptr) {
        // Without a table only ASCII is known: every encoding here writes
        // it alike.
        if (cp >= 0x80) continue;
        out += static_cast<char>(cp);
        ++held;
        continue;
      }
      std::string bytes = table_->Forms(cp);
      if (bytes.empty()) {
        if (const char32_t form = StandInFor(c, cp); form != 0) bytes = table_->Forms(form);
      }
      if (bytes.empty()) continue;
      out += bytes;
      ++held;
    }
    return held;
  }

 private:
  bool utf8_;
  std::unique_ptr<CharTable> table_;
};

std::string ClassNames() {
  std::string names;
  for (const CharClass& c : CharClasses()) {
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  return names;
}

// `s` without the spaces and tabs at its ends, which a list typed as
// "han, joyo" has around its commas.
std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

// The class of a name as --list-classes prints it: the ASCII name in any
// case, or the Japanese name in UTF-8 or in `locale`.
const CharClass* ClassNamed(std::string_view given, const Encoding* locale) {
  if (given.empty()) return nullptr;
  for (const CharClass& c : CharClasses()) {
    if (EqualIgnoringAsciiCase(given, c.name) || given == c.japaneseName) return &c;
  }
  if (locale == nullptr || locale->codePage == kCodePageUtf8) return nullptr;
  static const Encoding utf8 = *FindEncoding("utf-8");
  const OrFault<std::string> inUtf8 = ConvertChars(given, *locale, utf8);
  const auto* name = std::get_if<std::string>(&inUtf8);
  return name != nullptr && *name != given ? ClassNamed(*name, nullptr) : nullptr;
}

// The columns a UTF-8 text takes in a terminal: the Japanese names are
// ASCII and wide characters only.
std::size_t Columns(std::string_view utf8) {
  const UnitCutter cut(kCodePageUtf8);
  std::size_t columns = 0;
  for (std::size_t n = 0; !utf8.empty(); utf8.remove_prefix(n)) {
    n = cut(utf8);
    columns += n == 1 ? 1 : 2;
  }
  return columns;
}

}  // namespace

OrFault<std::vector<std::string>> ClassNamesIn(std::string_view list, const Encoding* locale) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view given = Trimmed(list.substr(0, comma));
    const CharClass* c = ClassNamed(given, locale);
    if (c == nullptr) {
      return UsageFault("unknown class '" + std::string(given) + "'; the classes are " +
                        ClassNames());
    }
    names.emplace_back(c->name);
    if (comma == std::string_view::npos) return names;
    list.remove_prefix(comma + 1);
  }
}

std::string ClassChars(const std::vector<std::string>& names, const Encoding& to) {
  MemberWriter writer(to);
  std::string out;
  for (const std::string& name : names) {
    if (const CharClass* c = FindCharClass(name)) writer.Append(*c, out);
  }
  return out;
}

std::string ClassListText(const Encoding* in, const Encoding& terminal) {
  const std::optional<Encoding> utf8 = FindEncoding("utf-8");
  std::optional<MemberWriter> inWriter;
  if (in != nullptr) inWriter.emplace(*in);
  std::string text;
  for (const CharClass& c : CharClasses()) {
    const std::string japanese(c.japaneseName);
    const OrFault<std::string> converted = ConvertChars(japanese, *utf8, terminal);
    const auto* shown = std::get_if<std::string>(&converted);
    char line[128];
    std::snprintf(line, sizeof line, "%-17.*s", static_cast<int>(c.name.size()),
                  c.name.data());
    text += line;
    text += shown ? *shown : japanese;
    text.append(12 - std::min<std::size_t>(Columns(japanese), 11), ' ');
    std::snprintf(line, sizeof line, "%5zu", c.codePoints.size());
    text += line;
    if (inWriter) {
      std::string unused;
      std::snprintf(line, sizeof line, "  %5zu in ", inWriter->Append(c, unused));
      text += line;
      text += in->name;
    }
    text += '\n';
  }
  return text;
}

}  // namespace porone::cli
