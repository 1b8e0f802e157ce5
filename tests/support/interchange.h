#pragma once

#include <string>
#include <vector>

namespace edi::testkit {

// A standard 106-byte ISA header with the given separators, terminator included.
inline std::string Isa(char elem = '*', char comp = ':', char term = '~') {
  std::string s =
      "ISA*00*          *00*          *ZZ*SUBMITTER      *ZZ*RECEIVER       *180315*1407*U*00501*000000001*0*T*";
  for (char& c : s) {
    if (c == '*') c = elem;
  }
  s.push_back(comp);
  s.push_back(term);
  return s;
}

// The header, then each segment after lineBreak and ended by term; nothing after the last.
inline std::string Interchange(const std::vector<std::string>& segments, const std::string& lineBreak = "\n",
                               char elem = '*', char comp = ':', char term = '~') {
  std::string s = Isa(elem, comp, term);
  for (const std::string& segment : segments) s.append(lineBreak).append(segment).push_back(term);
  return s;
}

}  // namespace edi::testkit
