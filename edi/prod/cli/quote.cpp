#include "quote.h"

namespace edi::cli {
namespace {

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the front of text, which is not empty, when it is
// no control character; else 0.
std::size_t PrintableAt(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = at(0);
  if (b < 0x80) return b < 0x20 || b == 0x7F ? 0 : 1;
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b == 0xC2) {
    size = 2;
    low = 0xA0;  // C2 80 to C2 9F are the C1 controls, which a terminal may act on
  } else if (b > 0xC2 && b <= 0xDF) {
    size = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    size = 3;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    size = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  }
  if (size == 0 || text.size() < size || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < size; ++i) {
    if (!Continuation(at(i))) return 0;
  }
  return size;
}

void AppendEscaped(std::string& out, unsigned char b) {
  static constexpr std::string_view kLetters = "abtnvfr";  // for the bytes 7 to 13
  if (b >= 7 && b <= 13) {
    out.append({'\\', kLetters[b - 7]});
  } else {
    out.append({'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + (b >> 3 & 7)),
                static_cast<char>('0' + (b & 7))});
  }
}

bool NeedsQuotes(std::string_view text) {
  // Quoted text begins so: plain text that does is quoted too, so that a script can tell.
  for (const std::string_view start : {"'", "$'", "\\'"}) {
    if (text.starts_with(start)) return true;
  }
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    if ((n = PrintableAt(text.substr(i))) == 0) return true;
  }
  return false;
}

}  // namespace

std::string Quoted(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  // Runs of three kinds, each written whole: printable bytes, a single quote, and the rest.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = PrintableAt(text.substr(i));
    if (text[i] == '\'') {
      out.append("\\'");
      ++i;
    } else if (n != 0) {
      out.push_back('\'');
      while (n != 0 && text[i] != '\'') {
        out.append(text.substr(i, n));
        i += n;
        n = i < text.size() ? PrintableAt(text.substr(i)) : 0;
      }
      out.push_back('\'');
    } else {
      out.append("$'");
      for (; i < text.size() && PrintableAt(text.substr(i)) == 0; ++i) {
        AppendEscaped(out, static_cast<unsigned char>(text[i]));
      }
      out.push_back('\'');
    }
  }
  return out;
}

}  // namespace edi::cli
