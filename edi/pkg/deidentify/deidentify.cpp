// placeholder until the pass lands
#include "edi/pkg/deidentify/deidentify.h"
namespace edi::deidentify {
const Error ErrCancel = Error::Make("deidentify: cancelled");
WriteResult Write(const std::string&, const Options&, CancelChannel*) { return {"", 0, Error::Make("deidentify: not built yet")}; }
}
