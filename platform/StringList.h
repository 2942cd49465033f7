// The string list of the banner: entries taken from a whole text, one per
// line, exactly as the text holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace porone::platform {

// TStringList: a list of text entries, set from a whole text line by line.
class TStringList {
 public:
  // Replaces the entries with the lines of `text` (UTF-8 bytes). An entry
  // ends at CR, at LF, at a CR LF pair (one break) or at the end of the text;
  // LF CR and CR CR LF are two breaks each, with an empty entry between them.
  // A break at the very end adds no empty entry, and the text ends at its
  // first NUL. Entries keep their spaces; empty entries and duplicates stay.
  void SetText(std::string_view text);

  int Count() const noexcept { return static_cast<int>(entries_.size()); }

  // The entry at `index` (0 .. Count() - 1); std::out_of_range otherwise.
  const std::string& Strings(int index) const;

 private:
  std::vector<std::string> entries_;
};

}  // namespace porone::platform
