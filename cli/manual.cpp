// The option entries of porone-filter's manual page (manual.h).
#include "manual.h"

#include <array>

namespace porone::cli {
namespace {

using Group = OptionDef::Group;

// These are both the group names a page may use in its marks and the slots of the count in
// WithManualEntries. A new group has to be added here and in GroupMark, or a page that marks it is
// refused.
constexpr std::array kGroups = {Group::List, Group::Classes, Group::Other};

constexpr std::string_view kBegin = ".\\\" begin options: ";
// The newline belongs to the mark, so an end mark on an unterminated last line is not found.
constexpr std::string_view kEnd = ".\\\" end options\n";

// A name in bold roff: each hyphen is "\-", which no formatter turns into a
// dash or breaks a line at.
std::string Roff(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string_view GroupMark(Group group) {
  switch (group) {
    case Group::List: return "list";
    case Group::Classes: return "classes";
    case Group::Other: return "other";
  }
  return {};
}

std::string ManualTag(const OptionDef& option) {
  std::string tag;
  if (option.shortName != 0) {
    tag += "\\fB\\-";
    tag += option.shortName;
    tag += "\\fR, ";
  }
  tag += "\\fB\\-\\-";
  tag += Roff(option.longName);
  tag += "\\fR";
  if (option.TakesValue()) {
    tag += "=\\fI";
    tag += option.value;
    tag += "\\fR";
  }
  return tag;
}

std::string ManualEntries(Group group) {
  std::string entries;
  for (const OptionDef& o : OptionDefs()) {
    if (o.group != group) continue;
    entries += ".TP\n";
    entries += ManualTag(o);
    entries += '\n';
    entries += o.manual;
    entries += '\n';
  }
  return entries;
}

std::optional<std::string> WithManualEntries(std::string_view page) {
  std::string out;
  std::array<int, kGroups.size()> seen{};
  std::size_t at = 0;
  for (;;) {
    const std::size_t begin = page.find(kBegin, at);
    if (begin == std::string_view::npos) break;
    const std::size_t nameAt = begin + kBegin.size();
    const std::size_t lineEnd = page.find('\n', nameAt);
    const std::size_t end = page.find(kEnd, nameAt);
    if (lineEnd == std::string_view::npos || end == std::string_view::npos) {
      return std::nullopt;
    }
    // The name runs to the end of the line and must match exactly, so even a trailing space makes
    // the page refused.
    const std::string_view name = page.substr(nameAt, lineEnd - nameAt);
    std::size_t k = 0;
    while (k < kGroups.size() && GroupMark(kGroups[k]) != name) ++k;
    if (k == kGroups.size()) return std::nullopt;
    ++seen[k];
    // Copies the page's own text since the last block, with the begin line and its newline. The
    // old entries, up to the end mark, are never copied, and fresh ones take their place.
    out += page.substr(at, lineEnd + 1 - at);
    out += ManualEntries(kGroups[k]);
    out += kEnd;
    at = end + kEnd.size();
  }
  for (const int n : seen) {
    // A count of 0 is a missing block and 2 a repeated one.
    if (n != 1) return std::nullopt;
  }
  out += page.substr(at);
  return out;
}

}  // namespace porone::cli
