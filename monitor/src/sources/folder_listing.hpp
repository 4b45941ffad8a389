#pragma once
// The files below a few root folders, by folder, kept current from a PathWatch's changes: a change
// lists again only the folders it names (walking the folders new in them, dropping those gone), so
// an agent appending to its transcript costs no walk of the tree, and a new session one listing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform/path_watch.hpp"

namespace dv::monitor {

class FolderListing {
 public:
  struct Filter {
    std::function<bool(const std::filesystem::path& file)> keeps;     // the files listed, by their path
    std::function<bool(const std::filesystem::path& folder)> enters;  // the folders below a root walked
  };
  explicit FolderListing(Filter filter);

  // Brings the listing up to date: everything walks every root again; otherwise the roots that
  // came or went are walked or dropped and each named folder below a root is listed again.
  // Links to folders are not followed.
  void apply(const platform::PathWatch::Changes& changes, const std::vector<std::filesystem::path>& roots);

  // The files kept in each folder walked, in name order.
  const std::map<std::filesystem::path, std::vector<std::filesystem::path>>& folders() const { return folders_; }
  // Moves with every change of the listing.
  std::uint64_t generation() const { return generation_; }

 private:
  void update(const platform::PathWatch::Changes& changes, const std::vector<std::filesystem::path>& roots);
  void walk(const std::filesystem::path& top);  // the folder and every folder below it
  void list(const std::filesystem::path& folder);
  void drop(const std::filesystem::path& top);  // the folder and every folder below it
  // Reads one folder into folders_; returns the folders in it to enter, or false where it cannot be read.
  bool read(const std::filesystem::path& folder, std::vector<std::filesystem::path>& below);

  Filter filter_;
  std::vector<std::filesystem::path> roots_;
  std::map<std::filesystem::path, std::vector<std::filesystem::path>> folders_;
  std::uint64_t generation_ = 0;
  bool changed_ = false;  // by the apply() under way
};

}  // namespace dv::monitor
