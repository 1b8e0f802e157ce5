#include "report.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "quote.h"

namespace edi::cli {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order written

// The library's own judgement, so that the hex field appears exactly where it replaces bytes.
bool IsUtf8(const std::string& text) {
  // dump() is strict by default and throws a type_error on invalid UTF-8.
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The bytes are read as unsigned, since a negative char would index before the digits; 0xE9
  // gives "e9".
  for (const unsigned char b : bytes) hex.append({kDigits[b >> 4], kDigits[b & 15]});
  return hex;
}

void PutPath(Json& record, const std::string& key, const std::string& path) {
  record[key] = path;
  if (!IsUtf8(path)) record[key + "_hex"] = Hex(path);
}

// What message says of path when it has the file errors' form "OP PATH: DESCRIPTION", the
// operation a lower-case word; else the whole message.
std::string_view AboutPath(std::string_view message, std::string_view path) {
  const std::size_t space = message.find(' ');
  if (space == 0 || space == std::string_view::npos) return message;
  for (const char c : message.substr(0, space)) {
    if (c < 'a' || c > 'z') return message;
  }
  const std::string_view rest = message.substr(space + 1);
  if (!rest.starts_with(path) || !rest.substr(path.size()).starts_with(": ")) return message;
  return rest.substr(path.size() + 2);
}

}  // namespace

std::string ErrorLine(const std::string& path, const platform::Error& err) {
  return "x12-deidentify: " + Quoted(path) + ": " + Quoted(AboutPath(err.message(), path));
}

std::string TextLine(const deidentify::WriteResult& result) {
  // Quoted escapes a tab within the path, so the one written here is the sole field separator.
  return Quoted(result.fileOut) + "\t" + std::to_string(result.count);
}

std::string JsonLine(const std::string& input, const deidentify::WriteResult& result, bool pseudonymised) {
  Json record;
  PutPath(record, "input", input);
  if (result.fileOut.empty()) {
    record["output"] = nullptr;
  } else {
    PutPath(record, "output", result.fileOut);
  }
  record["segments"] = result.count;
  record["error"] = result.err.ok() ? Json(nullptr) : Json(result.err.message());
  // Only where the error is about a place in the input, so that a reader needs no message's words.
  if (const std::optional<platform::Position> at = result.err.position()) {
    record["byte"] = at->byte;
    record["segment"] = at->segment;
  }
  // Only where the input is cut short: the record of a whole one stays as it always was.
  if (result.err.ok() && !result.incomplete.empty()) {
    record["complete"] = false;
    record["note"] = result.incomplete;
  }
  if (pseudonymised) record["pseudonymised"] = true;
  if (const deidentify::Review& review = result.review; review.counted && result.err.ok()) {
    Json& kept = record["kept"] = Json::object();
    for (std::size_t r = 0; r < deidentify::kKeptReasons; ++r) {
      kept[std::string(deidentify::ReasonKey(static_cast<deidentify::KeptReason>(r)))] = review.kept[r];
    }
    Json& person = record["person_kept"] = Json::object();
    for (std::size_t k = 0; k < deidentify::kElementKinds; ++k) {
      if (review.personKept[k] != 0)
        person[deidentify::KindKey(static_cast<deidentify::ElementKind>(k))] = review.personKept[k];
    }
    record["years_only"] = review.yearsOnly;
    record["dates_moved"] = review.datesMoved;
    record["unknown_replaced"] = review.unknownReplaced;
  }
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace edi::cli
