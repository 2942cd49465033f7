// The encodings porone-filter reads, and the conversion of the characters
// given on the command line into the input's encoding.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fault.h"
#include "porone/filter.h"
#include "text_scan.h"

namespace porone::cli {

struct Encoding {
  std::string name;       // as the user or the locale spells it
  CodePage codePage = 0;  // how the filter cuts texts of this encoding
  std::string converter;  // ICU's name for it; empty where ICU has none
};

// The encoding of a name: utf-8 and the double-byte code pages under the
// names CodePageFromCharset knows or any other name ICU gives their tables
// (ms932, cp65001, …), or any single-byte encoding ICU knows. Case and
// punctuation are ignored. None for an unknown name and for multi-byte
// encodings whose characters the filter cannot cut (EUC-JP, UTF-16, …).
std::optional<Encoding> FindEncoding(std::string_view name);

// Why FindEncoding has no encoding for `name`, in one line: unknown, or
// known but not one the filter can cut, with what to do instead.
std::string RefusedEncoding(std::string_view name);

// The character set of the command line and of the input, given the name
// of the LC_CTYPE locale in force and its codeset. The C and POSIX locales
// (also what is left when the locale asked for is not installed) say
// nothing about the text: it is taken as UTF-8, the text of every current
// system, rather than as ASCII, which would cut every other character into
// bytes.
std::string CommandLineCharset(std::string_view localeName,
                               std::string_view codeset);

// The locale's encoding as the source of the characters given on the
// command line: FindEncoding's where it has one, else whatever converter
// ICU has for it (EUC-JP, say), else none.
Encoding LocaleEncoding(std::string_view charset);

// One encoding's table of characters, opened once. Only mappings that go
// both ways count: no look-alike (best fit) and no character that ICU
// would silently drop. For code page 932 the bytes are those of Windows'
// table, which texts of that code page come from: ASCII as it is (ICU's
// table swaps 0x1A, 0x1C and 0x7F), and 0x80, 0xA0, 0xFD to 0xFF as U+0080
// and U+F8F0 to U+F8F3.
class CharTable {
 public:
  // None where ICU has no converter of that name.
  static std::unique_ptr<CharTable> Open(const Encoding& encoding);
  ~CharTable();

  // The bytes of `c`, as the encoding writes it; empty where it cannot.
  std::string Write(char32_t c) const;

  // Every byte sequence that reads as `c`, one after the other, the one
  // Write gives first; empty where the encoding cannot hold it. Code pages
  // hold some characters twice or three times: CP932 has NEC's row 13
  // beside JIS X 0208 (≒ 81E0 and 8790) and NEC's selection of the IBM
  // extensions beside the IBM extensions (增 ED81 and FA9D), CP950 a few
  // box drawings and two hanzi. Windows writes one form, texts from
  // elsewhere hold the other; a character listed for the filter must stand
  // for each of them.
  std::string Forms(char32_t c) const;

  struct Character {
    char32_t c = 0;
    std::size_t length = 0;  // 0: the bytes at the front are no character
  };
  // The character at the front of a non-empty `bytes`.
  Character Read(std::string_view bytes) const;

 private:
  struct Converter;
  CharTable(CodePage codePage, std::unique_ptr<Converter> converter);
  std::string WriteIcu(char32_t c) const;
  Character ReadIcu(std::string_view bytes) const;

  CodePage codePage_;
  std::unique_ptr<Converter> icu_;
  // The forms other than the written one, by character; made the first
  // time Forms is asked, from every unit of one and two bytes.
  mutable std::once_flag othersMade_;
  mutable std::unordered_map<char32_t, std::string> others_;
};

// `chars`, written in `from`, rewritten in `to`, character by character,
// each as `to` writes it. Bytes that are not text in `from` are a fault
// (exit status 2) naming the first of them, whatever `to` is, the same
// encoding included; so is a character that `to` cannot hold, never
// replaced by a look-alike.
OrFault<std::string> ConvertChars(std::string_view chars, const Encoding& from,
                                  const Encoding& to);

// As ConvertChars, with each character as every byte sequence that `to`
// reads as it (CharTable::Forms): the list of characters for the filter.
OrFault<std::string> ListedChars(std::string_view chars, const Encoding& from,
                                 const Encoding& to);

// The offset of the first byte of `bytes` that starts no character of
// `table` (CharTable::Read), or npos where all of them are text.
std::size_t FirstNonText(std::string_view bytes, const CharTable& table);

// The characters of a list file, `name` ("-": standard input), as the
// filter takes them: in `input`'s encoding. A list in the input's encoding
// (no `listEncoding`) is taken byte for byte, one in another encoding is
// converted as ListedChars converts; either way bytes that are no text in
// the list's encoding are a fault (exit status 2) naming the first of them,
// and saying so where the list is UTF-8 text.
OrFault<std::string> ListFileChars(std::string_view bytes, std::string_view name,
                                   const std::optional<Encoding>& listEncoding,
                                   const Encoding& input);

// Which units of a text are no character of its encoding, the units cut
// as the filter cuts them: for the note that an input is not what it is
// read as. UTF-8 is looked at by blocks (TextScan); in the other encodings
// the filter's own kernels find them, with a condition that lists every
// unit the encoding reads as a character, in exclude mode. Where a stretch
// holds one, TextScan's tables, made once from the encoding's table of
// characters, find the first unit by unit.
class TextCheck {
 public:
  // None where ICU has no converter for the encoding: nothing can be said.
  static std::unique_ptr<TextCheck> Open(const Encoding& encoding);
  ~TextCheck();

  const Encoding& encoding() const { return encoding_; }
  const UnitCutter& cutter() const { return cut_; }

  // Whether every unit of `units` is a character. `units` starts and ends
  // on unit boundaries, cut with its end as the end of the text (a lead
  // byte cut off there is a unit, and no character). Several threads may
  // ask at once.
  bool Clean(std::string_view units) const;
  // The offset of the first unit of `units` that is no character, or npos.
  std::size_t FirstInvalid(std::string_view units) const;

 private:
  TextCheck(Encoding encoding, const CharTable& table);

  Encoding encoding_;
  UnitCutter cut_;
  TextScan scan_;
  Filter invalid_;  // keeps the units that are no character
};

// What is known of one text's validity as it passes: where the first unit
// that is no character is, and the bytes from there on, to tell which
// encoding they read as.
class TextWatch {
 public:
  explicit TextWatch(const TextCheck& check);

  const TextCheck& check() const { return *check_; }
  // Enough of the bytes from the first unit that is no character on to
  // tell which encoding they are, but not the rest of a large file.
  static constexpr std::size_t kSampleSize = 4096;

  // A text in blocks cut anywhere, then its end.
  void Feed(std::string_view block);
  void Finish();
  // Or: a text in chunks of whole units, in order (those of -j), each
  // looked at by a watch of its own, perhaps on another thread: `size`
  // bytes, the first unit that is no character at `noCharacterAt` (npos:
  // none), and `bytes`: where found() already, the chunk's first bytes,
  // else those from that unit on (as many as the chunk's watch kept).
  void Add(std::size_t size, std::size_t noCharacterAt, std::string_view bytes);

  bool found() const { return found_; }
  std::uint64_t firstNoCharacter() const { return firstInvalid_; }
  std::string_view sample() const { return sample_; }

  // The note for the text watched, "NAME: not ENCODING text: ..." ("-":
  // standard input), or empty where it was all characters; and starts
  // watching a new text.
  std::string Note(std::string_view name);

 private:
  void Look(std::string_view units);

  const TextCheck* check_;
  BlockJoiner joiner_;
  std::uint64_t offset_ = 0;  // of the next unit, from the text's start
  std::uint64_t firstInvalid_ = 0;
  bool found_ = false;
  std::string sample_;  // the bytes from the first unit that is no character
};

// The encoding, among UTF-8, EUC-JP and CP932 and other than `readAs`,
// whose text `bytes` (a sample cut anywhere) is: the first in that order in
// which all of them read as characters; empty where none does.
std::string LooksLike(std::string_view bytes, const Encoding& readAs);

}  // namespace porone::cli
