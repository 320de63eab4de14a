#pragma once
// The funding dialog's "Request Airdrop (1 SOL)" button.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;
class QWidget;
namespace velk {
class WorkerLoop;
}
namespace velk_app {
class WindowContext;
}

namespace velk::help {

// GUI thread, after a confirmed airdrop: the address's balance in lamports,
// nothing when it could not be read.
using FundedHandler = std::function<void(std::optional<std::uint64_t>)>;

// A hidden button, child of `parent`, that asks for an airdrop to `address`
// when clicked. The node at the window's RPC URL is asked for its genesis
// hash on `worker`, off the GUI thread: on a cluster other than mainnet the button then
// shows, on mainnet (or a node that cannot tell) it is deleted. With an
// empty address nothing is asked and the button stays hidden. `funded` runs
// after each confirmed airdrop while the button still exists.
QPushButton* airdrop_button(velk_app::WindowContext& ctx, velk::WorkerLoop& worker, const QString& address,
                            QWidget* parent, FundedHandler funded = {});

}  // namespace velk::help
