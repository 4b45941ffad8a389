/*
 * Collects the keys and values of a LevelDB folder from its write-ahead log files. Each file is
 * loaded whole and cut into records, whose batches are merged into one set of keys shared by all
 * the files. That set keeps a sequence number with every key, so a newer batch replaces an older
 * one in whatever order they are read. Deleted keys stay in it until the end and are left out of
 * the final map.
 */
#include "sources/leveldb_log.hpp"

#include <algorithm>
#include <vector>

#include "core/utf8.hpp"

namespace dv::monitor {
namespace {

constexpr size_t kBlockSize = 32768;
// Four bytes of checksum, two of length and one of record type.
constexpr size_t kHeaderSize = 7;

// The caller must make sure that the bytes lie within the view. The bytes 34 12 give 0x1234, and
// the unsigned cast keeps bytes above 0x7F from spreading their sign.
std::uint64_t le(std::string_view b, size_t pos, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[pos + static_cast<size_t>(i)]);
  return v;
}

// A stored page-storage value: 0 + UTF-16LE, 1 + UTF-8, anything else UTF-8 as it is.
std::string decode_value(std::string_view v) {
  if (v.size() > 1 && v[0] == 0 && (v.size() - 1) % 2 == 0) {
    std::string out;
    const size_t n = v.size();
    for (size_t i = 1; i + 1 < n; i += 2) {
      char32_t u = static_cast<char32_t>(le(v, i, 2));
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
        const char32_t lo = static_cast<char32_t>(le(v, i + 2, 2));
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. A half
          // without its partner becomes U+FFFD, and the unit after it is decoded on its own.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        } else {
          u = 0xFFFD;
        }
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        u = 0xFFFD;
      }
      append_utf8(out, u);
    }
    return out;
  }
  if (v.size() > 1 && v[0] == 1) return repair_utf8(v.substr(1));
  return repair_utf8(v);
}

// Needs at least 12 bytes, for the sequence number and the entry count. A malformed entry ends the
// batch, because the start of the next one is then unknown; entries merged before it stay.
void read_batch(std::string_view p, LevelDbKeys& keys) {
  const std::uint64_t seq = le(p, 0, 8);
  const std::uint64_t count = le(p, 8, 4);
  size_t pos = 12;
  std::vector<std::string> decided_here;  // within one batch the first entry of a key holds
  for (std::uint64_t n = 0; n < count && pos < p.size(); ++n) {
    const char kind = p[pos++];
    if (kind != 0 && kind != 1) return;
    const std::int64_t klen = read_wb_varint(p, pos);
    // Comparing with the bytes left, instead of adding the length to pos, cannot overflow.
    if (klen < 0 || static_cast<std::uint64_t>(klen) > p.size() - pos) return;
    std::string key = repair_utf8(p.substr(pos, static_cast<size_t>(klen)));
    pos += static_cast<size_t>(klen);
    // Stays empty for a deletion, which is stored as well: a deletion at sequence 9 keeps a value
    // at sequence 7 from coming back when its batch is read later.
    std::optional<std::string> value;
    if (kind == 1) {
      const std::int64_t vlen = read_wb_varint(p, pos);
      if (vlen < 0 || static_cast<std::uint64_t>(vlen) > p.size() - pos) return;
      value = decode_value(p.substr(pos, static_cast<size_t>(vlen)));
      pos += static_cast<size_t>(vlen);
    }
    if (std::find(decided_here.begin(), decided_here.end(), key) != decided_here.end()) continue;
    auto it = keys.keys.find(key);
    if (it == keys.keys.end() || seq > it->second.first) {
      keys.keys.insert_or_assign(key, std::make_pair(seq, std::move(value)));
      decided_here.push_back(std::move(key));
    }
  }
}

}  // namespace

// Seven bits a byte, lowest first: AC 02 gives 44 + 256 = 300. It returns -1 when the bytes run
// out, the number goes past ten bytes or the value exceeds INT64_MAX. The position has moved even
// then.
std::int64_t read_wb_varint(std::string_view bytes, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    if (shift > 63 || pos >= bytes.size()) return -1;
    const auto b = static_cast<unsigned char>(bytes[pos++]);
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return value > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(value);
}

std::map<std::string, std::string> LevelDbKeys::values() const {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : keys)
    if (v.second) out.emplace(k, *v.second);
  return out;
}

void read_leveldb_log(std::string_view bytes, LevelDbKeys& keys) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t left_in_block = kBlockSize - pos % kBlockSize;
    // A header does not cross a block boundary. At position 32765 only 3 bytes are left, so
    // reading goes on at 32768.
    if (left_in_block < kHeaderSize) {  // filler up to the next block
      pos += left_in_block;
      continue;
    }
    if (pos + kHeaderSize > bytes.size()) return;
    const size_t length = static_cast<size_t>(le(bytes, pos + 4, 2));
    const int type = static_cast<unsigned char>(bytes[pos + 6]);
    if (type == 0) return;
    // A record cut off at the end of the file, as when it is still being written, ends the reading
    // and keeps what came before.
    if (pos + kHeaderSize + length > bytes.size()) return;
    if (type == 1 && length >= 12) read_batch(bytes.substr(pos + kHeaderSize, length), keys);
    pos += kHeaderSize + length;
  }
}

std::map<std::string, std::string> read_workbuddy_local_storage(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> logs;
  std::error_code ec;
  for (const auto& de : std::filesystem::directory_iterator(folder, ec))
    if (de.path().extension() == ".log" && de.is_regular_file(ec)) logs.push_back(de.path());
  // Directory order is unspecified; sorting makes the result repeatable where sequence numbers are
  // equal, since the first one read then stays.
  std::sort(logs.begin(), logs.end());
  LevelDbKeys keys;
  for (const auto& file : logs) {
    std::FILE* f = std::fopen(file.c_str(), "rbe");
    // A file that cannot be opened is passed over, and a folder that cannot be read gives an empty
    // map.
    if (!f) continue;
    std::string bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    read_leveldb_log(bytes, keys);
  }
  return keys.values();
}

}  // namespace dv::monitor
