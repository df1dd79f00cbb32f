#include "word97_text.hpp"

#include <vector>

namespace velloma::shim::word97 {

namespace {

constexpr std::uint16_t kIdentifier = 0xA5EC;
// Word 97 writes 0x00C1; its betas wrote 0x00C0. Word 6 and Word 95 wrote
// values from 0x0065 to 0x0069 and lay the FIB out differently.
constexpr std::uint16_t kFirstWord97Version = 0x00C0;
constexpr std::uint16_t kEncrypted = 0x0100;
constexpr std::uint16_t kTableOne = 0x0200;
constexpr std::uint16_t kObfuscated = 0x8000;

// Positions inside the FIB's variable parts, counted in their own units.
constexpr std::size_t kFibBaseSize = 32;
constexpr std::size_t kTextCharsIndex = 3;  // FibRgLw97.ccpText
constexpr std::size_t kPapxBinsPair = 13;   // FibRgFcLcb97.fcPlcfBtePapx
constexpr std::size_t kClxPair = 33;        // FibRgFcLcb97.fcClx

constexpr unsigned char kClxProperties = 0x01;
constexpr unsigned char kClxPieceTable = 0x02;
constexpr std::size_t kPieceSize = 8;
constexpr std::uint32_t kCompressedFlag = 0x40000000;
constexpr std::uint32_t kFcMask = 0x3FFFFFFF;

constexpr std::size_t kFkpSize = 512;
constexpr std::uint32_t kPageNumberMask = 0x3FFFFF;
constexpr std::uint16_t kSprmTableRowEnd = 0x2417;       // sprmPFTtp
constexpr std::uint16_t kSprmInnerTableRowEnd = 0x244C;  // sprmPFInnerTtp
constexpr std::uint16_t kSprmTableDefinition = 0xD608;   // sprmTDefTable
constexpr std::uint16_t kSprmTableDefinition10 = 0xD606;
constexpr std::uint16_t kSprmChangeTabs = 0xC615;

// Code page 1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep
// their own value, as the file format says of compressed text.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool inside(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Finds, in an ascending list of `count` + 1 boundaries at `at`, the range
// that holds `value`; none when no range does.
std::optional<std::size_t> range_holding(std::string_view bytes, std::size_t at, std::size_t count,
                                         std::uint32_t value) {
  std::size_t low = 0;
  std::size_t high = count;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (u32(bytes, at + 4 * (mid + 1)) <= value) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low >= count || u32(bytes, at + 4 * low) > value) return std::nullopt;
  return low;
}

// Whether a property list sets a flag sprm to a non-zero value. The list is
// walked by each sprm's operand size; a size it cannot tell ends the walk.
bool sets_flag(std::string_view grpprl, const std::uint16_t flags[], std::size_t flag_count) {
  std::size_t at = 0;
  while (at + 2 <= grpprl.size()) {
    const std::uint16_t sprm = u16(grpprl, at);
    at += 2;
    std::size_t operand = 0;
    switch (sprm >> 13) {
      case 0:
      case 1: operand = 1; break;
      case 2:
      case 4:
      case 5: operand = 2; break;
      case 3: operand = 4; break;
      case 7: operand = 3; break;
      default:  // variable length
        if (sprm == kSprmTableDefinition || sprm == kSprmTableDefinition10) {
          if (at + 2 > grpprl.size()) return false;
          operand = std::size_t{u16(grpprl, at)} + 1;
        } else if (sprm == kSprmChangeTabs) {
          return false;
        } else {
          if (at + 1 > grpprl.size()) return false;
          operand = std::size_t{static_cast<unsigned char>(grpprl[at])} + 1;
        }
    }
    if (operand > grpprl.size() - at) return false;
    for (std::size_t k = 0; k < flag_count; ++k) {
      if (sprm == flags[k] && grpprl[at] != 0) return true;
    }
    at += operand;
  }
  return false;
}

class TextBuilder {
 public:
  TextBuilder(std::string_view word_document, std::string_view table, const Fib& fib)
      : document_(word_document), table_(table), fib_(fib) {}

  // One UTF-16 unit of the main text at stream offset `fc`.
  bool add(char16_t unit, std::uint32_t fc) {
    if (high_surrogate_) {
      if (unit < 0xDC00 || unit > 0xDFFF) return false;
      const char32_t c = 0x10000 + ((char32_t{high_surrogate_} - 0xD800) << 10) + (unit - 0xDC00);
      high_surrogate_ = 0;
      if (visible()) append_utf8(out_, c);
      return true;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
      return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    switch (unit) {
      case 0x13:  // field begins: its code follows
        fields_.push_back(false);
        ++in_code_;
        return true;
      case 0x14:  // field separator: its result follows
        if (!fields_.empty() && !fields_.back()) {
          fields_.back() = true;
          --in_code_;
        }
        return true;
      case 0x15:  // field ends
        if (!fields_.empty()) {
          if (!fields_.back()) --in_code_;
          fields_.pop_back();
        }
        return true;
      default: break;
    }
    if (!visible()) return true;
    switch (unit) {
      case 0x0D:  // paragraph mark
      case 0x0B:  // manual line break
      case 0x0C:  // page or section break
      case 0x0E:  // column break
        out_.push_back('\n');
        break;
      case 0x07:  // cell mark, or the mark that ends a row
        if (!ends_row(fc)) {
          out_.push_back('\t');
        } else if (!out_.empty() && out_.back() == '\t') {
          out_.back() = '\n';
        } else {
          out_.push_back('\n');
        }
        break;
      case 0x09: out_.push_back('\t'); break;
      case 0x1E: append_utf8(out_, 0x2011); break;  // non-breaking hyphen
      default:
        if (unit >= 0x20) append_utf8(out_, unit);  // other controls: objects, marks
    }
    return true;
  }

  std::size_t size() const { return out_.size(); }

  std::optional<std::string> finish() {
    if (high_surrogate_) return std::nullopt;
    return std::move(out_);
  }

 private:
  bool visible() const { return in_code_ == 0; }

  // Whether the paragraph whose mark sits at `fc` is a table row's end: its
  // properties, found through the bin table and its formatted disk page,
  // carry the row-end flag.
  bool ends_row(std::uint32_t fc) const {
    const std::uint32_t length = fib_.papx_bins_length;
    if (length < 12 || (length - 4) % 8 != 0 || !inside(table_, fib_.papx_bins_offset, length)) return false;
    const std::string_view bins = table_.substr(fib_.papx_bins_offset, length);
    const std::size_t bin_count = (length - 4) / 8;
    const auto bin = range_holding(bins, 0, bin_count, fc);
    if (!bin) return false;
    const std::uint64_t page = u32(bins, 4 * (bin_count + 1) + 4 * *bin) & kPageNumberMask;
    if (!inside(document_, page * kFkpSize, kFkpSize)) return false;
    const std::string_view fkp = document_.substr(page * kFkpSize, kFkpSize);

    const std::size_t runs = static_cast<unsigned char>(fkp[kFkpSize - 1]);
    const std::size_t entries_at = 4 * (runs + 1);
    if (runs == 0 || entries_at + 13 * runs > kFkpSize - 1) return false;
    const auto run = range_holding(fkp, 0, runs, fc);
    if (!run) return false;
    const std::size_t papx_at = 2 * std::size_t{static_cast<unsigned char>(fkp[entries_at + 13 * *run])};
    if (papx_at == 0 || papx_at + 2 > kFkpSize - 1) return false;
    std::size_t size = static_cast<unsigned char>(fkp[papx_at]);
    std::size_t start = papx_at + 1;
    if (size != 0) {
      size = 2 * size - 1;
    } else {
      size = 2 * std::size_t{static_cast<unsigned char>(fkp[papx_at + 1])};
      start = papx_at + 2;
    }
    if (size < 2 || start + size > kFkpSize - 1) return false;
    const std::uint16_t flags[] = {kSprmTableRowEnd, kSprmInnerTableRowEnd};
    return sets_flag(fkp.substr(start + 2, size - 2), flags, 2);  // after the style index
  }

  std::string_view document_;
  std::string_view table_;
  const Fib& fib_;
  std::string out_;
  // One entry per open field: false while in its code, true in its result.
  std::vector<bool> fields_;
  std::size_t in_code_ = 0;  // open fields still in their code
  char16_t high_surrogate_ = 0;
};

}  // namespace

std::optional<Fib> read_fib(std::string_view document) {
  if (document.size() < kFibBaseSize + 2) return std::nullopt;
  if (u16(document, 0) != kIdentifier) return std::nullopt;
  if (u16(document, 2) < kFirstWord97Version) return std::nullopt;
  const std::uint16_t flags = u16(document, 0x0A);
  if (flags & (kEncrypted | kObfuscated)) return std::nullopt;

  std::size_t at = kFibBaseSize;
  const std::size_t shorts = u16(document, at);
  at += 2 + 2 * shorts;
  if (!inside(document, at, 2)) return std::nullopt;
  const std::size_t longs = u16(document, at);
  const std::size_t longs_at = at + 2;
  at = longs_at + 4 * longs;
  if (!inside(document, at, 2)) return std::nullopt;
  const std::size_t pairs = u16(document, at);
  const std::size_t pairs_at = at + 2;
  if (longs <= kTextCharsIndex || pairs <= kClxPair || !inside(document, pairs_at, 8 * pairs)) return std::nullopt;

  Fib fib;
  fib.table_one = (flags & kTableOne) != 0;
  fib.text_chars = u32(document, longs_at + 4 * kTextCharsIndex);
  fib.clx_offset = u32(document, pairs_at + 8 * kClxPair);
  fib.clx_length = u32(document, pairs_at + 8 * kClxPair + 4);
  fib.papx_bins_offset = u32(document, pairs_at + 8 * kPapxBinsPair);
  fib.papx_bins_length = u32(document, pairs_at + 8 * kPapxBinsPair + 4);
  return fib;
}

std::optional<std::string> main_text(std::string_view document, std::string_view table, const Fib& fib,
                                     std::uint64_t largest) {
  if (!inside(table, fib.clx_offset, fib.clx_length)) return std::nullopt;
  const std::string_view clx = table.substr(fib.clx_offset, fib.clx_length);

  // Property records (Prc) come first and are skipped; the piece table ends
  // the Clx.
  std::string_view pieces;
  for (std::size_t at = 0;;) {
    if (at >= clx.size()) return std::nullopt;
    if (static_cast<unsigned char>(clx[at]) == kClxProperties) {
      if (!inside(clx, at + 1, 2)) return std::nullopt;
      const auto size = static_cast<std::int16_t>(u16(clx, at + 1));
      if (size < 0) return std::nullopt;
      at += 3 + static_cast<std::size_t>(size);
    } else if (static_cast<unsigned char>(clx[at]) == kClxPieceTable) {
      if (!inside(clx, at + 1, 4)) return std::nullopt;
      const std::uint32_t size = u32(clx, at + 1);
      if (!inside(clx, at + 5, size)) return std::nullopt;
      pieces = clx.substr(at + 5, size);
      break;
    } else {
      return std::nullopt;
    }
  }
  if (pieces.size() < 4 + 4 + kPieceSize || (pieces.size() - 4) % (4 + kPieceSize) != 0) return std::nullopt;
  const std::size_t count = (pieces.size() - 4) / (4 + kPieceSize);
  const std::size_t descriptors_at = 4 * (count + 1);

  // Every piece of the main text is checked, and its characters counted,
  // before any text is built.
  struct Span {
    std::uint64_t start = 0;  // in the document stream
    std::uint32_t chars = 0;
    bool compressed = false;
  };
  std::vector<Span> spans;
  std::uint64_t total_chars = 0;
  for (std::size_t piece = 0; piece < count; ++piece) {
    const std::uint32_t first = u32(pieces, 4 * piece);
    const std::uint32_t last = u32(pieces, 4 * (piece + 1));
    if (last < first) return std::nullopt;
    if (first >= fib.text_chars) break;
    const std::uint32_t chars = std::min(last, fib.text_chars) - first;

    const std::uint32_t fc = u32(pieces, descriptors_at + kPieceSize * piece + 2);
    const bool compressed = (fc & kCompressedFlag) != 0;
    const std::uint64_t start = compressed ? (fc & kFcMask) / 2 : fc & kFcMask;
    if (!inside(document, start, (compressed ? 1 : 2) * std::uint64_t{chars})) return std::nullopt;
    total_chars += chars;
    if (total_chars > largest) return std::nullopt;
    spans.push_back({start, chars, compressed});
  }

  TextBuilder text(document, table, fib);
  for (const Span& span : spans) {
    const std::uint64_t width = span.compressed ? 1 : 2;
    for (std::uint32_t k = 0; k < span.chars; ++k) {
      const std::uint64_t at = span.start + width * k;
      char16_t unit = 0;
      if (!span.compressed) {
        unit = u16(document, at);
      } else {
        const auto byte = static_cast<unsigned char>(document[at]);
        unit = byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
      }
      if (!text.add(unit, static_cast<std::uint32_t>(at)) || text.size() > largest) return std::nullopt;
    }
  }
  return text.finish();
}

}  // namespace velloma::shim::word97
