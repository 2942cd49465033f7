// The command line of porone-filter (options.h): its options, their
// parsing into Options or a usage error, and the text of --help.
#include "options.h"

#include <algorithm>
#include <string_view>

#include "classes.h"

namespace porone::cli {

// What the options of a command line have said so far. The first fault is
// kept and reported only once it is clear that neither --help nor
// --version was asked for.
class ParseState {
 public:
  // The type is written cli::Encoding because inside this class the plain name means the member
  // function Encoding.
  explicit ParseState(const cli::Encoding* locale) : locale_(locale) {}
  void List(FilterMode mode, ListFrom from, std::string value) {
    // Counted, not refused on the spot, because --help, --version or --list-classes may still
    // follow. A second list overwrites the first here, and Result refuses a count above one unless
    // such an action returns first.
    ++lists_;
    options_.mode = mode;
    options_.listFrom = from;
    options_.list = std::move(value);
  }
  void Classes(FilterMode mode, const std::string& value) {
    // One bit for each mode, so include and exclude classes on one line leave 3, which JoinClasses
    // refuses.
    classModes_ |= mode == FilterMode::Include ? kIncludeClass : kExcludeClass;
    OrFault<std::vector<std::string>> names = ClassNamesIn(value, locale_);
    if (const auto* fault = std::get_if<cli::Fault>(&names)) {
      Refuse(fault->message);
      return;
    }
    for (std::string& n : std::get<std::vector<std::string>>(names)) {
      // Repeated class options add up, unlike a repeated list.
      options_.classes.push_back(std::move(n));
    }
  }
  void Encoding(std::string value) { options_.encoding = std::move(value); }
  void ListEncoding(std::string value) { options_.listEncoding = std::move(value); }
  void Unique() { options_.unique = true; }
  void Threads(const std::string& value);
  // An action instead of filtering; --help before --version before the
  // others, whatever their order on the line.
  void Ask(Options::Action action) { asked_ |= Bit(action); }

  void File(std::string name) { options_.files.push_back(std::move(name)); }
  void Refuse(std::string message) {
    // An empty string stands for no fault, so a message must never be empty. Later faults are
    // dropped: for "-z -q" only the unknown -z is reported.
    if (fault_.empty()) fault_ = std::move(message);
  }

  OrFault<Options> Result() &&;

 private:
  static unsigned Bit(Options::Action action) {
    // Help gives 2, Version 4 and ListClasses 8, so asking twice, or in another order, leaves the
    // same set.
    return 1u << static_cast<unsigned>(action);
  }
  bool Asked(Options::Action action) const { return (asked_ & Bit(action)) != 0; }
  // Classes stand alone or join the list of their own mode.
  void JoinClasses();
  bool ListFromStandardInput() const {
    // The source must be checked too: in "-i -" the list is the hyphen character itself, and only
    // -I and -X read "-" as standard input.
    return options_.listFrom == ListFrom::File && options_.list == "-";
  }
  bool ReadsStandardInput() const {
    // No files at all counts as reading standard input, just as a "-" among them does.
    return options_.files.empty() ||
           std::find(options_.files.begin(), options_.files.end(), "-") !=
               options_.files.end();
  }

  // Borrowed from the caller and not owned. It may be null, the default in ParseArguments, and is
  // passed to ClassNamesIn as it is.
  const cli::Encoding* locale_;
  Options options_;
  int lists_ = 0;
  unsigned asked_ = 0;  // a bit for each Options::Action asked for
  static constexpr int kIncludeClass = 1, kExcludeClass = 2;
  int classModes_ = 0;
  std::string fault_;
};

namespace {

using Group = OptionDef::Group;

// The most threads -j takes: more than memory bandwidth pays for anywhere,
// and each costs a megabyte of chunks.
constexpr unsigned kMaxThreads = 256;

// The order here is the order of the entries within a group in --help and in the manual page. The
// lambdas capture nothing, so they convert to the plain function pointer in OptionDef, and they
// call ParseState's methods, so the class has to be complete above. The manual texts are raw
// strings, which lets roff's backslashes stand as they are, and they end without a newline because
// ManualEntries adds it. The limit of 256 threads is written out in the text of -j and must follow
// kMaxThreads.
constexpr OptionDef kOptions[] = {
    {'i', "include", "CHARS", "keep only the characters in CHARS",
     R"(Keep only the characters in \fICHARS\fR.)", Group::List,
     [](ParseState& s, std::string v) {
       s.List(FilterMode::Include, ListFrom::Chars, std::move(v));
     }},
    {'x', "exclude", "CHARS", "remove the characters in CHARS",
     R"(Remove the characters in \fICHARS\fR.)", Group::List,
     [](ParseState& s, std::string v) {
       s.List(FilterMode::Exclude, ListFrom::Chars, std::move(v));
     }},
    {'I', "include-file", "FILE", "keep only the characters listed in FILE",
     R"(Keep only the characters listed in \fIFILE\fR.)", Group::List,
     [](ParseState& s, std::string v) {
       s.List(FilterMode::Include, ListFrom::File, std::move(v));
     }},
    {'X', "exclude-file", "FILE", "remove the characters listed in FILE",
     R"(Remove the characters listed in \fIFILE\fR.)", Group::List,
     [](ParseState& s, std::string v) {
       s.List(FilterMode::Exclude, ListFrom::File, std::move(v));
     }},
    {0, "list-encoding", "NAME", "the encoding of the list FILE; default: the input's",
     R"(The encoding of the list \fIFILE\fR of \fB\-I\fR or \fB\-X\fR, where it is
not the input's: any encoding ICU converts (\fButf\-8\fR, \fButf\-16\fR,
\fBeuc\-jp\fR, ...). Its characters are converted to the input's
encoding as those of \fICHARS\fR are, each standing for every form the
input's code page has of it.)",
     Group::List, [](ParseState& s, std::string v) { s.ListEncoding(std::move(v)); }},
    {0, "include-class", "NAMES", "keep only the characters of the classes NAMES",
     R"(Keep only the characters of the classes \fINAMES\fR, a comma-separated list
such as \fBhiragana,katakana\fR. A name may be given as \fB\-\-list\-classes\fR
prints it: the ASCII name in any case (\fBHAN\fR), or the Japanese name
(\fB\[u6F22]\[u5B57]\fR) in the locale's encoding or in UTF-8; spaces around the
commas are ignored (\fB"han, joyo"\fR).)",
     Group::Classes,
     [](ParseState& s, std::string v) { s.Classes(FilterMode::Include, v); }},
    {0, "exclude-class", "NAMES", "remove the characters of the classes NAMES",
     R"(Remove the characters of the classes \fINAMES\fR.)", Group::Classes,
     [](ParseState& s, std::string v) { s.Classes(FilterMode::Exclude, v); }},
    {0, "list-classes", "", "print each class: name, Japanese name, count",
     R"(Print a line for each class: its name, its Japanese name and how many
characters it has; with \fB\-E\fR \fINAME\fR, also how many of them
\fINAME\fR can hold. Other lists and files are not looked at.)",
     Group::Classes,
     [](ParseState& s, std::string) { s.Ask(Options::Action::ListClasses); }},
    {'E', "encoding", "NAME", "the encoding of the input; default: the locale's",
     R"(The encoding of the input: \fButf\-8\fR (also \fBcp65001\fR), \fBcp932\fR
(also \fBshift_jis\fR, \fBsjis\fR, \fBwindows\-31j\fR, \fBms932\fR),
\fBeuc\-jp\fR (also \fBujis\fR), \fBcp936\fR (\fBgbk\fR), \fBcp949\fR,
\fBcp950\fR (\fBbig5\fR), \fBcp1361\fR\ (\-i\ and\ \-x\ take\ ASCII\ only: there
is no converter for it, so list other characters in a file with \fB\-I\fR
or \fB\-X\fR), or a single-byte encoding such as \fBlatin1\fR or
\fBcp1252\fR. The default is the locale's encoding. In EUC-JP two bytes of
0xA1 to 0xFE are one character (JIS X 0208), 0x8E and one such byte one (a
half-width kana), 0x8F and two such bytes one (JIS X 0212); any other byte,
and one of these whose bytes do not follow, is a character of its own, so
ASCII is always itself. Other multi-byte encodings (\fButf\-16\fR,
\fBgb18030\fR, \fBiso\-2022\-jp\fR, ...) are refused with exit status 2:
convert the input first, as in
\fBiconv \-f iso\-2022\-jp \-t utf\-8 | porone\-filter ...\fR)",
     Group::Other, [](ParseState& s, std::string v) { s.Encoding(std::move(v)); }},
    {'u', "unique", "", "print each distinct character of the result once",
     R"(Print each distinct character of the result once, in the order of its first
appearance over all \fIFILE\fRs, written as each block of input has been
read. The two forms of a character held twice are printed as two.)",
     Group::Other, [](ParseState& s, std::string) { s.Unique(); }},
    {'j', "threads", "N", "filter on N threads; default: the cores, at most 16",
     R"(Filter on \fIN\fR threads (1 to 256). The default is the number of cores
the process may run on, at most 16. The input is cut into chunks between
characters, the chunks are filtered at the same time, and their results are
written in input order: the output is byte for byte that of \fB\-j 1\fR,
which reads, filters and writes on one thread. \fB\-u\fR always runs on
one thread.)",
     Group::Other, [](ParseState& s, std::string v) { s.Threads(v); }},
    {'h', "help", "", "print this help and exit",
     R"(Print a summary of the options and exit.)", Group::Other,
     [](ParseState& s, std::string) { s.Ask(Options::Action::Help); }},
    {0, "version", "", "print the version and exit",
     R"(Print the version and exit.)", Group::Other,
     [](ParseState& s, std::string) { s.Ask(Options::Action::Version); }},
};

const OptionDef* FindShort(char c) {
  for (const OptionDef& o : kOptions) {
    // Options with only a long form have 0 here, so c must not be NUL. ParseArguments takes it
    // from the text of a C string, which holds none.
    if (o.shortName == c) return &o;
  }
  return nullptr;
}

const OptionDef* FindLong(std::string_view name) {
  for (const OptionDef& o : kOptions) {
    // Only the full name matches; an abbreviation such as --incl is unknown.
    if (o.longName == name) return &o;
  }
  return nullptr;
}

// Starts from fresh Options, so nothing else given on the line reaches the caller along with
// --help or --version.
Options Only(Options::Action action) {
  Options o;
  o.action = action;
  return o;
}

}  // namespace

void ParseState::Threads(const std::string& value) {
  unsigned n = 0;
  // At most three digits keep n at 999 or less, so the sum below cannot overflow.
  bool ok = !value.empty() && value.size() <= 3;
  for (const char ch : value) {
    ok = ok && ch >= '0' && ch <= '9';
    // For "16", n goes 0, 1, 16. After the first character that is no digit n stays as it is, and
    // the value is refused below. Leading zeros pass ("008" is 8), while a sign or a space does
    // not.
    if (ok) n = 10 * n + static_cast<unsigned>(ch - '0');
  }
  if (!ok || n == 0 || n > kMaxThreads) {
    Refuse("the number of threads must be 1 to " + std::to_string(kMaxThreads) +
           ", not '" + value + "'");
  } else {
    // With several valid -j the last one counts.
    options_.threads = n;
  }
}

void ParseState::JoinClasses() {
  // With no class option the mode is the list's own. An earlier fault is the one to report, so
  // there is nothing to settle then either.
  if (classModes_ == 0 || !fault_.empty()) return;
  const FilterMode mode =
      classModes_ == kIncludeClass ? FilterMode::Include : FilterMode::Exclude;
  // Two conflicts are caught: classes of both modes, and classes against a list of the other mode,
  // such as -x with --include-class. Without a list, options_.mode is only its default and says
  // nothing, hence the test of lists_.
  if (classModes_ == (kIncludeClass | kExcludeClass) ||
      (lists_ > 0 && options_.mode != mode)) {
    Refuse("--include-class goes with -i or -I, --exclude-class with -x or -X");
  }
  // Matters when classes stand alone: --exclude-class=han without a list would otherwise keep the
  // default mode, Include. After the refusal above the value is not used, since Result then
  // returns the fault.
  options_.mode = mode;
}

// Settles the whole line once all arguments are recorded. It can be called only on an rvalue,
// because it moves the options or the fault out of the state. The order of the tests is the order
// of precedence: help, version, class listing, then the checks for filtering, of which the first
// to fail gives the message.
OrFault<Options> ParseState::Result() && {
  if (Asked(Options::Action::Help)) return Only(Options::Action::Help);
  if (Asked(Options::Action::Version)) return Only(Options::Action::Version);
  // Unlike --help, this does not hide a fault: "--list-classes -z" is still a usage error. It
  // returns before the checks on lists, so none is needed, and the options go along whole because
  // the encoding given with -E is part of the request.
  if (Asked(Options::Action::ListClasses) && fault_.empty()) {
    options_.action = Options::Action::ListClasses;
    return std::move(options_);
  }
  JoinClasses();
  if (fault_.empty() && lists_ == 0 && classModes_ == 0)
    fault_ = "one of -i, -x, -I and -X is needed";
  if (fault_.empty() && lists_ > 1)
    fault_ = "only one of -i, -x, -I and -X may be given";
  // ListFrom::Chars is also the default, so --list-encoding beside nothing but classes is refused
  // as well.
  if (fault_.empty() && options_.listEncoding && options_.listFrom != ListFrom::File)
    fault_ = "--list-encoding goes with -I or -X";
  // Standard input can be read only once. "-I - a.txt" passes, while "-I -" alone and "-I - a.txt
  // -" are refused.
  if (fault_.empty() && ListFromStandardInput() && ReadsStandardInput())
    fault_ = "the list is read from standard input (-I - or -X -), so name "
             "the files to filter: standard input cannot also be one of them";
  if (!fault_.empty()) return UsageFault(std::move(fault_));
  return std::move(options_);
}

// Walks the arguments once and lets each option's definition record itself in the ParseState. A
// fault does not stop the walk, since a later --help must still be seen; Result decides at the
// end.
OrFault<Options> ParseArguments(std::span<const char* const> args,
                                const Encoding* locale) {
  ParseState c(locale);
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    const bool hasNext = k + 1 < args.size();
    // The lone "-" has to be caught here: as a cluster of short options it would hold no letters
    // and vanish without a word. After "--" every argument is a file name, a second "--" included.
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      c.File(std::string(arg));
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t eq = body.find('=');
      // Without "=" eq is npos, and substr then takes the whole body as the name.
      const std::string_view name = body.substr(0, eq);
      const OptionDef* o = FindLong(name);
      if (o == nullptr) {
        c.Refuse("unknown option '--" + std::string(name) + "'");
      } else if (!o->TakesValue() && eq != std::string_view::npos) {
        // A switch refuses even an empty value, as in "--unique=".
        c.Refuse("option '--" + std::string(name) + "' takes no value");
      } else if (!o->TakesValue()) {
        o->apply(c, {});
      } else if (eq != std::string_view::npos) {
        // Only the first "=" separates: "--include=a=b" gives "a=b". "--include=" gives an empty
        // value, which is a valid, empty list and does not take the next argument.
        o->apply(c, std::string(body.substr(eq + 1)));
      } else if (hasNext) {
        // The next argument is the value whatever it looks like, so "--include --help" lists the
        // characters of "--help". Advancing k keeps the loop from reading it again as an option or
        // a file.
        o->apply(c, args[++k]);
      } else {
        c.Refuse("option '--" + std::string(name) + "' needs a value");
      }
    } else {
      // One or more short options: "-u", "-ui" followed by a value, "-iabc".
      for (std::size_t j = 1; j < arg.size(); ++j) {
        const OptionDef* o = FindShort(arg[j]);
        if (o == nullptr) {
          c.Refuse("unknown option '-" + std::string(1, arg[j]) + "'");
          // The rest of the cluster is skipped, since it cannot be told whether it is more options
          // or the unknown one's value.
          break;
        }
        if (!o->TakesValue()) {
          o->apply(c, {});
          continue;
        }
        if (j + 1 < arg.size()) {
          // All that follows the letter is the value, with "=" as an ordinary character: "-i=a"
          // lists "=" and "a".
          o->apply(c, std::string(arg.substr(j + 1)));
        } else if (hasNext) {
          // For "-ui" followed by "abc", u is applied first, then i ends the cluster and takes
          // "abc".
          o->apply(c, args[++k]);
        } else {
          c.Refuse("option '-" + std::string(1, arg[j]) + "' needs a value");
        }
        // An option with a value ends the cluster, whether the value was found or not.
        break;
      }
    }
  }
  return std::move(c).Result();
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const OptionDef> OptionDefs() { return kOptions; }

std::string OptionSynopsis(const OptionDef& o) {
  // Appended piece by piece: "literal" + std::string(...) makes GCC 12 warn
  // of an overlapping copy (-Wrestrict) in an optimised build.
  std::string line;
  if (o.shortName != 0) {
    line += '-';
    line += o.shortName;
    line += ',';
  } else {
    // As wide as "-i,", so that the long names line up with and without a short form.
    line += "   ";
  }
  line += " --";
  line += o.longName;
  if (o.TakesValue()) {
    line += '=';
    line += o.value;
  }
  return line;
}

namespace {

// The lines of --help for one group of options, each "  SYNOPSIS  HELP"
// with the help in one column.
std::string OptionLines(Group group) {
  // The widest synopsis now, that of --include-class=NAMES, takes 27 columns with its indent,
  // which leaves two spaces before the help.
  constexpr std::size_t kColumn = 29;
  std::string lines;
  for (const OptionDef& o : kOptions) {
    if (o.group != group) continue;
    std::string line = "  " + OptionSynopsis(o);
    // "  -i, --include=CHARS" is 21 characters and gets 8 spaces. A line that already reaches the
    // column gets one, so the synopsis and the help never run together and the subtraction cannot
    // wrap below zero.
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    lines += line + std::string(o.help) + "\n";
  }
  return lines;
}

}  // namespace

// Joins fixed text with the lines of each group from the table. A group is shown only where it is
// named here, so a new one needs its own call. The fixed text also repeats facts from the table,
// such as the encoding names and their aliases, and has to be changed by hand along with it. Each
// raw string that precedes a group ends in a newline, and so does each option line, which keeps
// the parts on lines of their own.
std::string HelpText() {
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
byte, except for one final line break (LF or CR LF); bytes in it that are
no text in that encoding are an error. A FILE in another encoding needs
--list-encoding, and its characters are converted as those of CHARS.
FILE - reads the list from standard input, and then the texts must be
named FILEs. An empty list keeps nothing with -i and -I, and removes
nothing with -x and -X: the text comes out unchanged.

Character classes (porone-filter --list-classes shows them):
)" + OptionLines(Group::Classes) +
         R"(NAMES is comma-separated (hiragana,katakana,joyo,jis1, ...), each name as
--list-classes prints it, ASCII in any case or Japanese. A class option
stands alone or beside the list of its mode (-i or -I with --include-class,
-x or -X with --exclude-class), whose characters it joins. Characters the
input's encoding cannot hold are left out of a class; with -E,
--list-classes also says how many of them the encoding holds.

Options:
)" + OptionLines(Group::Other) +
         R"(NAME is utf-8 (cp65001), cp932 (also shift_jis, sjis, windows-31j, ms932),
euc-jp (ujis), cp936 (gbk), cp949, cp950 (big5),
cp1361 (-i and -x take ASCII only), or a single-byte encoding such as
latin1 or cp1252. Other multi-byte encodings (utf-16, gb18030, iso-2022-jp)
are refused: convert the input with iconv first. Bytes that are no text in
NAME are filtered as characters of their own, and porone-filter says once
for each such FILE where the first of them is and which encoding the bytes
read as. -u prints the characters in the order of their first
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

Exit status: 0 on success; 1 when a file could not be read or was the output
itself, or the output could not be written (the other files are still
filtered); 2 when the command line is wrong, the listed characters cannot be
converted, or a list file is no text in its encoding. A reader that stops
early (| head) ends the program quietly, with 0 or with 1 if a file had
already failed.
)";
}

// PORONE_VERSION must be a string literal, because it is joined to its neighbours at compile time.
std::string VersionText() { return "porone-filter (porone) " PORONE_VERSION "\n"; }

}  // namespace porone::cli
