// porone-filter as a whole (run.h): the options turned into a filter, every
// input filtered to the output, faults reported, and the exit status.
#include "run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

constexpr const char* kPrefix = "porone-filter: ";

int UsageFault(std::FILE* err, const std::string& message) {
  std::fprintf(err, "%s%s\nTry 'porone-filter --help' for more information.\n",
               kPrefix, message.c_str());
  return kExitUsage;
}

void FileFault(std::FILE* err, const std::string& name, int error) {
  const std::string shown = name == "-" ? "standard input" : name;
  std::fprintf(err, "%s%s: %s\n", kPrefix, shown.c_str(), std::strerror(error));
}

// The list as the filter takes it: in the input's encoding.
std::optional<std::string> ListBytes(const Options& options,
                                     const Locale& locale,
                                     const Encoding& input,
                                     const Streams& streams, int& status) {
  std::FILE* const err = streams.err;
  if (options.listFrom == ListFrom::File) {
    FileContent file = options.list == "-" ? ReadWholeFd(streams.in)
                                           : ReadWholeFile(options.list);
    if (file.error != 0) {
      FileFault(err, options.list, file.error);
      status = kExitFileError;
      return std::nullopt;
    }
    const std::size_t keep = WithoutFinalLineBreak(file.bytes).size();
    file.bytes.resize(keep);
    return std::move(file.bytes);
  }
  Conversion c =
      ListedChars(options.list, LocaleEncoding(locale.charset), input);
  if (!c.error.empty()) {
    std::fprintf(err, "%s%s\n", kPrefix, c.error.c_str());
    status = kExitUsage;
    return std::nullopt;
  }
  return std::move(c.bytes);
}

// Writes a whole text (help, version) to `fd`.
int Print(int fd, const std::string& text, std::FILE* err) {
  Output out(fd, 0);
  out.pending() = text;
  if (out.Flush() || out.closed()) return kExitOk;
  std::fprintf(err, "%sstandard output: %s\n", kPrefix,
               std::strerror(out.error()));
  return kExitFileError;
}

}  // namespace

int Run(const Options& options, const Locale& locale, const Streams& streams) {
  std::FILE* const err = streams.err;
  Encoding input;
  if (options.encoding) {
    std::optional<Encoding> e = FindEncoding(*options.encoding);
    if (!e) return UsageFault(err, RefusedEncoding(*options.encoding));
    input = *std::move(e);
  } else {
    std::optional<Encoding> e = FindEncoding(locale.charset);
    if (!e) {
      return UsageFault(err, "the locale's encoding " + locale.charset +
                                 " cannot be filtered; name the input's "
                                 "encoding with -E");
    }
    input = *std::move(e);
  }

  int status = kExitOk;
  std::optional<std::string> list =
      ListBytes(options, locale, input, streams, status);
  if (!list) return status;
  *list += ClassChars(options.classes, input);

  const Filter filter(*list, options.mode, input.codePage);
  std::unique_ptr<TextPass> pass;
  if (options.unique) pass = std::make_unique<UniquePass>(filter);
  else pass = std::make_unique<FilterPass>(filter);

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
    int error = fd < 0    ? errno
                : parallel ? parallel->FilterInput(fd, buffer, *pass, out)
                           : FilterInput(fd, buffer, *pass, out);
    if (!isStdin && fd >= 0) ::close(fd);
    if (error != 0) {
      // What came before the fault goes out before the message about it.
      out.Flush();
      FileFault(err, name, error);
      status = kExitFileError;
    }
    if (out.failed()) break;
  }
  out.Flush();
  if (out.error() != 0) {
    FileFault(err, "standard output", out.error());
    return kExitFileError;
  }
  // A closed output ends the run quietly with what it had come to.
  return status;
}

int Main(std::span<const char* const> args, const Locale& locale,
         const Streams& streams) {
  const std::variant<Options, UsageError> parsed = ParseArguments(args);
  if (const auto* fault = std::get_if<UsageError>(&parsed)) {
    return UsageFault(streams.err, fault->message);
  }
  const Options& options = std::get<Options>(parsed);
  switch (options.action) {
    case Options::Action::Help:
      return Print(streams.out, HelpText(), streams.err);
    case Options::Action::Version:
      return Print(streams.out, VersionText(), streams.err);
    case Options::Action::ListClasses: {
      std::optional<Encoding> in;
      if (options.encoding && !(in = FindEncoding(*options.encoding)))
        return UsageFault(streams.err, "unknown encoding '" + *options.encoding + "'");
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
