// The command line of porone-filter (options.h): its options, their
// parsing into Options or a usage error, and the text of --help.
#include "options.h"

#include <algorithm>
#include <string_view>

#include "classes.h"

namespace porone::cli {
namespace {

using Group = OptionDef::Group;

// The `value` field drives parsing as well as --help: where it is empty, ParseArguments takes no
// value for the option. Collector::Apply dispatches on `shortName`, and on `longName` where that
// is 0. A new row therefore needs its own case in Apply or branch in Long, or it ends up handled
// as --exclude-class.
constexpr OptionDef kOptions[] = {
    {'i', "include", "CHARS", "keep only the characters in CHARS", Group::List},
    {'x', "exclude", "CHARS", "remove the characters in CHARS", Group::List},
    {'I', "include-file", "FILE", "keep only the characters listed in FILE", Group::List},
    {'X', "exclude-file", "FILE", "remove the characters listed in FILE", Group::List},
    {0, "include-class", "NAMES", "keep only the characters of the classes NAMES",
     Group::Classes},
    {0, "exclude-class", "NAMES", "remove the characters of the classes NAMES", Group::Classes},
    {0, "list-classes", "", "print each class: name, Japanese name, count", Group::Classes},
    {'E', "encoding", "NAME", "the encoding of the input; default: the locale's", Group::Other},
    {'u', "unique", "", "print each distinct character of the result once", Group::Other},
    {'j', "threads", "N", "filter on N threads; default: the cores, at most 16",
     Group::Other},
    {'h', "help", "", "print this help and exit", Group::Other},
    {0, "version", "", "print the version and exit", Group::Other},
};

// The most threads -j takes: more than memory bandwidth pays for anywhere,
// and each costs a megabyte of chunks.
constexpr unsigned kMaxThreads = 256;

// Rows without a short form hold 0 here. They cannot be matched by accident, since `c` comes from
// a NUL-terminated argument and so is never 0.
const OptionDef* FindShort(char c) {
  for (const OptionDef& o : kOptions) {
    if (o.shortName == c) return &o;
  }
  return nullptr;
}

// The whole name must match: "--inc" is not taken as short for "--include". Null means unknown,
// which the caller turns into a usage fault.
const OptionDef* FindLong(std::string_view name) {
  for (const OptionDef& o : kOptions) {
    if (o.longName == name) return &o;
  }
  return nullptr;
}

// Collects what the options say; the first fault is kept and reported only
// once it is clear that neither --help nor --version was asked for.
class Collector {
 public:
  // Both spellings of an option arrive here with the same table row, so "-i" and "--include" share
  // a case. A repeated -E or -j overwrites the earlier value, class names add up, and lists are
  // counted so that Result can refuse a second one.
  void Apply(const OptionDef& o, std::string value) {
    switch (o.shortName) {
      case 'i': List(FilterMode::Include, ListFrom::Chars, std::move(value)); break;
      case 'x': List(FilterMode::Exclude, ListFrom::Chars, std::move(value)); break;
      case 'I': List(FilterMode::Include, ListFrom::File, std::move(value)); break;
      case 'X': List(FilterMode::Exclude, ListFrom::File, std::move(value)); break;
      case 'E': options_.encoding = std::move(value); break;
      case 'u': options_.unique = true; break;
      case 'j': Threads(value); break;
      case 'h': help_ = true; break;
      default: Long(o.longName, std::move(value)); break;
    }
  }
  void File(std::string name) { options_.files.push_back(std::move(name)); }
  // An empty `fault_` means that nothing has gone wrong, so a message must never be empty. Later
  // faults are dropped, and parsing goes on after a refusal so that a --help further along is
  // still seen.
  void Refuse(std::string message) {
    if (fault_.empty()) fault_ = std::move(message);
  }

  // Callable only on an expiring Collector, because it moves the options or the message out. The
  // order of the checks is the order of precedence: help, version, a faultless --list-classes,
  // then the rules about lists, which apply to filtering only.
  OrFault<Options> Result() && {
    if (help_) return Only(Options::Action::Help);
    if (version_) return Only(Options::Action::Version);
    // Returns before the list checks, since listing classes needs no -i or -x. The other options,
    // such as the encoding, stay in the result. With a fault pending it falls through, and the
    // fault is returned below.
    if (listClasses_ && fault_.empty()) {
      options_.action = Options::Action::ListClasses;
      return std::move(options_);
    }
    // Has to come before the checks below: it may add a fault, and each of them runs only while
    // there is none, so the first message stands.
    JoinClasses();
    if (fault_.empty() && lists_ == 0 && classModes_ == 0)
      fault_ = "one of -i, -x, -I and -X is needed";
    // Counts uses, not kinds: "-i a -i b" gives 2 and is refused just like "-i a -x b".
    if (fault_.empty() && lists_ > 1)
      fault_ = "only one of -i, -x, -I and -X may be given";
    if (fault_.empty() && ListFromStandardInput() && ReadsStandardInput())
      fault_ = "the list is read from standard input (-I - or -X -), so name "
               "the files to filter: standard input cannot also be one of them";
    if (!fault_.empty()) return UsageFault(std::move(fault_));
    return std::move(options_);
  }

 private:
  // Handles the rows without a short form. Whatever is not named in a branch is taken as
  // --exclude-class.
  void Long(std::string_view name, std::string value) {
    if (name == "version") {
      version_ = true;
    } else if (name == "list-classes") {
      listClasses_ = true;
    } else {
      const bool include = name == "include-class";
      // A bit for each mode seen, so that using both leaves 3, which JoinClasses refuses, while
      // repeating one option changes nothing.
      classModes_ |= include ? kIncludeClass : kExcludeClass;
      OrFault<std::vector<std::string>> names = ClassNamesIn(value);
      if (const auto* fault = std::get_if<cli::Fault>(&names)) {
        Refuse(fault->message);
      } else {
        for (std::string& n : std::get<std::vector<std::string>>(names)) {
          options_.classes.push_back(std::move(n));
        }
      }
    }
  }
  // Classes stand alone or join the list of their own mode.
  void JoinClasses() {
    if (classModes_ == 0 || !fault_.empty()) return;
    const FilterMode mode =
        classModes_ == kIncludeClass ? FilterMode::Include : FilterMode::Exclude;
    // For example, "-x a --include-class=jis1" has `lists_` 1 and mode Exclude against Include,
    // and is refused. The test on `lists_` matters: without a list, `mode` is only its default and
    // says nothing about what was asked for.
    if (classModes_ == (kIncludeClass | kExcludeClass) ||
        (lists_ > 0 && options_.mode != mode)) {
      Refuse("--include-class goes with -i or -I, --exclude-class with -x or -X");
    }
    // Changes something only where no list was given; otherwise the modes are already equal.
    options_.mode = mode;
  }

  void Threads(const std::string& value) {
    unsigned n = 0;
    // At most three digits, so `n` stays at or below 999 and cannot overflow. Leading zeros count
    // as digits: "008" gives 8, "0008" is refused.
    bool ok = !value.empty() && value.size() <= 3;
    for (const char ch : value) {
      // Once a character fails, `ok` stays false and `n` stops growing. Signs and spaces are
      // refused too.
      ok = ok && ch >= '0' && ch <= '9';
      if (ok) n = 10 * n + static_cast<unsigned>(ch - '0');
    }
    if (!ok || n == 0 || n > kMaxThreads) {
      Refuse("the number of threads must be 1 to " + std::to_string(kMaxThreads) +
            ", not '" + value + "'");
    } else {
      options_.threads = n;
    }
  }
  // The latest list overwrites the earlier one; that is harmless because Result refuses any count
  // above one.
  void List(FilterMode mode, ListFrom from, std::string value) {
    ++lists_;
    options_.mode = mode;
    options_.listFrom = from;
    options_.list = std::move(value);
  }
  // Only -I and -X give "-" this meaning. With "-i -" the list is the hyphen character itself.
  bool ListFromStandardInput() const {
    return options_.listFrom == ListFrom::File && options_.list == "-";
  }
  bool ReadsStandardInput() const {
    return options_.files.empty() ||
           std::find(options_.files.begin(), options_.files.end(), "-") !=
               options_.files.end();
  }
  // Starts from fresh Options, so nothing else on the command line is carried along with --help or
  // --version.
  static Options Only(Options::Action action) {
    Options o;
    o.action = action;
    return o;
  }

  Options options_;
  int lists_ = 0;
  bool help_ = false;
  bool version_ = false;
  bool listClasses_ = false;
  static constexpr int kIncludeClass = 1, kExcludeClass = 2;
  int classModes_ = 0;
  std::string fault_;
};

}  // namespace

OrFault<Options> ParseArguments(std::span<const char* const> args) {
  Collector c;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    const bool hasNext = k + 1 < args.size();
    // An empty argument also counts as a file name, as does anything after "--", even "-x".
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      c.File(std::string(arg));
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t eq = body.find('=');
      // Without "=", `eq` is npos and substr takes the whole body.
      const std::string_view name = body.substr(0, eq);
      const OptionDef* o = FindLong(name);
      if (o == nullptr) {
        c.Refuse("unknown option '--" + std::string(name) + "'");
      } else if (!!o->value.empty() && eq != std::string_view::npos) {
        c.Refuse("option '--" + std::string(name) + "' takes no value");
      } else if (!!o->value.empty()) {
        c.Apply(*o, {});
      } else if (eq != std::string_view::npos) {
        // An "=" with nothing after it gives an empty value, which is not the same as a missing
        // one.
        c.Apply(*o, std::string(body.substr(eq + 1)));
      } else if (hasNext) {
        // The next argument is taken whatever it looks like: in "--include --help" the list is
        // "--help", and no help is asked for.
        c.Apply(*o, args[++k]);
      } else {
        c.Refuse("option '--" + std::string(name) + "' needs a value");
      }
    } else {
      // One or more short options: "-u", "-ui" followed by a value, "-iabc".
      for (std::size_t j = 1; j < arg.size(); ++j) {
        const OptionDef* o = FindShort(arg[j]);
        if (o == nullptr) {
          c.Refuse("unknown option '-" + std::string(1, arg[j]) + "'");
          break;
        }
        if (!!o->value.empty()) {
          c.Apply(*o, {});
          continue;
        }
        // The rest of the argument is the value as it stands: "-iu" lists "u", and "-E=cp932"
        // names the encoding "=cp932".
        if (j + 1 < arg.size()) {
          c.Apply(*o, std::string(arg.substr(j + 1)));
        } else if (hasNext) {
          c.Apply(*o, args[++k]);
        } else {
          c.Refuse("option '-" + std::string(1, arg[j]) + "' needs a value");
        }
        // The value has used up the rest of the argument, so none of its characters may be read as
        // options.
        break;
      }
    }
  }
  return std::move(c).Result();
}

std::span<const OptionDef> OptionDefs() { return kOptions; }

std::string OptionSynopsis(const OptionDef& o) {
  // Three spaces stand in for "-i,", so the long names line up.
  std::string line = o.shortName != 0 ? std::string{'-', o.shortName, ','} : "   ";
  line += " --" + std::string(o.longName);
  if (!o.value.empty()) line += "=" + std::string(o.value);
  return line;
}

namespace {

// The lines of --help for one group of options, each "  SYNOPSIS  HELP"
// with the help in one column.
std::string OptionLines(Group group) {
  constexpr std::size_t kColumn = 29;
  std::string lines;
  for (const OptionDef& o : kOptions) {
    if (o.group != group) continue;
    std::string line = "  " + OptionSynopsis(o);
    // "  -i, --include=CHARS" is 21 characters long and gets 8 spaces. A synopsis that reaches the
    // column still gets one space, so the two never run together.
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    lines += line + std::string(o.help) + "\n";
  }
  return lines;
}

}  // namespace

std::string HelpText() {
  // The raw string ends at the first closing parenthesis followed by a double quote, so the text
  // must not contain that pair. Backslashes in the examples are printed as written.
  return R"(Usage: porone-filter (-i CHARS | -x CHARS | -I FILE | -X FILE) [OPTION]... [FILE]...
Keep only, or remove, the listed characters of each FILE and write the
result to standard output. With no FILE, or where FILE is -, read standard
input. Each FILE is filtered as a text of its own.

A double-byte character, a UTF-8 character and a CR LF line break are one
character each. Characters are compared byte for byte: upper and lower case,
half-width and full-width forms are different characters.

The list (exactly one):
)" + OptionLines(Group::List) +
         R"(CHARS is in the locale's encoding and is converted to the input's encoding
by Windows' tables; a character that the input's encoding cannot hold is an
error, and so are bytes that are no text in the locale's encoding. The C and
POSIX locales, and a locale that is not installed, are taken as UTF-8. A
character that the input's code page holds twice (CP932's NEC and IBM
doubles, such as ED81 and FA9D) stands for each of its forms, in CHARS and
in a class. A list FILE is in the input's encoding and is taken byte for
byte, except for one final line break (LF or CR LF); FILE - reads the list
from standard input, and then the texts must be named FILEs. An empty list
lets nothing through, in either mode.

Character classes (porone-filter --list-classes shows them):
)" + OptionLines(Group::Classes) +
         R"(NAMES is comma-separated (hiragana,katakana,joyo,jis1, ...). A class option
stands alone or beside the list of its mode (-i or -I with --include-class,
-x or -X with --exclude-class), whose characters it joins. Characters the
input's encoding cannot hold are left out of a class; with -E,
--list-classes also says how many of them the encoding holds.

Options:
)" + OptionLines(Group::Other) +
         R"(NAME is utf-8 (cp65001), cp932 (also shift_jis, sjis, windows-31j, ms932),
cp936 (gbk), cp949, cp950 (big5), cp1361 (-i and -x take ASCII only), or a
single-byte encoding such as latin1 or cp1252. Other multi-byte encodings
(euc-jp, utf-16, gb18030, iso-2022-jp) are refused: convert the input with
iconv first. -u prints the characters in the order of their first
appearance over all FILEs, written as each block of input has been read.
-j 1 reads, filters and writes on one thread; -u always runs on one.

Examples:
  porone-filter -E cp932 -i 'ｱｲｳｴｵ' memo.txt
      keep only the half-width vowels of a Shift_JIS file
  porone-filter -x $'\u3000、。' notes.txt > plain.txt
      remove ideographic spaces and punctuation from a UTF-8 file
  porone-filter -E cp932 -x $'\x1a' old.txt
      remove the end-of-file mark ^Z from a Shift_JIS file
  porone-filter -E sjis -I kana.txt < in.txt
      keep only the characters listed in kana.txt (itself Shift_JIS)
  porone-filter -X stop.txt a.txt b.txt
      remove the characters listed in stop.txt from two files
  porone-filter -u -x $'\n\r\n' novel.txt
      the characters of novel.txt, each once, without line breaks
  porone-filter -E cp932 --exclude-class=halfwidth-kana memo.txt
      remove the half-width kana from a Shift_JIS file

Exit status: 0 on success; 1 when a file could not be read or the output
could not be written (the other files are still filtered); 2 when the
command line is wrong or the listed characters cannot be converted. A reader
that stops early (| head) ends the program quietly, with 0 or with 1 if a
file had already failed.
)";
}

// PORONE_VERSION must expand to a string literal, as it is joined to its neighbours at compile
// time.
std::string VersionText() { return "porone-filter (porone) " PORONE_VERSION "\n"; }

}  // namespace porone::cli
