// The encodings porone-filter reads, and the conversion of the characters
// given on the command line into the input's encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "porone/filter.h"

namespace porone::cli {

struct Encoding {
  std::string name;       // as the user or the locale spells it
  CodePage codePage = 0;  // how the filter cuts texts of this encoding
  std::string converter;  // ICU's name for it; empty where ICU has none
};

// The encoding of a name: utf-8 and the double-byte code pages under the
// names CodePageFromCharset knows, or any single-byte encoding ICU knows.
// Case and punctuation are ignored. None for an unknown name and for
// multi-byte encodings whose characters the filter cannot cut (EUC-JP,
// UTF-16, …).
std::optional<Encoding> FindEncoding(std::string_view name);

// The locale's encoding as the source of the characters given on the
// command line: FindEncoding's where it has one, else whatever converter
// ICU has for it (EUC-JP, say), else none.
Encoding LocaleEncoding(std::string_view charset);

struct Conversion {
  std::string bytes;  // the characters in the target encoding
  std::string error;  // when not empty, why there are none
};

// `chars`, written in `from`, rewritten in `to`, character by character.
// Where both are the same encoding the bytes pass unchanged, ill-formed ones
// included. A character that `to` cannot hold is an error naming it, never
// replaced by a look-alike; so are bytes that are not text in `from`.
Conversion ConvertChars(std::string_view chars, const Encoding& from,
                        const Encoding& to);

}  // namespace porone::cli
