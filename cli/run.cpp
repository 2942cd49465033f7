// porone-filter as a whole (run.h): the options turned into a filter, every
// input filtered to the output, faults reported, and the exit status.
#include "run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "classes.h"
#include "encoding.h"
#include "io.h"
#include "parallel.h"
#include "text_pass.h"

namespace porone::cli {
namespace {

// The list as the filter takes it: in the input's encoding.
OrFault<std::string> ListBytes(const Options& options, const Locale& locale,
                               const Encoding& input, const Streams& streams) {
  if (options.listFrom == ListFrom::File) {
    std::optional<Encoding> listEncoding;
    if (options.listEncoding) {
      listEncoding = LocaleEncoding(*options.listEncoding);
      if (listEncoding->converter.empty() && !FindEncoding(*options.listEncoding)) {
        return UsageFault("unknown encoding '" + *options.listEncoding + "'");
      }
    }
    std::string bytes;
    const int error = options.list == "-" ? ReadWholeFd(streams.in, bytes)
                                          : ReadWholeFile(options.list, bytes);
    if (error != 0) return FileFault(options.list, error);
    OrFault<std::string> listed = ListFileChars(bytes, options.list, listEncoding, input);
    if (std::string* chars = std::get_if<std::string>(&listed)) {
      chars->resize(WithoutFinalLineBreak(*chars).size());
    }
    return listed;
  }
  return ListedChars(options.list, LocaleEncoding(locale.charset), input);
}

// Writes a whole text (help, version) to `fd`.
int Print(int fd, const std::string& text, std::FILE* err) {
  Output out(fd, 0);
  out.pending() = text;
  if (out.Flush() || out.closed()) return kExitOk;
  return Report(err, OutputFault(out.error()));
}

// The input's encoding: -E's, or the locale's.
OrFault<Encoding> InputEncoding(const Options& options, const Locale& locale) {
  if (options.encoding) {
    if (std::optional<Encoding> e = FindEncoding(*options.encoding)) return *std::move(e);
    return UsageFault(RefusedEncoding(*options.encoding));
  }
  if (std::optional<Encoding> e = FindEncoding(locale.charset)) return *std::move(e);
  return UsageFault("the locale's encoding " + locale.charset +
                    " cannot be filtered; name the input's encoding with -E");
}

// A pass that also watches whether the text is all characters of its
// encoding.
class WatchedPass final : public TextPass {
 public:
  WatchedPass(TextPass& pass, TextWatch& watch) : pass_(pass), watch_(watch) {}
  void Feed(std::string_view block, std::string& out) override {
    watch_.Feed(block);
    pass_.Feed(block, out);
  }
  void Finish(std::string& out) override {
    watch_.Finish();
    pass_.Finish(out);
  }

 private:
  TextPass& pass_;
  TextWatch& watch_;
};

}  // namespace

int Run(const Options& options, const Locale& locale, const Streams& streams) {
  std::FILE* const err = streams.err;
  OrFault<Encoding> encoding = InputEncoding(options, locale);
  if (const Fault* fault = std::get_if<Fault>(&encoding)) return Report(err, *fault);
  const Encoding& input = std::get<Encoding>(encoding);

  OrFault<std::string> listed = ListBytes(options, locale, input, streams);
  if (const Fault* fault = std::get_if<Fault>(&listed)) return Report(err, *fault);
  std::string& list = std::get<std::string>(listed);
  list += ClassChars(options.classes, input);

  int status = kExitOk;
  const Filter filter(list, options.mode, input.codePage);
  std::unique_ptr<TextPass> filterPass;
  if (options.unique) filterPass = std::make_unique<UniquePass>(filter);
  else filterPass = std::make_unique<FilterPass>(filter);
  // Bytes that are no text in the input's encoding are filtered as units
  // like any others, and each file that has them is named once.
  const std::unique_ptr<TextCheck> check = TextCheck::Open(input);
  std::optional<TextWatch> watch;
  std::optional<WatchedPass> watched;
  if (check) watched.emplace(*filterPass, watch.emplace(*check));
  TextPass* const pass = watched ? &*watched : filterPass.get();

  std::vector<char> buffer(kBlockSize);
  Output out(streams.out, kBlockSize);
  // --unique decides each unit by all before it, so it stays on one thread.
  const unsigned threads =
      options.threads != 0 ? options.threads : DefaultThreads();
  std::optional<ParallelFilter> parallel;
  if (threads > 1 && !options.unique) parallel.emplace(filter, threads);
  const std::vector<std::string> stdinOnly = {"-"};
  const std::vector<std::string>& files =
      options.files.empty() ? stdinOnly : options.files;
  for (const std::string& name : files) {
    const bool isStdin = name == "-";
    const int fd = isStdin ? streams.in : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ReadsOwnOutput(fd, out)) {
      // Left alone, as cat leaves it: filtered, it would grow for ever.
      if (!isStdin) ::close(fd);
      status = Report(err, FileFault(name, "input file is output file"));
      continue;
    }
    TextWatch* const watching = watch ? &*watch : nullptr;
    int error = fd < 0    ? errno
                : parallel ? parallel->FilterInput(fd, buffer, *pass, out, watching)
                           : FilterInput(fd, buffer, *pass, out);
    if (!isStdin && fd >= 0) ::close(fd);
    // What came before a note or a fault goes out before the message; a
    // reader that has gone needs no note.
    const std::string note = watch && fd >= 0 ? watch->Note(name) : "";
    if (!note.empty() && !out.failed()) {
      out.Flush();
      Report(err, Fault{kExitOk, note});
    }
    if (error != 0) {
      out.Flush();
      status = Report(err, FileFault(name, error));
    }
    if (out.failed()) break;
  }
  out.Flush();
  if (out.error() != 0) return Report(err, OutputFault(out.error()));
  // A closed output ends the run quietly with what it had come to.
  return status;
}

int Main(std::span<const char* const> args, const Locale& locale,
         const Streams& streams) {
  const Encoding commandLine = LocaleEncoding(locale.charset);
  const OrFault<Options> parsed = ParseArguments(args, &commandLine);
  if (const Fault* fault = std::get_if<Fault>(&parsed)) return Report(streams.err, *fault);
  const Options& options = std::get<Options>(parsed);
  switch (options.action) {
    case Options::Action::Help:
      return Print(streams.out, HelpText(), streams.err);
    case Options::Action::Version:
      return Print(streams.out, VersionText(), streams.err);
    case Options::Action::ListClasses: {
      std::optional<Encoding> in;
      if (options.encoding && !(in = FindEncoding(*options.encoding))) {
        return Report(streams.err, UsageFault("unknown encoding '" + *options.encoding + "'"));
      }
      const std::string text =
          ClassListText(in ? &*in : nullptr, LocaleEncoding(locale.charset));
      return Print(streams.out, text, streams.err);
    }
    case Options::Action::Filter:
      break;
  }
  return Run(options, locale, streams);
}

}  // namespace porone::cli
