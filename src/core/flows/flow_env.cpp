#include "core/flows/flow_env.h"

#include "core/config/config.h"
#include "core/config/resources.h"
#include "core/rpc/node_list.h"

namespace velk {

FlowConfig flow_config_from(const AppConfig& app, const std::vector<std::string>& saved_nodes) {
  FlowConfig c;
  c.rpc_url = app.rpc_url_given || saved_nodes.empty() ? app.rpc_url : rpc::join_node_list(saved_nodes);
  c.mint = app.velk_mint;
  c.idl_path = resource_path("idl/velk.json");
  return c;
}

}  // namespace velk
