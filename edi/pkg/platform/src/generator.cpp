/*
 * Shares one Generator across the process, built on the first call.
 */
#include "edi/platform/generator.h"

namespace edi::platform {

Generator& Generator::Process() {
  static Generator generator;
  return generator;
}

}  // namespace edi::platform
