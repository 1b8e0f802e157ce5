// Windows names are UTF-16 and may hold unpaired surrogates, which UTF-8 cannot carry: they
// are told apart before any conversion, and shown with U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "edi/platform/utf8_path.h"

namespace edi::platform {
namespace {

TEST(Utf8Path, ANameWithAnUnpairedSurrogateHasNoUtf8Form) {
  const struct {
    int line;
    std::wstring name;
    bool utf8;
    std::string shown;
  } cases[] = {
      {__LINE__, L"", true, ""},
      {__LINE__, L"caf\u00e9.x12", true, "caf\xc3\xa9.x12"},
      {__LINE__, L"\xD83E\xDE7A", true, "\xF0\x9F\xA9\xBA"},  // a pair: U+1FA7A
      {__LINE__, L"a\xD800.x12", false, "a\xEF\xBF\xBD.x12"},
      {__LINE__, L"a\xDC00.x12", false, "a\xEF\xBF\xBD.x12"},
      {__LINE__, L"end\xD83E", false, "end\xEF\xBF\xBD"},
      {__LINE__, L"\xDE7A\xD83E", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the pair the wrong way round
      {__LINE__, L"\xD83E\xD83E\xDE7A", false, "\xEF\xBF\xBD\xF0\x9F\xA9\xBA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    const std::filesystem::path path(c.name);
    EXPECT_EQ(HasUtf8(path), c.utf8);
    EXPECT_EQ(ShownUtf8OfPath(path), c.shown);
    if (c.utf8) {
      EXPECT_EQ(Utf8OfPath(path), c.shown);
    }
  }
}

}  // namespace
}  // namespace edi::platform
