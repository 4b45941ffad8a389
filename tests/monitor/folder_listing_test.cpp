// The listing of a transcript tree kept from its watch: appends change nothing, and a change reads
// only the folders it names and those new in them.
#include "sources/folder_listing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "monitor_test_support.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;

// Feeds a `FolderListing` with the changes of a real recursive `PathWatch` on a temporary tree and
// checks which files it then holds. The first `apply` walks the roots, and later ones act on what
// the watch reports, so one watch and one listing live through a whole test. The two predicates
// decide which files and folders count; in the first test they also record where the listing
// looked.
TEST(FolderListing, AChangeReadsOnlyTheFoldersItNames) {
  test::TempDir dir;
  const fs::path root = dir.path / "projects";
  test::write_text(root / "p1/a.jsonl", "a");
  test::write_text(root / "p1/notes.txt", "not listed");
  test::write_text(root / "p1/subagents/s.jsonl", "not entered");
  test::write_text(root / "p2/b.jsonl", "b");
  ManualClock clock{std::chrono::system_clock::now()};
  // With `writes` off an append is no change to this watch, which is why the first step below
  // expects no folder to be read.
  platform::PathWatch watch({root}, clock, {.recursive = true, .writes = false});
  std::set<fs::path> read;  // the folders whose entries the listing looked at
  FolderListing listing({.keeps =
                             [&](const fs::path& p) {
                               // Noted before the verdict, so a rejected entry such as notes.txt
                               // counts as a look too. A folder without entries would leave no
                               // trace here.
                               read.insert(p.parent_path());
                               return p.extension() == ".jsonl";
                             },
                         .enters =
                             [&](const fs::path& p) {
                               read.insert(p.parent_path());
                               return p.filename() != "subagents";
                             }});
  const auto files = [&] {
    std::set<fs::path> all;
    for (const auto& [folder, in] : listing.folders()) all.insert(in.begin(), in.end());
    return all;
  };
  listing.apply(watch.changes(), {root});
  EXPECT_EQ(files(), (std::set<fs::path>{root / "p1/a.jsonl", root / "p2/b.jsonl"}));

  // Each step starts from the tree the one before it left, so their order matters: c.jsonl has to
  // be written before it can be moved.
  const struct {
    const char* what;
    std::function<void()> act;
    std::set<fs::path> read, added, removed;
  } steps[] = {
      {"append to a known file", [&] { test::append_text(root / "p1/a.jsonl", "more"); }, {}, {}, {}},
      {"new file", [&] { test::write_text(root / "p2/c.jsonl", "c"); }, {root / "p2"}, {root / "p2/c.jsonl"}, {}},
      {"file moved",
       [&] { fs::rename(root / "p2/c.jsonl", root / "p1/c.jsonl"); },
       {root / "p1", root / "p2"},
       {root / "p1/c.jsonl"},
       {root / "p2/c.jsonl"}},
      {"file removed", [&] { fs::remove(root / "p1/a.jsonl"); }, {root / "p1"}, {}, {root / "p1/a.jsonl"}},
      {"new file in a new folder",
       [&] { test::write_text(root / "p3/deep/d.jsonl", "d"); },
       {root, root / "p3", root / "p3/deep"},
       {root / "p3/deep/d.jsonl"},
       {}},
      {"file in the new folder",
       [&] { test::write_text(root / "p3/deep/e.jsonl", "e"); },
       {root / "p3/deep"},
       {root / "p3/deep/e.jsonl"},
       {}},
      {"folders removed",
       [&] { fs::remove_all(root / "p3"); },
       {root},
       {},
       {root / "p3/deep/d.jsonl", root / "p3/deep/e.jsonl"}},
  };
  for (const auto& step : steps) {
    // Taken from the listing itself before the step; with `removed` and `added` applied it is what
    // the listing must hold afterwards.
    std::set<fs::path> expected = files();
    for (const auto& f : step.removed) expected.erase(f);
    expected.insert(step.added.begin(), step.added.end());
    const std::uint64_t generation = listing.generation();
    read.clear();
    step.act();
    listing.apply(watch.changes(), {root});
    EXPECT_EQ(read, step.read) << step.what;
    EXPECT_EQ(files(), expected) << step.what;
    // Compares two booleans: the generation stays the same exactly when no folder was read, which
    // holds for the append and for no other step.
    EXPECT_EQ(listing.generation() == generation, step.read.empty()) << step.what;
  }
}

TEST(FolderListing, RootsThatComeAndGoAreWalkedAndDropped) {
  test::TempDir dir;
  test::write_text(dir.path / "one/a.jsonl", "a");
  test::write_text(dir.path / "two/x/b.jsonl", "b");
  ManualClock clock{std::chrono::system_clock::now()};
  platform::PathWatch watch({dir.path}, clock, {.recursive = true, .writes = false});
  FolderListing listing(
      {.keeps = [](const fs::path&) { return true; }, .enters = [](const fs::path&) { return true; }});
  listing.apply(watch.changes(), {dir.path / "one"});
  EXPECT_EQ(listing.folders().size(), 1u);
  // Nothing on disk changed since the first call, so the new set of roots alone has to drop `one`
  // and walk `two`.
  listing.apply(watch.changes(), {dir.path / "two"});
  // A folder without kept files of its own still has an entry with an empty list, as `two` does
  // here.
  EXPECT_EQ(listing.folders(), (std::map<fs::path, std::vector<fs::path>>{
                                   {dir.path / "two", {}}, {dir.path / "two/x", {dir.path / "two/x/b.jsonl"}}}));
}

}  // namespace
}  // namespace dv::monitor
