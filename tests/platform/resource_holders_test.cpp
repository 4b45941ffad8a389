// Processes found by what they hold: a file lock, a named lock and a listening port, each found
// while held and no longer once let go.
#include "platform/resource_holders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/file_lock.hpp"
#include "support/temp_dir.hpp"

namespace dv::platform {
namespace {

const std::vector<int> kMe{static_cast<int>(::getpid())};

TEST(ResourceHolders, TheHoldersOfALockANameAndAPortAreFound) {
  dv::test::TempDir dir;
  const auto file = dir.path / "member.lock";
  EXPECT_TRUE(lock_holders(file).empty());
  {
    const auto lock = try_lock_file(file);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock_holders(file), kMe);
    EXPECT_TRUE(lock_holders(dir.path / "other.lock").empty());
  }
  EXPECT_TRUE(lock_holders(file).empty());

  const std::string name = "dv-test-holders-" + std::to_string(::getpid());
  {
    const auto lock = try_lock_name(name);
    ASSERT_TRUE(lock);
    EXPECT_EQ(name_holders(name), kMe);
    EXPECT_TRUE(name_holders(name + "-other").empty());
  }
  EXPECT_TRUE(name_holders(name).empty());

  boost::asio::io_context io;
  std::uint16_t port = 0;
  {
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = listener.local_endpoint().port();
    EXPECT_EQ(port_listeners(port), kMe);
    // A connection to the port is no listener of it.
    boost::asio::ip::tcp::socket client(io);
    client.connect(listener.local_endpoint());
    EXPECT_EQ(port_listeners(port), kMe);
  }
  EXPECT_TRUE(port_listeners(port).empty());
}

}  // namespace
}  // namespace dv::platform
