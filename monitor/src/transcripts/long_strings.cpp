#include "transcripts/long_strings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dv::monitor {
namespace {

// Where a block of 64 bytes holds quotes, backslashes and control characters (below 0x20): bit n
// for byte n.
struct Masks {
  std::uint64_t quote = 0, backslash = 0, control = 0;
};

// The bytes of a block escaped by a backslash (the second of each pair in a run of backslashes, and
// what follows an odd run), as the parser reads them; `carry` (0 or 1) says the block's first byte
// is escaped, and is set for the next block.
[[gnu::always_inline]] inline std::uint64_t escaped_bits(std::uint64_t backslash, std::uint64_t& carry) {
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  backslash &= ~carry;
  const std::uint64_t follows = backslash << 1 | carry;
  const std::uint64_t odd_starts = backslash & ~kEven & ~follows;
  std::uint64_t even_runs = 0;
  carry = __builtin_add_overflow(odd_starts, backslash, &even_runs) ? 1 : 0;
  return (kEven ^ (even_runs << 1)) & follows;
}

// Bit n set where an odd number of the bits up to n are set.
[[gnu::always_inline]] inline std::uint64_t prefix_xor(std::uint64_t q) {
  q ^= q << 1;
  q ^= q << 2;
  q ^= q << 4;
  q ^= q << 8;
  q ^= q << 16;
  return q ^ q << 32;
}

// What a block holds as the parser reads it, carried on from block to block.
struct ScanState {
  std::uint64_t escape_carry = 0, inside_carry = 0;  // inside_carry: all ones within a string
  std::uint64_t control = 0;                         // set: a control character lay in a string
};
struct BlockBits {
  std::uint64_t quotes = 0;  // those that open or close a string
  std::uint64_t inside = 0;  // bytes inside a string, its opening quote included
};

// Inlined into each level's reading (it holds no instruction of a level).
[[gnu::always_inline]] inline BlockBits block_bits(const Masks& m, ScanState& st) {
  BlockBits b;
  if (m.quote) {
    b.quotes = m.quote & ~escaped_bits(m.backslash, st.escape_carry);
    b.inside = prefix_xor(b.quotes) ^ st.inside_carry;
    st.inside_carry = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.inside) >> 63);
  } else {
    // Most blocks of a long text: what is escaped matters only for a backslash that ends the block.
    b.inside = st.inside_carry;
    if (m.backslash >> 63)
      escaped_bits(m.backslash, st.escape_carry);
    else
      st.escape_carry = 0;
  }
  st.control |= m.control & b.inside;
  return b;
}

// Reads `blocks` blocks of 64 bytes from `p`: those holding a quote go to `out`, numbered in
// `index` (from 0 at `p`); returns how many did. Each level's version is a function of its own
// built for that level, sharing only internal helpers: a machine without AVX2 never runs an AVX2
// instruction.
using ScanBlocks = std::size_t (*)(const char* p, std::size_t blocks, ScanState& st, BlockBits* out,
                                   std::uint32_t* index);

// The reading of each level, written out in its function (a template would be built without the
// level, and could not take in its masks): most blocks of a long text hold no quote and no control
// character, and pass with two comparisons.
#define DV_SCAN_WITH(masks, plain)                                              \
  ScanState at = st; /* kept in registers */                                    \
  std::size_t n = 0;                                                            \
  for (std::size_t b = 0; b < blocks; ++b) {                                    \
    const char* block = p + 64 * b;                                             \
    if (plain(block) && block[63] != '\\') {                                    \
      at.escape_carry = 0;                                                      \
      continue;                                                                 \
    }                                                                           \
    const BlockBits bits = block_bits(masks(block), at);                        \
    if (bits.quotes) out[n] = bits, index[n++] = static_cast<std::uint32_t>(b); \
  }                                                                             \
  st = at;                                                                      \
  return n

#if defined(__x86_64__)
[[gnu::always_inline]] inline Masks masks_sse2(const char* p) {
  Masks m;
  for (int i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto bits = [&](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << i;
    };
    m.quote |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
    m.backslash |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    m.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x));
  }
  return m;
}

[[gnu::always_inline]] inline bool plain_sse2(const char* p) {
  __m128i hits = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                                           _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x)));
  }
  return _mm_movemask_epi8(hits) == 0;
}

std::size_t scan_sse2(const char* p, std::size_t blocks, ScanState& st, BlockBits* out, std::uint32_t* index) {
  DV_SCAN_WITH(masks_sse2, plain_sse2);
}

#define DV_AVX2 __attribute__((target("avx2"), always_inline)) inline
DV_AVX2 std::uint64_t bits_avx2(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hi))) << 32;
}
DV_AVX2 __m256i is_avx2(__m256i x, char c) { return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)); }
DV_AVX2 __m256i control_avx2(__m256i x) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x); }
DV_AVX2 Masks masks_avx2(const char* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return {bits_avx2(is_avx2(lo, '"'), is_avx2(hi, '"')), bits_avx2(is_avx2(lo, '\\'), is_avx2(hi, '\\')),
          bits_avx2(control_avx2(lo), control_avx2(hi))};
}
#undef DV_AVX2

__attribute__((target("avx512bw"), always_inline)) inline Masks masks_avx512(const char* p) {
  const __m512i x = _mm512_loadu_si512(p);
  return {_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')), _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\')),
          _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(0x1F))};
}

__attribute__((target("avx512bw"), always_inline)) inline bool plain_avx512(const char* p) {
  const __m512i x = _mm512_loadu_si512(p);
  return (_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')) | _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(0x1F))) == 0;
}

__attribute__((target("avx512bw"))) std::size_t scan_avx512(const char* p, std::size_t blocks, ScanState& st,
                                                            BlockBits* out, std::uint32_t* index) {
  DV_SCAN_WITH(masks_avx512, plain_avx512);
}

__attribute__((target("avx2"), always_inline)) inline bool plain_avx2(const char* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i hits = _mm256_or_si256(_mm256_or_si256(is_avx2(lo, '"'), control_avx2(lo)),
                                       _mm256_or_si256(is_avx2(hi, '"'), control_avx2(hi)));
  return _mm256_testz_si256(hits, hits);
}

__attribute__((target("avx2"))) std::size_t scan_avx2(const char* p, std::size_t blocks, ScanState& st, BlockBits* out,
                                                      std::uint32_t* index) {
  DV_SCAN_WITH(masks_avx2, plain_avx2);
}

ScanBlocks for_this_machine() {
  __builtin_cpu_init();  // may run before the runtime's own start-up code
  if (__builtin_cpu_supports("avx512bw")) return scan_avx512;
  return __builtin_cpu_supports("avx2") ? scan_avx2 : scan_sse2;
}
#else
Masks masks_bytewise(const char* p) {
  Masks m;
  for (int i = 0; i < 64; ++i) {
    const char c = p[i];
    const auto bit = [&](bool set) { return std::uint64_t{set} << i; };
    m.quote |= bit(c == '"');
    m.backslash |= bit(c == '\\');
    m.control |= bit(static_cast<unsigned char>(c) < 0x20);
  }
  return m;
}

bool plain_bytewise(const char*) { return false; }

std::size_t scan_bytewise(const char* p, std::size_t blocks, ScanState& st, BlockBits* out, std::uint32_t* index) {
  DV_SCAN_WITH(masks_bytewise, plain_bytewise);
}

ScanBlocks for_this_machine() { return scan_bytewise; }
#endif

#undef DV_SCAN_WITH

const ScanBlocks scan_blocks = for_this_machine();

// The end of the longest run of whole characters and escapes (a surrogate pair of escapes as one)
// starting at `from` that ends at or before `at`.
size_t safe_cut(std::string_view s, size_t from, size_t at) {
  size_t k = from;
  while (k < at) {
    size_t step = 1;
    const auto c = static_cast<unsigned char>(s[k]);
    if (c == '\\') {
      step = 2;
      if (k + 1 < s.size() && s[k + 1] == 'u') {
        const bool high = k + 3 < s.size() && (s[k + 2] == 'd' || s[k + 2] == 'D') &&
                          std::strchr("89abAB", s[k + 3]) != nullptr && s[k + 3] != '\0';
        step = high ? 12 : 6;
      }
    } else if (c >= 0xC0) {
      step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    if (k + step > at) break;
    k += step;
  }
  return k;
}

struct CutRule {
  std::size_t longer_than, keep;
  bool exact;  // give up rather than hide from the parser what it would refuse
};

// Copies `s` to `out` with the string values longer than the rule's cut; `emptied` (when given)
// gets each cut value. False when nothing was cut, or (exact) when a control character lies in a
// string. Quotes pair as the parser pairs them: a quote escaped by an odd run of backslashes,
// inside a string or not, is none.
bool cut_strings(std::string_view s, std::string& out, const CutRule& rule, std::vector<EmptiedValue>* emptied) {
  size_t copied = 0, open = 0;
  bool cut = false;
  if (emptied) emptied->clear();
  const auto close_at = [&](size_t close) {
    if (close - (open + 1) <= rule.longer_than) return;
    size_t next = close + 1;
    while (next < s.size() && (s[next] == ' ' || s[next] == '\t' || s[next] == '\r' || s[next] == '\n')) ++next;
    if (next < s.size() && s[next] == ':') return;  // a member name
    if (!cut) {
      out.clear();
      out.reserve(s.size() / 4);
      cut = true;
    }
    const size_t stop = safe_cut(s, open + 1, open + 1 + rule.keep);
    out.append(s.substr(copied, stop - copied));
    if (emptied) emptied->push_back({out.size(), s.substr(open + 1, close - open - 1)});
    copied = close;  // the closing quote and what follows are copied next
  };
  constexpr std::size_t kBatch = 64;  // blocks read at a time
  BlockBits bits[kBatch];
  std::uint32_t index[kBatch];
  ScanState st;
  for (size_t from = 0; from < s.size();) {
    const size_t blocks = std::min((s.size() - from) / 64, kBatch);
    size_t found = 0;
    if (blocks > 0) {
      found = scan_blocks(s.data() + from, blocks, st, bits, index);
    } else {
      char tail[64];
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, s.data() + from, s.size() - from);
      found = scan_blocks(tail, 1, st, bits, index);
    }
    if (rule.exact && st.control) return false;  // the parser refuses the line as it is
    for (size_t i = 0; i < found; ++i) {
      const BlockBits& k = bits[i];
      const size_t base = from + 64 * size_t{index[i]};
      // A string longer than a block opens at the last quote of one block and closes at the first
      // of a later one: only those two quotes of a block are looked at then.
      if (rule.longer_than < 64) {
        for (std::uint64_t q = k.quotes; q; q &= q - 1) {
          const int at = __builtin_ctzll(q);
          if ((k.inside >> at) & 1)
            open = base + static_cast<size_t>(at);
          else
            close_at(base + static_cast<size_t>(at));
        }
      } else {
        const int first = __builtin_ctzll(k.quotes), last = 63 - __builtin_clzll(k.quotes);
        if (!((k.inside >> first) & 1)) close_at(base + static_cast<size_t>(first));
        if ((k.inside >> last) & 1) open = base + static_cast<size_t>(last);
      }
    }
    from += 64 * std::max<size_t>(blocks, 1);
  }
  if (cut) out.append(s.substr(copied));
  return cut;
}

}  // namespace

bool cut_long_strings(std::string_view line, std::string& out, std::size_t keep) {
  return cut_strings(line, out, {keep, keep, false}, nullptr);
}

bool empty_long_strings(std::string_view line, std::string& out, std::vector<EmptiedValue>& emptied,
                        std::size_t longer_than) {
  return cut_strings(line, out, {longer_than, 0, true}, &emptied);
}

bool escapes_read_as_written(std::string_view text) {
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 2)) {
    if (at + 1 == text.size()) return false;
    const char c = text[at + 1];
    if (c == 'u') {
      if (at + 6 > text.size()) return false;
      for (size_t k = at + 2; k < at + 6; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
      if ((text[at + 2] == 'd' || text[at + 2] == 'D') && std::strchr("89abcdefABCDEF", text[at + 3])) return false;
    } else if (!std::strchr("\"\\/bfnrt", c) || c == '\0') {
      return false;
    }
  }
  return true;
}

}  // namespace dv::monitor
