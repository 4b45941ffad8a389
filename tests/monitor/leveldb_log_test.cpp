// WorkBuddy's LevelDB log files, built byte by byte the way LevelDB writes them.
#include <gtest/gtest.h>

#include "sources/leveldb_log.hpp"

namespace dv::monitor {
namespace {

std::string varint(std::uint64_t v) {
  std::string out;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
  return out;
}

std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

struct Entry {
  bool put;
  std::string key, value;
};

std::string batch(std::uint64_t seq, const std::vector<Entry>& entries) {
  std::string p = le(seq, 8) + le(entries.size(), 4);
  for (const auto& e : entries) {
    p.push_back(e.put ? 1 : 0);
    p += varint(e.key.size()) + e.key;
    if (e.put) p += varint(e.value.size()) + e.value;
  }
  return p;
}

// A log file: records of type 1, with filler when fewer than 7 bytes are left in a block.
class LogWriter {
 public:
  void record(const std::string& payload, char type = 1) {
    const size_t left = 32768 - bytes.size() % 32768;
    if (left < 7) bytes.append(left, '\0');
    bytes += "CRC!" + le(payload.size(), 2) + std::string(1, type) + payload;
  }
  void pad_to_block_end(size_t leave) {
    const size_t left = 32768 - bytes.size() % 32768;
    record(std::string(left - 7 - leave, 'f'), 1);  // a record too short to be a batch fills the space
  }
  std::string bytes;
};

const std::string kPins("_file://\x00\x01workbuddy-pinned-conversations", 40);

TEST(LevelDbLog, ReadsBatchesByTheirSequence) {
  LogWriter w;
  w.record(batch(1, {{true, "other", "\x01old"}, {true, kPins, "\x01[{\"id\":\"a\"}]"}}));
  w.record(batch(5, {{false, "other", ""}, {true, kPins, "\x01[{\"id\":\"b\"}]"}}));  // delete, then put
  w.record(batch(3, {{true, kPins, "\x01stale"}}));                                   // lower sequence loses
  w.record(batch(7, {{true, "dup",
                      "\x01"
                      "first"},
                     {true, "dup", "\x01second"}}));                       // first in a batch holds
  w.pad_to_block_end(3);                                                   // 3 bytes of filler follow
  w.record(batch(9, {{true, "wide", std::string("\x00h\x00i\x00", 5)}}));  // UTF-16LE value after filler
  w.record(batch(10, {{true, "cut", "\x01never"}}).substr(0, 10));         // a truncated tail
  w.bytes.resize(w.bytes.size() - 3);
  LevelDbKeys keys;
  read_leveldb_log(w.bytes, keys);
  const auto values = keys.values();
  EXPECT_EQ(values.at(kPins), "[{\"id\":\"b\"}]");
  EXPECT_EQ(values.count("other"), 0u);
  EXPECT_EQ(values.at("dup"), "first");
  EXPECT_EQ(values.at("wide"), "hi");
  EXPECT_EQ(values.count("cut"), 0u);
}

TEST(LevelDbLog, Varints) {
  struct Case {
    std::string bytes;
    std::int64_t want;
  };
  const Case cases[] = {
      {"\x05", 5}, {"\xAC\x02", 300}, {"\x80", -1}, {"", -1}, {std::string(10, '\xFF') + "\x01", -1},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(read_wb_varint(c.bytes, pos), c.want);
  }
}

}  // namespace
}  // namespace dv::monitor
