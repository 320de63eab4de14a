#include "headless/paths_report.h"

#include <filesystem>
#include <system_error>

#include "core/config/resources.h"
#include "core/wallet/wallet_files.h"

namespace velk::headless {

PathsReport paths_report() {
  PathsReport r;
  r.complete = true;
  const auto line = [&](const std::string& name, const std::string& path, bool check) {
    r.text += name + ": " + path;
    if (check) {
      std::error_code ec;
      const bool found = std::filesystem::exists(path, ec);
      r.text += found ? " (found)" : " (missing)";
      r.complete = r.complete && found;
    }
    r.text += "\n";
  };
  line("program", executable_dir(), false);
  for (const char* res : {"idl/velk.json", "images/logo.png", "images/logo.ico", "images/copy.png",
                          "images/arrow-down.png", "images/info.PNG", "wordlist/english.txt"})
    line(res, resource_path(res), true);
  line("docs/TERMS.html", (std::filesystem::path(documents_dir()) / "docs" / "TERMS.html").string(), true);
  const std::string data = app_data_dir();
  line("data folder", data, false);
  line("wallets", (std::filesystem::path(data) / "wallets").string(), false);
  return r;
}

}  // namespace velk::headless
