#include "edi/deidentify/file_name.h"

#include <algorithm>
#include <string_view>

#include "edi/platform/clock.h"

namespace edi::deidentify {

std::atomic<std::int64_t> fileCount{0};

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";
constexpr char kSeparator = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr char kSeparator = '/';
#endif

struct SplitPath {
  std::string_view dir;  // with its trailing separator; empty without one
  std::string_view file;
};

SplitPath Split(std::string_view path) {
  std::size_t cut = path.find_last_of(kSeparators);
  cut = cut == std::string_view::npos ? 0 : cut + 1;
#ifdef _WIN32
  if (cut == 0 && path.size() >= 2 && path[1] == ':') cut = 2;  // the volume stays with the folder
#endif
  return {path.substr(0, cut), path.substr(cut)};
}

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// The folder in clean form: one separator between parts, no "." parts, the platform's own
// separator. ".." parts stay, since resolving them by text alone can leave the input's
// folder when a link stands before them.
std::string CleanFolder(std::string_view dir) {
  std::string clean;
  std::size_t start = 0;
#ifdef _WIN32
  if (dir.size() >= 2 && dir[1] == ':') {
    clean.append(dir.substr(0, 2));
    start = 2;
  } else if (dir.size() >= 3 && IsSeparator(dir[0]) && IsSeparator(dir[1])) {
    // \\server\share\ and \\?\C:\ keep their two leading separators and the part after them,
    // which is a server's name or a "." or "?" with a meaning of its own.
    const std::size_t end = std::min(dir.find_first_of(kSeparators, 2), dir.size());
    clean.append("\\\\").append(dir.substr(2, end - 2));
    start = end;
  }
#endif
  if (start < dir.size() && IsSeparator(dir[start])) clean.push_back(kSeparator);
  while (start < dir.size()) {
    std::size_t end = dir.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = dir.size();
    const std::string_view part = dir.substr(start, end - start);
    if (!part.empty() && part != ".") clean.append(part).push_back(kSeparator);
    start = end + 1;
  }
  return clean;
}

// n (0 to 99) in two digits; by hand, since a format call for each would be a visible share
// of a small file's copy.
std::string TwoDigits(int n) { return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)}; }

}  // namespace

std::string PartialName(const std::string& fileOut) {
  const auto [dir, name] = Split(fileOut);
  return std::string(dir).append(".").append(name).append(".partial");
}

std::string mangleFile(const std::string& fileIn, const Options& opt, const std::string& dirOut) {
  const platform::LocalTime now = platform::CurrentClock().Local();
  const std::int64_t number = fileCount.fetch_add(1) + 1;

  const auto [dir, name] = Split(fileIn);
  const std::size_t dot = name.find_last_of('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  const std::string_view file = name.substr(0, name.size() - ext.size());

  std::string out = CleanFolder(dirOut.empty() ? dir : std::string_view(dirOut));
  out.append(file);
  if (opt.DateFile) {
    out.append(std::to_string(now.year))
        .append("-")
        .append(TwoDigits(now.month))
        .append("-")
        .append(TwoDigits(now.day));
  }
  if (opt.TimeFile) {
    const int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
    out.append("-")
        .append(TwoDigits(hour12))
        .append("-")
        .append(TwoDigits(now.minute))
        .append("-")
        .append(TwoDigits(now.second));
  }
  out.append("_").append(std::to_string(number)).append(ext);
  return out;
}

}  // namespace edi::deidentify
