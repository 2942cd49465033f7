// The string list (StringList.h): a whole text split into its lines.
#include "StringList.h"

#include <stdexcept>

namespace porone::platform {


void TStringList::SetText(std::string_view text) {
  entries_.clear();
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    text = text.substr(0, nul);
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      entries_.emplace_back(text.substr(pos));
      return;
    }
    entries_.emplace_back(text.substr(pos, end - pos));
    pos = end;
    // One break is CR, LF or CR LF; whatever follows starts the next entry.
    if (text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("the list has no entry " + std::to_string(index) + " (it has " +
                            std::to_string(Count()) + ")");
  }
  return entries_[static_cast<std::size_t>(index)];
}

}  // namespace porone::platform
