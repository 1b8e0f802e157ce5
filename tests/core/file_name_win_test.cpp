// Output names as Windows writes paths: either slash separates, a volume such as C: stays with
// the folder, a UNC path keeps its leading \\, and the clean form uses \.
#include <gtest/gtest.h>

#include "edi/deidentify/file_name.h"
#include "support/fixed_clock.h"

namespace edi::deidentify {
namespace {

using edi::testkit::FixedClock;

// Each row gives an input path and the exact output path. The number, and before it the date and
// time if asked for, go between the stem and the last dot of the file name. A dot in a folder does
// not count: data.d\README becomes data.d\README_3. A name that is only an extension has an empty
// stem, so .x12 becomes _3.x12.
TEST(WindowsFileName, NamesTheThirdOutput) {
  // Past the 260 units of a plain Windows path.
  const std::string deep = std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(100, 'c');
  const struct {
    int line;
    std::string in;
    bool date, time;
    std::string want;
  } cases[] = {
      {__LINE__, R"(C:\data\claims.x12)", true, true, R"(C:\data\claims2018-03-15-02-07-09_3.x12)"},
      {__LINE__, R"(C:\data\claims.x12)", true, false, R"(C:\data\claims2018-03-15_3.x12)"},
      {__LINE__, R"(C:\data\claims.x12)", false, true, R"(C:\data\claims-02-07-09_3.x12)"},
      {__LINE__, R"(C:\data\claims.x12)", false, false, R"(C:\data\claims_3.x12)"},
      {__LINE__, R"(C:\data\batch.2018.edi)", false, false, R"(C:\data\batch.2018_3.edi)"},
      {__LINE__, R"(C:\data\README)", false, false, R"(C:\data\README_3)"},
      {__LINE__, R"(C:\data\.x12)", false, false, R"(C:\data\_3.x12)"},
      {__LINE__, R"(C:/data/claims.x12)", false, false, R"(C:\data\claims_3.x12)"},
      {__LINE__, R"(C:/data\sub//.\claims.x12)", false, false, R"(C:\data\sub\claims_3.x12)"},
      {__LINE__, R"(C:claims.x12)", false, false, R"(C:claims_3.x12)"},
      {__LINE__, R"(C:sub\claims.x12)", false, false, R"(C:sub\claims_3.x12)"},
      {__LINE__, R"(C:\claims.x12)", false, false, R"(C:\claims_3.x12)"},
      {__LINE__, R"(\claims.x12)", false, false, R"(\claims_3.x12)"},
      {__LINE__, R"(data\claims.x12)", false, false, R"(data\claims_3.x12)"},
      {__LINE__, R"(C:\data.d\README)", false, false, R"(C:\data.d\README_3)"},
      {__LINE__, R"(\\server\share\dir\claims.x12)", false, false, R"(\\server\share\dir\claims_3.x12)"},
      {__LINE__, R"(//server/share/dir/claims.x12)", false, false, R"(\\server\share\dir\claims_3.x12)"},
      {__LINE__, R"(\\server\share\claims.x12)", true, true, R"(\\server\share\claims2018-03-15-02-07-09_3.x12)"},
      {__LINE__, R"(\\?\C:\data\claims.x12)", false, false, R"(\\?\C:\data\claims_3.x12)"},
      {__LINE__, R"(\\.\C:\data\claims.x12)", false, false, R"(\\.\C:\data\claims_3.x12)"},
      {__LINE__, R"(\\?\UNC\server\share\dir\claims.x12)", false, false, R"(\\?\UNC\server\share\dir\claims_3.x12)"},
      {__LINE__, "C:\\" + deep + "\\claims.x12", false, false, "C:\\" + deep + "\\claims_3.x12"},
      {__LINE__, R"(\\?\C:\)" + deep + "\\claims.x12", false, false, R"(\\?\C:\)" + deep + "\\claims_3.x12"},
  };
  // The hour is 14 but the names expect 02, since they carry a twelve-hour time: 14:07:09 becomes
  // -02-07-09.
  FixedClock at(0, {2018, 3, 15, 14, 7, 9});
  // Declared after the clock it refers to, so it is destroyed first.
  platform::ScopedClock held(at);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    // A name takes the number after this one, so setting it to 2 for each row makes every expected
    // name end in _3, whatever the order of the rows.
    fileCount = 2;
    EXPECT_EQ(mangleFile(c.in, {true, true, c.date, c.time}), c.want);
  }
}

}  // namespace
}  // namespace edi::deidentify
