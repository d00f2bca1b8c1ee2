// Stand-ins for handlers that are not wired yet. Each does nothing (the two that answer a
// request refuse it) so that the wiring is complete; each group is replaced by its real
// handlers, and deleted from this file, when that work lands.
#include "app/controllers/StandaloneAppController.h"

namespace app::standalone::controllers {

using services::models::DisplaySet;




} // namespace app::standalone::controllers
