/*
 * Turns the command line into Settings with CLI11, and answers --help, --version, --new-key and
 * usage errors itself. Options are bound to the settings' fields or to locals, which parse fills;
 * the checks that span several options follow in the same try block, so that their errors leave
 * the way CLI11's own do. Only then are the locals gathered into settings.opt and the key file
 * loaded, since the key is attached to those options. An empty result tells the caller to go on, a
 * number is the status to stop with.
 */
#include "arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "edi/platform/long_path.h"
#include "edi/platform/std_stream.h"
#include "edi/platform/utf8_path.h"
#include "quote.h"
#include "report.h"

namespace edi::cli {
namespace {

using platform::Error;

constexpr const char* kName = "x12-deidentify";

constexpr const char* kPseudonymisedNote =
    "x12-deidentify: note: copies made with --key are pseudonymised, not Safe Harbor de-identified: "
    "whoever holds the key can reverse them by trying values";

constexpr const char* kDescription =
    "Writes a de-identified copy of each EDI X12 interchange file: the same\n"
    "separators, segments, order and line breaks, with the letters and digits of\n"
    "ordinary values replaced by random ones of the same kind. Each copy goes beside\n"
    "its input, or into the output folder, named after it with the date, the time\n"
    "and a running number. Inputs are never modified. With - alone, an interchange\n"
    "is read from standard input and its copy written to standard output.";

// The statuses listed must stay in step with what ParseArguments returns and with the 130 of
// Interrupts. The doubled backslash prints as one: a path of a, a tab and b is shown as
// 'a'$'\t''b'.
constexpr const char* kFooter =
    "Output:\n"
    "  One line per file on standard output, in the order of the inputs: the\n"
    "  copy's path, a tab and its segment count; with --json, one JSON object per\n"
    "  line with input, output, segments and error (with its byte and segment\n"
    "  where it was found at a place in the input), and, when the run counted,\n"
    "  what stayed (kept, person_kept, years_only, dates_moved, unknown_replaced),\n"
    "  and pseudonymised: true under --key.\n"
    "  Errors go to standard error as x12-deidentify: PATH: message; a note on a\n"
    "  copy in which values that may tell who a person is stayed goes there too.\n"
    "  A path or message holding control characters or bytes that are not UTF-8\n"
    "  is quoted as bash reads a word: 'a'$'\\t''b'. A progress line is shown on\n"
    "  standard error when it is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0 every file succeeded, 1 a file failed, 2 a usage error, 130 interrupted.\n"
    "  The first Ctrl+C (or SIGTERM, or SIGHUP as the terminal closes) stops the\n"
    "  files in progress and reports what finished; a second one ends the program\n"
    "  at once.\n";

// Laid out as a manual page: the synopsis first, then what the program does, the
// options, and what it prints.
class Formatter : public CLI::Formatter {
 public:
  Formatter() {
    label("REQUIRED", "");
    column_width(24);
  }
  // The name passed in has no effect, since make_usage writes kName.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) + "\n" +
           make_footer(app);
  }
  // The option's name and the name of its value: what an option needs, its description says
  // in words, rather than CLI11's "Needs: --key" beside the name.
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A type size of 0 marks a flag, which takes no value to show.
    if (opt->get_type_size() == 0) return "";
    const std::string value = opt->get_type_name().empty() ? "" : " " + opt->get_type_name();
    // An option bound to a vector has this maximum: PATH, with its empty type name, shows as "PATH
    // ...", while --jobs shows just " N".
    return opt->get_expected_max() == CLI::detail::expected_max_vector_size ? value + " ..." : value;
  }
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string("Usage: ") + kName + " [OPTIONS] PATH...\n       " + kName + " [OPTIONS] -\n\n";
  }
};

// Not CLI11's own check: on Windows it reads the name through the ANSI code page, which
// loses every folder named outside it.
std::string CheckFolder(std::string& dir) {
  // CLI11 takes an empty result as a pass and any other text as the error message. With ec, a
  // folder that cannot be examined is refused like a missing one instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_directory(platform::SystemPath(platform::PathOfUtf8(dir)), ec)) return {};
  return "not an existing folder: " + dir;
}

// CLI11 calls this for failures only, not for --help or --version. A PATH beside --new-key gives
// "x12-deidentify: --new-key: takes no PATH", then the hint.
std::string FailureMessage(const CLI::App*, const CLI::Error& e) {
  return std::string(kName) + ": " + e.what() + "\nTry '" + kName + " --help' for more information.\n";
}

}  // namespace

// settings is written to even when the result is a status, so it is fit for use only when the
// result is empty.
std::optional<int> ParseArguments(int argc, char** argv, Settings& settings) {
  CLI::App app(kDescription, kName);
  app.formatter(std::make_shared<Formatter>());
  app.failure_message(FailureMessage);
  app.footer(kFooter);

  // CLI11 keeps references to these locals and to the fields of settings, and writes them during
  // parse: they must outlive that call.
  bool noDate = false, noTime = false, keepText = false, keepNumbers = false;
  // hardware_concurrency may return 0 when it cannot tell, which becomes 1 here. Set before parse,
  // so that -j overrides it.
  settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string newKey;
  bool shiftDates = false;
  // Required unless --new-key is given: checked below.
  app.add_option("PATH", settings.paths, "Files and folders to de-identify, or - alone")->type_name("");
  app.add_flag("-r,--recursive", settings.recursive,
               "Take every regular file below each folder given;\nhidden files and folders are skipped unless named");
  // CLI11 appends a check's description to the value's name in the help; the empty ones here and
  // below leave DIR, NAME and N bare.
  app.add_option("-o,--output-dir", settings.outDir,
                 "Write the copies into DIR, an existing folder,\nwith the folders below each folder given")
      ->check(CLI::Validator(CheckFolder, ""))
      ->type_name("DIR");
  app.add_flag("--no-date", noDate, "Leave the date out of the copies' names");
  app.add_flag("--no-time", noTime, "Leave the time out of the copies' names");
  app.add_flag("--keep-text", keepText, "Copy values that are not numbers unchanged");
  app.add_flag("--keep-numbers", keepNumbers, "Copy values that are numbers unchanged");
  // The check lets only the two names through, so comparing with "safe-harbor" later is enough to
  // tell them apart.
  std::string profile = "as-specified";
  bool countKept = false;
  app.add_option(
         "--profile", profile,
         "The rules to follow: as-specified (the default) or\nsafe-harbor, which also replaces every name, address,\n"
         "identifier and contact whatever its length, and keeps\nonly the year of dates about a person; it takes no\n"
         "--keep option")
      ->check(CLI::IsMember({"as-specified", "safe-harbor"}).description(""))
      ->type_name("NAME");
  app.add_flag(
      "--count-kept", countKept,
      "Count what stayed in each copy and why, under the\ndefault rules too (slower); safe-harbor always counts");
  app.add_option("-j,--jobs", settings.jobs, "De-identify N files at once (default: one per core)")
      ->check(CLI::Range(1u, 1024u).description(""))
      ->type_name("N");
  CLI::Option* key = app.add_option("--key", settings.keyFile,
                                    "Consistent replacements: each value gets the stand-in\nthat the key in FILE gives "
                                    "it, the same in every\nfile and run (made by --new-key)")
                         ->type_name("FILE");
  // needs makes parse fail when --key is absent, so the flag is not silently dropped.
  app.add_flag("--shift-dates", shiftDates,
               "Only with --key: move each person's dates by days\ndrawn from the key and the person's identifier")
      ->needs(key);
  app.add_option("--new-key", newKey,
                 "Write a new random key into FILE, a new file that\nonly its owner may read, and exit")
      ->type_name("FILE");
  app.add_flag("--json", settings.json, "Report in JSON Lines");
  app.add_flag("-q,--quiet", settings.quiet, "Show no progress line");
  // Set last, so that they come last in the help.
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", std::string(kName) + " " + EDI_VERSION, "Print the version and exit");

  try {
    app.parse(argc, argv);
    // Exactly one of the two must be given: a file for the new key, or paths to work on.
    if (!newKey.empty() && !settings.paths.empty()) throw CLI::ValidationError("--new-key", "takes no PATH");
    if (newKey.empty() && settings.paths.empty()) throw CLI::RequiredError("PATH");
    // Meaningful only after parse, as it looks at the paths. It is true for a lone -; for "a.edi
    // -" or "- -" it is false with a - still in the list, which the search below refuses.
    const bool filter = settings.filter();
    if (!filter && std::find(settings.paths.begin(), settings.paths.end(), "-") != settings.paths.end()) {
      throw CLI::ValidationError("PATH", "- reads standard input and must be the only path");
    }
    // The copy itself takes standard output, where JSON lines would mix with it, and there is no
    // folder to walk.
    if (filter && (settings.recursive || !settings.outDir.empty() || settings.json)) {
      throw CLI::ValidationError("-", "the filter takes no -r, -o or --json");
    }
    // Refused rather than ignored, so that nobody believes they had both.
    if (profile == "safe-harbor" && (keepText || keepNumbers)) {
      throw CLI::ValidationError(
          "--profile", "safe-harbor replaces text and numbers alike and takes no --keep-text or --keep-numbers");
    }
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help and --version too, and exit returns 0 for them after printing. Its
    // own codes for errors, such as 106 for a missing PATH, all become 2.
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (!newKey.empty()) {
    std::shared_ptr<const deidentify::Key> made;
    // A key that cannot be made is a failed run, not a usage error, hence 1 rather than 2.
    if (const Error err = deidentify::Key::Create(newKey, made); !err.ok()) {
      platform::PrintError(ErrorLine(newKey, err));
      return 1;
    }
    std::printf("%s: new key, fingerprint %s\n", Quoted(newKey).c_str(), made->Fingerprint().c_str());
    return 0;
  }
  // The flags say what to leave out or keep, the options what to do, so each is turned round: with
  // none given all four are true, and --keep-text makes DeText false. This replaces the whole of
  // opt, so the key and ShiftDates must be set after it.
  settings.opt = {
      .DeText = !keepText,
      .DeNum = !keepNumbers,
      .DateFile = !noDate,
      .TimeFile = !noTime,
      .profile = profile == "safe-harbor" ? deidentify::Profile::SafeHarbor : deidentify::Profile::AsSpecified,
      .CountKept = countKept};
  if (!settings.keyFile.empty()) {
    // An unusable key file counts as a wrong argument and gives 2; going on without it would make
    // copies with replacements that do not follow the key.
    if (const Error err = deidentify::Key::Load(settings.keyFile, settings.key); !err.ok()) {
      platform::PrintError(ErrorLine(settings.keyFile, err));
      return 2;
    }
    // A plain pointer to what settings.key owns: a copy of opt alone does not keep the key alive.
    settings.opt.key = settings.key.get();
    settings.opt.ShiftDates = shiftDates;
    // Whoever asks for Safe Harbor should not take a keyed copy for one.
    if (settings.opt.profile == deidentify::Profile::SafeHarbor) platform::PrintError(kPseudonymisedNote);
  }
  // Not 0, which would tell the caller to stop with success, as after --help.
  return std::nullopt;
}

}  // namespace edi::cli
