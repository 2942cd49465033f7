// How porone-filter tells what went wrong (fault.h).
#include "fault.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace porone::cli {
namespace {

// What a character of a name asks of its quoting.
enum class Kind {
  Plain,       // stands as it is
  Special,     // needs quotes: a character the shell reads otherwise
  Spacing,     // needs quotes, but double quotes would do as well (a space)
  Quote,       // the single quote
  Escape,      // written as $'...': a control character, a byte no character
};

struct Piece {
  std::string_view bytes;
  Kind kind;
  bool doubleQuotable;  // stands for itself between double quotes
};

Piece AsciiPiece(std::string_view bytes, bool first) {
  const char c = bytes[0];
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {bytes, Kind::Escape, false};
  if (c == '\'') return {bytes, Kind::Quote, true};
  if (c == ' ' || c == ':') return {bytes, Kind::Spacing, true};
  // A comment or a home folder only at the start of a word, where double
  // quotes would do; elsewhere they stand as they are, but coreutils takes
  // them as reason enough for single quotes around a name with a quote.
  if (c == '#' || c == '~') {
    return first ? Piece{bytes, Kind::Spacing, true} : Piece{bytes, Kind::Plain, false};
  }
  if (std::strchr("!\"$&()*;<=>?[\\^`|", c) != nullptr) return {bytes, Kind::Special, false};
  return {bytes, Kind::Plain, true};
}

// The name cut into characters by the locale (what setlocale chose).
std::vector<Piece> Pieces(std::string_view name) {
  std::vector<Piece> pieces;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      pieces.push_back(AsciiPiece(name.substr(i, 1), i == 0));
      ++i;
      continue;
    }
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, name.data() + i, name.size() - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      // No character: the byte alone, and a fresh start after it.
      state = {};
      pieces.push_back({name.substr(i, 1), Kind::Escape, false});
      ++i;
      continue;
    }
    const bool printable = std::iswprint(static_cast<std::wint_t>(wide)) != 0;
    pieces.push_back({name.substr(i, n), printable ? Kind::Plain : Kind::Escape, printable});
    i += n;
  }
  return pieces;
}

void AppendEscaped(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const char* named = nullptr;
    switch (c) {
      case '\a': named = "\\a"; break;
      case '\b': named = "\\b"; break;
      case '\f': named = "\\f"; break;
      case '\n': named = "\\n"; break;
      case '\r': named = "\\r"; break;
      case '\t': named = "\\t"; break;
      case '\v': named = "\\v"; break;
      default: break;
    }
    if (named != nullptr) {
      out += named;
      continue;
    }
    const unsigned byte = static_cast<unsigned char>(c);
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

std::string QuotedName(std::string_view name) {
  if (name.empty()) return "''";
  const std::vector<Piece> pieces = Pieces(name);
  bool quote = false, singleQuote = false, doubleQuotable = true;
  for (const Piece& p : pieces) {
    quote = quote || p.kind != Kind::Plain;
    singleQuote = singleQuote || p.kind == Kind::Quote;
    doubleQuotable = doubleQuotable && p.doubleQuotable;
  }
  if (!quote) return std::string(name);
  if (singleQuote && doubleQuotable) {
    // Appended piece by piece, as "literal" + std::string(...) makes GCC
    // 12 warn of an overlapping copy (-Wrestrict) in an optimised build.
    std::string quoted = "\"";
    quoted += name;
    quoted += '"';
    return quoted;
  }
  std::string out = "'";
  bool escaping = false;  // within $'...'
  for (const Piece& p : pieces) {
    if (p.kind == Kind::Escape) {
      if (!escaping) out += "'$'";
      escaping = true;
      AppendEscaped(p.bytes, out);
      continue;
    }
    if (p.kind == Kind::Quote) {
      out += "'\\''";  // ends the quotes, whichever they are, and opens plain ones
    } else {
      if (escaping) out += "''";
      out += p.bytes;
    }
    escaping = false;
  }
  out += '\'';
  return out;
}

// Faults are built here as plain values and nothing is printed until Report, whose return value
// can serve as the exit status.
Fault UsageFault(std::string message) { return {kExitUsage, std::move(message), true}; }

Fault FileFault(std::string_view name, std::string_view reason) {
  std::string shown = name == "-" ? "standard input" : QuotedName(name);
  shown += ": ";
  shown += reason;
  return {kExitFileError, std::move(shown), false};
}

Fault FileFault(std::string_view name, int error) {
  return FileFault(name, std::strerror(error));
}

Fault OutputFault(int error) {
  return {kExitFileError, std::string("standard output: ") + std::strerror(error), false};
}

int Report(std::FILE* err, const Fault& fault) {
  // The message goes through %s because a file name in it may contain a percent sign.
  std::fprintf(err, "porone-filter: %s\n", fault.message.c_str());
  if (fault.hint) std::fputs("Try 'porone-filter --help' for more information.\n", err);
  return fault.status;
}

}  // namespace porone::cli
