#pragma once
// Help, funding and terms: Help > How to Use with its topics, Help > Terms &
// Conditions, and the funding dialog with its airdrop button.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QVBoxLayout;
class QWidget;

namespace velk {
class WorkerLoop;
}
namespace velk_app {
class WindowContext;
}

namespace velk_help {

class HelpPanel : public QObject {
  Q_OBJECT

 public:
  // The Help entries are added through `ctx`.
  HelpPanel(velk_app::WindowContext& ctx, QObject* parent);
  ~HelpPanel() override;

  void _show_info_dialog();
  void show_terms();
  // GUI thread: the funding dialog for `address`; true when it was closed
  // through Connect Now (shown after a confirmed airdrop while not connected).
  bool _open_unfunded_dialog(const QString& address);
  // Any thread: the funding dialog for the active wallet.
  void _show_unfunded_wallet_message();
  // One row of the guide: "{number}) {heading}" over the lines, and an info
  // button that opens topic_id.
  void add_step(QWidget* guide, QVBoxLayout* layout, int number, const QString& heading, const QStringList& lines,
                const QString& topic_id);
  void _show_help_topic(const QString& topic_id);
  // The fund-wallet topic's buttons; their message boxes belong to topic_dialog.
  void _copy(QWidget* topic_dialog);
  void _create(QWidget* topic_dialog);
  // The folder whose docs/ holds the terms document: the executable's.
  static QString _get_base_dir();
  // Looked in instead of _get_base_dir() when not empty (tests).
  void set_terms_base_dir(const QString& dir) { terms_base_dir = dir; }
  // Ends the funding dialog's chain work (the window does before it goes).
  void end_airdrops();

 private:
  // The funding dialog's chain work (the cluster check, airdrops) runs here,
  // off the GUI thread; made on first use.
  velk::WorkerLoop& airdrop_worker();

  velk_app::WindowContext& ctx_;
  std::unique_ptr<velk::WorkerLoop> _airdrop_loop;
  QString terms_base_dir;
};

}  // namespace velk_help
