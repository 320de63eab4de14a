#pragma once
// The funding dialog's "Request Airdrop (1 SOL)" button.
#include <QString>

class QPushButton;
class QWidget;
namespace velk {
class WorkerLoop;
}
namespace velk_app {
class WindowContext;
}

namespace velk::help {

// A hidden button, child of `parent`, that asks for an airdrop to `address`
// when clicked. The node at the window's RPC URL is asked for its genesis
// hash on `worker`, off the GUI thread: on a cluster other than mainnet the button then
// shows, on mainnet (or a node that cannot tell) it is deleted. With an
// empty address nothing is asked and the button stays hidden.
QPushButton* airdrop_button(velk_app::WindowContext& ctx, velk::WorkerLoop& worker, const QString& address,
                            QWidget* parent);

}  // namespace velk::help
