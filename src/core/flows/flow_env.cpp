/*
 * Builds the flows' configuration from the application's; whatever is not assigned here keeps its
 * FlowConfig default.
 */
#include "core/flows/flow_env.h"

#include "core/config/config.h"
#include "core/config/resources.h"

namespace velk {

FlowConfig flow_config_from(const AppConfig& app) {
  FlowConfig c;
  c.rpc_url = app.rpc_url;
  c.mint = app.velk_mint;
  c.idl_path = resource_path("idl/velk.json");
  return c;
}

}  // namespace velk
