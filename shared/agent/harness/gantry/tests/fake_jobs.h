// The unit tests' gateway state, set as each test needs it.
#pragma once

#include "agent/jobs/gateway.h"
#include "agent/jobs/openrouter.h"

namespace corvella::agent::jobs {

void set_fake_gateway_state(GatewayState state);

}  // namespace corvella::agent::jobs
