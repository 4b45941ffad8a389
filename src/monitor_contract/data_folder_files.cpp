/*
 * Wraps the platform's data folder in DataFolderFiles, passing an unknown folder on as nullopt.
 */
#include "monitor_contract/data_folder_files.hpp"

#include "platform/known_folders.hpp"

namespace dv::monitor {

std::optional<DataFolderFiles> data_folder_files() {
  auto root = platform::data_folder();
  if (!root) return std::nullopt;
  return DataFolderFiles{std::move(*root)};
}

}  // namespace dv::monitor
