#include "sources/folder_listing.hpp"

#include <algorithm>

namespace dv::monitor {
namespace fs = std::filesystem;

namespace {

// Whether `p` is `top` or lies below it (compared by path elements, so "a/b-c" is not below "a/b").
bool within(const fs::path& p, const fs::path& top) {
  auto [a, b] = std::mismatch(top.begin(), top.end(), p.begin(), p.end());
  return a == top.end();
}

}  // namespace

FolderListing::FolderListing(Filter filter) : filter_(std::move(filter)) {}

bool FolderListing::read(const fs::path& folder, std::vector<fs::path>& below) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  std::vector<fs::path> files;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      if (filter_.enters(it->path())) below.push_back(it->path());
    } else if (filter_.keeps(it->path())) {
      files.push_back(it->path());
    }
  }
  // Siblings: their whole paths sort as their names do, without comparing element by element.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  const auto [kept, added] = folders_.try_emplace(folder);
  if (added || kept->second != files) {
    kept->second = std::move(files);
    changed_ = true;
  }
  return true;
}

void FolderListing::walk(const fs::path& top) {
  std::vector<fs::path> pending{top};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    read(folder, pending);
  }
}

void FolderListing::drop(const fs::path& top) {
  auto it = folders_.lower_bound(top);
  while (it != folders_.end() && within(it->first, top)) {
    it = folders_.erase(it);
    changed_ = true;
  }
}

void FolderListing::list(const fs::path& folder) {
  std::vector<fs::path> below;
  if (!read(folder, below)) {
    drop(folder);
    return;
  }
  std::sort(below.begin(), below.end());
  // The folders it held that are gone, and those new in it; the others stand as they were listed.
  std::vector<fs::path> gone;
  for (auto it = std::next(folders_.find(folder)); it != folders_.end() && within(it->first, folder); ++it)
    if (it->first.parent_path() == folder && !std::binary_search(below.begin(), below.end(), it->first))
      gone.push_back(it->first);
  for (const auto& g : gone) drop(g);
  for (const auto& b : below)
    if (!folders_.contains(b)) walk(b);
}

void FolderListing::apply(const platform::PathWatch::Changes& changes, const std::vector<fs::path>& roots) {
  if (!changes.any() && roots == roots_) return;
  // The generation moves only when the listing did: a walk of the safety interval usually finds
  // what the notices told already.
  changed_ = false;
  if (changes.everything) {
    roots_ = roots;
    auto before = std::move(folders_);
    folders_.clear();
    for (const auto& r : roots_) walk(r);
    changed_ = folders_ != before;
  } else {
    update(changes, roots);
  }
  if (changed_) ++generation_;
}

void FolderListing::update(const platform::PathWatch::Changes& changes, const std::vector<fs::path>& roots) {
  for (const auto& r : roots_)
    if (std::find(roots.begin(), roots.end(), r) == roots.end()) drop(r);
  for (const auto& r : roots)
    if (std::find(roots_.begin(), roots_.end(), r) == roots_.end()) walk(r);
  roots_ = roots;
  // Only folders walked before are listed: a new one is walked from the folder that holds it, which
  // is named as well, and folders outside the roots are not listed at all.
  for (const auto& f : changes.folders)
    if (folders_.contains(f)) list(f);
}

}  // namespace dv::monitor
