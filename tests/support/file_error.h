#pragma once

#include <gtest/gtest.h>

#include <string>

#include "edi/platform/error.h"

namespace edi::testkit {

// Success when err reads "OP PATH: DESCRIPTION" with some description and no line break at its
// end. For the system's words where they cannot be known in advance: on Windows they follow
// the system's language, and Wine's differ from Windows'.
inline testing::AssertionResult IsFileError(const platform::Error& err, const std::string& op,
                                            const std::string& path) {
  const std::string& text = err.message();
  const std::string head = op + " " + path + ": ";
  if (!text.starts_with(head) || text.size() == head.size()) {
    return testing::AssertionFailure() << "\"" << text << "\" is not \"" << head << "DESCRIPTION\"";
  }
  if (text.back() == '\n' || text.back() == '\r' || text.back() == ' ') {
    return testing::AssertionFailure() << "\"" << text << "\" ends in a line break or space";
  }
  return testing::AssertionSuccess();
}

}  // namespace edi::testkit
