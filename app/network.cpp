#include "app/program.h"
#include "runtime/workarea.h"

namespace corvant {

// Not built yet.
void network_file() { rt::dbcloseall(); }

}  // namespace corvant
