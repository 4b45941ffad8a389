// The one-shot fetcher against the local HTTPS download host: what comes back, what is refused and
// with which text, and that a refused body is never read past its limit.
#include "commands/command_failure.hpp"
#include "downloads/download_host.hpp"
#include "downloads/object_key.hpp"
#include "support/connect_proxy.hpp"
#include "support/download_host.hpp"
#include "support/failure_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace dv::downloads {
namespace {

using test::DownloadHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the key rules, the URL building, the origin test and the fetch itself, from pure
// functions up to real HTTPS transfers. Most fetch tests publish an object with put(), may bend
// its delivery with script(), then call fetch_object and compare the body or, through failure_of,
// the failure text. put() takes a key without a leading slash, while script() takes the request
// path with one. The proxy tests also change process-wide environment variables, which are cleared
// when their guard object goes out of scope.
std::string failure_of(const DownloadSettings& settings, const std::string& key, std::uint64_t limit) {
  return test::failure_text([&] { fetch_object(settings, key, limit); });
}

TEST(ObjectKey, OnlyPlainRelativePathsAreKeys) {
  // The NUL row passes its length of 3, as the string would otherwise end after "a". Only the
  // segments "." and ".." are refused, so "a/.../b" stays a valid key, and blanks and non-ASCII
  // letters are allowed because the URL encodes them.
  const struct {
    std::string key;
    bool valid;
  } rows[] = {
      {"", false},       {"/a", false},        {"a//b", false},
      {"a/", false},     {"a/./b", false},     {"a/../b", false},
      {"../a", false},   {"a?b", false},       {"a#b", false},
      {"C:a", false},    {"a\\b", false},      {std::string("a\0b", 3), false},
      {"a/.../b", true}, {"a b/é.json", true}, {"Dorvalink/fw/x.uf2", true},
  };
  for (const auto& row : rows) EXPECT_EQ(valid_object_key(row.key, 512), row.valid) << row.key;
  // The limit is inclusive: 192 bytes pass under a limit of 192, and 193 do not.
  EXPECT_TRUE(valid_object_key(std::string(192, 'k'), 192));
  EXPECT_FALSE(valid_object_key(std::string(193, 'k'), 192));
  EXPECT_EQ(test::failure_text([] { validate_object_key("a/../b", 512); }), "Invalid OSS object key");
}

// Slashes and the characters ~ _ - . stay as they are. The é is two bytes in UTF-8 and so becomes
// %C3%A9, and the percent sign itself becomes %25, so nothing already in a key is taken for an
// escape.
TEST(ObjectKey, UrlsCarryEveryOtherBytePercentEncoded) {
  EXPECT_EQ(download_object_url("dl.test", "Dorvalink/layers/a b+c%&é~_-.json"),
            "https://dl.test/Dorvalink/layers/a%20b%2Bc%25%26%C3%A9~_-.json");
  // Building a URL checks the key too, here against 512 bytes, so a bad key fails before a request
  // exists.
  EXPECT_THROW(download_object_url("dl.test", std::string(513, 'k')), CommandFailure);
}

// The comparison is exact. "dl.test.evil" would pass a mere prefix test, and "DL.TEST" shows that
// letter case counts as well.
TEST(Origin, OnlyHttpsOnTheDownloadHostItselfCounts) {
  const struct {
    const char* scheme;
    const char* host;
    bool ok;
  } rows[] = {{"https", "dl.test", true},
              {"http", "dl.test", false},
              {"https", "dl.test.evil", false},
              {"https", "DL.TEST", false},
              {"https", "", false}};
  for (const auto& row : rows) {
    platform::HttpHead head;
    head.scheme = row.scheme;
    head.host = row.host;
    EXPECT_EQ(from_download_host(head, "dl.test"), row.ok) << row.scheme << "://" << row.host;
  }
}

class Fetcher : public ::testing::Test {
 protected:
  DownloadHost host;
  // Made from host, which therefore has to be declared first. Each test has its own copy to
  // change.
  DownloadSettings settings = host.settings();
};

TEST_F(Fetcher, ReturnsTheBodyUnchangedAndAnEmptyOneToo) {
  // The explicit 12 counts the three bytes of the byte order mark and nine of text. They have to
  // come back too: the fetcher neither strips the mark nor trims the line break.
  const std::string body = std::string("\xEF\xBB\xBF{\"a\": 1}\n", 12) + std::string(100'000, 'x');
  host.put("Dorvalink/layers/index.json", body);
  EXPECT_EQ(fetch_object(settings, "Dorvalink/layers/index.json", 2 * kMiB), body);
  host.put("Dorvalink/layers/space name.json", "ok");
  EXPECT_EQ(fetch_object(settings, "Dorvalink/layers/space name.json", 10), "ok");
  // A 204 has no body but lies within the two hundreds, so it is a success with an empty string,
  // not a failure.
  host.script({{"/Dorvalink/empty", {{"status", 204}, {"body", ""}}}});
  EXPECT_EQ(fetch_object(settings, "Dorvalink/empty", 10), "");
}

TEST_F(Fetcher, StatusesOutsideTwoHundredsFailAndRedirectsAreNotFollowed) {
  host.put("Dorvalink/target", "moved here");
  host.script({{"/Dorvalink/old", {{"status", 302}, {"headers", {{"Location", "/Dorvalink/target"}}}}},
               {"/Dorvalink/gone", {{"status", 301}, {"headers", {{"Location", "https://elsewhere.test/x"}}}}}});
  EXPECT_EQ(failure_of(settings, "Dorvalink/old", 100), "HTTP 302");
  EXPECT_EQ(failure_of(settings, "Dorvalink/gone", 100), "HTTP 301");
  EXPECT_EQ(failure_of(settings, "Dorvalink/missing", 100), "HTTP 404");
  // The failure text alone would not show whether the redirect was tried, so the host's request
  // count proves that the target was left alone.
  EXPECT_EQ(host.requests("Dorvalink/target"), 0);
}

TEST_F(Fetcher, ABodyOfTheLimitPassesAndOneByteMoreIsRefusedAnnouncedOrNot) {
  host.put("Dorvalink/exact", std::string(4096, 'e'));
  host.put("Dorvalink/over", std::string(4097, 'o'));
  EXPECT_EQ(fetch_object(settings, "Dorvalink/exact", 4096).size(), 4096u);
  // The host announces 4097 bytes here, so the length header is enough to refuse; the second half
  // of the test takes that hint away.
  EXPECT_EQ(failure_of(settings, "Dorvalink/over", 4096), "download is larger than the allowed limit");
  // Close-delimited, so only the bytes themselves tell.
  host.script({{"/Dorvalink/exact", {{"length", "none"}}}, {"/Dorvalink/over", {{"length", "none"}}}});
  EXPECT_EQ(fetch_object(settings, "Dorvalink/exact", 4096).size(), 4096u);
  EXPECT_EQ(failure_of(settings, "Dorvalink/over", 4096), "download is larger than the allowed limit");
}

TEST_F(Fetcher, AnOversizedBodyIsCutOffInsteadOfReadToItsEnd) {
  // No length announced, and the body stalls once past the limit: only a fetcher that stops as soon
  // as the limit is passed answers before the transfer's time limit ends it.
  host.put("Dorvalink/huge", std::string(kMiB, 'h'));
  // The numbers have to keep this order: the limit of 256 KiB lies below the stall at 512 KiB,
  // which lies below the body of 1 MiB. The stall of 600 s outlasts the 90 s time limit, so a
  // fetcher that kept reading would fail with the timeout text instead.
  host.script({{"/Dorvalink/huge", {{"length", "none"}, {"stallAfter", 512 * 1024}, {"stallMs", 600'000}}}});
  settings.fetch_total_timeout = std::chrono::seconds(90);  // under the test's own 120 s
  EXPECT_EQ(failure_of(settings, "Dorvalink/huge", 256 * 1024), "download is larger than the allowed limit");
}

TEST_F(Fetcher, ConnectionsDroppedOrStalledFailAsDownloadFailures) {
  host.put("Dorvalink/blob", std::string(200'000, 'b'));
  host.script({{"/Dorvalink/blob", {{"dropAfter", 50'000}}}});
  // The limit of 1 MiB is well above the 200,000 bytes of the body, so the dropped connection is
  // the only reason to fail.
  EXPECT_THAT(failure_of(settings, "Dorvalink/blob", kMiB), StartsWith("download failed: "));
  host.script({{"/Dorvalink/blob", {{"stallAfter", 1000}, {"stallMs", 20'000}}}});
  // Far shorter than the 20 s stall, so the time limit ends the transfer.
  settings.fetch_total_timeout = std::chrono::milliseconds(1500);
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_THAT(failure_of(settings, "Dorvalink/blob", kMiB),
              ::testing::AllOf(StartsWith("download failed: "), HasSubstr("imed out")));
}

// The proxy variables of one test, gone afterwards.
struct ProxyEnvironment {
  // A null no_proxy leaves that variable alone, while a host name in it exempts that host from the
  // proxy.
  ProxyEnvironment(const std::string& proxy, const char* no_proxy) {
    ::setenv("https_proxy", proxy.c_str(), 1);
    if (no_proxy) ::setenv("no_proxy", no_proxy, 1);
  }
  ~ProxyEnvironment() {
    // HTTPS_PROXY is cleared here too, though the constructor does not set it, because one test
    // sets it by hand. The variables are removed, not put back to earlier values.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy"}) ::unsetenv(name);
  }
};

TEST_F(Fetcher, TrustsOnlyItsCertificateAuthorityAndATestAddressGoesDirect) {
  host.put("Dorvalink/x", "x");
  // Nothing is expected to listen on port 1, so a fetch that went through this proxy would fail.
  const ProxyEnvironment dead_proxy("http://127.0.0.1:1", nullptr);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  EXPECT_EQ(fetch_object(settings, "Dorvalink/x", 10), "x");  // connect_to names the address itself
  DownloadHost stranger;                                      // its own, different test CA
  // Only the authority changes; host and address stay right, so the certificate check alone can
  // fail.
  auto untrusted = settings;
  untrusted.ca_file = stranger.settings().ca_file;
  EXPECT_THAT(failure_of(untrusted, "Dorvalink/x", 10), StartsWith("download failed: "));
  auto other_name = settings;
  other_name.host = "other.test";  // the certificate is for dl.test only
  // Sends other.test:443 to the same local server, so the connection succeeds and the name in the
  // certificate is what does not match. The authority file is still the right one.
  other_name.connect_to = "other.test:443:127.0.0.1:" + std::to_string(host.port());
  EXPECT_THAT(failure_of(other_name, "Dorvalink/x", 10), StartsWith("download failed: "));
}

// A user behind a required proxy: a download by the host's name goes through the proxy's tunnel,
// unless no_proxy names the host; the loopback interface is reached direct, whatever is set.
TEST_F(Fetcher, OutsideDownloadsTakeTheUsersProxyAndLoopbackStaysDirect) {
  host.put("Dorvalink/x", "x");
  // The tunnel ends at the local host's port whatever name was asked for, which lets dl.test work
  // without a name lookup.
  test::ConnectProxy proxy(host.port());
  auto by_name = settings;
  by_name.connect_to.clear();  // as a user's build: the name is looked up, here by the proxy
  {
    // The inner blocks end the variables' lifetime, so each case starts without those of the one
    // before.
    const ProxyEnvironment user(proxy.url(), nullptr);
    EXPECT_EQ(fetch_object(by_name, "Dorvalink/x", 10), "x");
    EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"dl.test:443"}));
  }
  {
    const ProxyEnvironment user(proxy.url(), "dl.test");
    by_name.fetch_connect_timeout = std::chrono::seconds(5);
    EXPECT_THAT(failure_of(by_name, "Dorvalink/x", 10), StartsWith("download failed: "));  // no such name here
    // Still the one target from the first case, so this attempt did not reach the proxy.
    EXPECT_EQ(proxy.targets().size(), 1u);
  }
  DownloadHost local("localhost");
  local.put("Dorvalink/x", "local");
  const ProxyEnvironment user(proxy.url(), nullptr);
  // Calls http_get directly because the address needs its own port, while the URLs built from keys
  // carry none.
  platform::HttpGetOptions options;
  options.url = "https://localhost:" + std::to_string(local.port()) + "/Dorvalink/x";
  options.ca_file = local.settings().ca_file;
  std::string body;
  const auto result = platform::http_get(
      options, [](const platform::HttpHead& head) { return head.status == 200; },
      [&](std::string_view chunk) {
        // Returning true asks for the next chunk.
        body.append(chunk);
        return true;
      });
  EXPECT_EQ(result.end, platform::HttpGetResult::End::complete) << result.error;
  EXPECT_EQ(body, "local");
  // The proxy variable was set for this request as well, yet the count did not grow, so loopback
  // went direct.
  EXPECT_EQ(proxy.targets().size(), 1u);
}

}  // namespace
}  // namespace dv::downloads
