// libFuzzer target for the offset map. The input makes a stored text (raw
// bytes, or pieces chosen so that marks, CR, LF, CR LF and characters above
// U+FFFF meet each other and the 4,096-byte checkpoints) and a list of the
// page's edits over it; inserted texts are as the page sends them, with LF
// breaks and no CR.
//
// What must hold, against a naive reading of the same rules:
// - the map of valid UTF-8 answers every unit offset as a walk from the
//   start does, and refuses bytes that are not UTF-8;
// - an edit list is refused with "BAD_OFFSET" exactly when an offset is out
//   of order, past the end or inside a character above U+FFFF;
// - an accepted edit list gives bytes that the page reads as exactly its
//   text with the edits applied, that differ from the stored bytes only
//   where the edits are (and by a mark a file gains before a leading
//   U+FEFF), and a map that answers as one built afresh from them;
// - "CONFLICT" only where the plain splice would read back otherwise.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "library/offsets.hpp"
#include "promise.hpp"

namespace {

using velloma::files::Edit;
using velloma::offsets::OffsetMap;
using velloma::utf8::kByteOrderMark;

const std::string kLongRun(700, 'x');
const std::string_view kStoredPieces[] = {"a", "bc", "\n", "\r\n", "\r", "文", "\xF0\x9F\x98\x80",
                                          kByteOrderMark, "é", kLongRun, "\n\n"};
const std::string_view kInsertedPieces[] = {"a", "\n", "文", "\xF0\x9F\x98\x80", kByteOrderMark, "é"};

std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (char32_t c : velloma::utf8::to_utf32(text)) {
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The page's text of stored bytes: one mark dropped, CR LF and lone CR as LF.
std::u16string page_text(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  const std::u16string text = utf16(bytes);
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Byte offset of every unit offset that has one, walking from the start.
std::vector<std::optional<std::size_t>> bytes_of_units(std::string_view bytes) {
  std::size_t at = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::vector<std::optional<std::size_t>> out{at};
  while (at < bytes.size()) {
    if (bytes.substr(at).starts_with("\r\n")) {
      at += 2;
    } else {
      const auto length = velloma::utf8::sequence_length(static_cast<unsigned char>(bytes[at]));
      if (length == 4) out.emplace_back();  // between the two halves
      at += length;
    }
    out.emplace_back(at);
  }
  return out;
}

// The map answers every offset as the walk does; every checkpoint is exact.
void check_map(const OffsetMap& map, std::string_view bytes) {
  const auto expected = bytes_of_units(bytes);
  PROMISE(map.units + 1 == expected.size());
  PROMISE(map.end == bytes.size());
  PROMISE(map.bom == (bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0));
  PROMISE(!map.checkpoints.empty() && map.checkpoints.front() == velloma::offsets::Checkpoint(map.bom, 0));
  for (const auto& [byte, unit] : map.checkpoints) PROMISE(unit < expected.size() && expected[unit] == byte);
  auto check = [&](std::size_t unit) {
    auto byte = map.byte(bytes, unit);
    if (unit < expected.size() && expected[unit]) {
      PROMISE(byte.ok() && *byte == *expected[unit]);
    } else {
      PROMISE(!byte.ok() && byte.error() == velloma::offsets::kBadOffset);
    }
  };
  // Each lookup walks up to 4,096 bytes: every offset of a short text, and of
  // a long one those around each checkpoint and its end, and a sample between.
  if (map.units <= 300) {
    for (std::size_t unit = 0; unit <= map.units + 1; ++unit) check(unit);
    return;
  }
  for (const auto& checkpoint : map.checkpoints) {
    for (std::size_t unit = checkpoint.second > 2 ? checkpoint.second - 2 : 0; unit <= checkpoint.second + 2; ++unit) {
      check(unit);
    }
  }
  for (std::size_t unit = 0; unit <= map.units; unit += 251) check(unit);
  for (std::size_t unit = map.units - 2; unit <= map.units + 1; ++unit) check(unit);
}

// The plain splice: each edit's bytes replaced by its text with the file's
// first line break for LF.
std::string splice(std::string_view stored, const std::vector<Edit>& edits,
                   const std::vector<std::optional<std::size_t>>& at) {
  const auto first = stored.find_first_of("\r\n");
  std::string_view line_break = "\n";
  if (first != std::string_view::npos && stored[first] == '\r') {
    line_break = stored.substr(first).starts_with("\r\n") ? "\r\n" : "\r";
  }
  std::string out;
  std::size_t copied = 0;
  for (const auto& e : edits) {
    out += stored.substr(copied, *at[e.from] - copied);
    for (char c : e.text) {
      if (c == '\n') {
        out += line_break;
      } else {
        out += c;
      }
    }
    copied = *at[e.to];
  }
  return out + std::string(stored.substr(copied));
}

std::string stored_text(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.ConsumeRandomLengthString(16384);
  std::string out;
  const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 48);
  for (std::size_t i = 0; i < count; ++i) {
    out += kStoredPieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kStoredPieces) - 1)];
  }
  return out;
}

std::vector<Edit> page_edits(FuzzedDataProvider& input, std::size_t units) {
  std::vector<Edit> edits;
  const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Mostly in order and in range; now and then out of order or past the end.
    Edit e;
    e.from = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint64_t>(0, units + 2)
                                 : last + input.ConsumeIntegralInRange<std::uint64_t>(0, 4);
    e.to = e.from + input.ConsumeIntegralInRange<std::uint64_t>(0, 4);
    const auto pieces = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t p = 0; p < pieces; ++p) {
      e.text += kInsertedPieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kInsertedPieces) - 1)];
    }
    last = e.to;
    edits.push_back(std::move(e));
  }
  return edits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string stored = stored_text(input);
  auto map = OffsetMap::build(stored);
  if (!velloma::utf8::valid(stored)) {
    PROMISE(!map.ok() && map.error() == velloma::utf8::first_error(stored)->text());
    return 0;
  }
  PROMISE(map.ok());
  check_map(*map, stored);

  const auto at = bytes_of_units(stored);
  const auto edits = page_edits(input, map->units);
  bool in_order = true;
  std::uint64_t previous = 0;
  for (const auto& e : edits) {
    in_order = in_order && e.from >= previous && e.to >= e.from && e.to < at.size() && at[e.from] && at[e.to];
    previous = e.to;
  }
  auto edited = map->edit(stored, edits);
  if (!in_order) {
    PROMISE(!edited.ok() && edited.error() == velloma::offsets::kBadOffset);
    return 0;
  }

  std::u16string expected = page_text(stored);
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) expected.replace(e->from, e->to - e->from, utf16(e->text));
  const std::string plain = splice(stored, edits, at);
  if (!edited.ok()) {
    PROMISE(edited.error() == "CONFLICT");
    PROMISE(page_text(plain) != expected);
    return 0;
  }
  PROMISE(page_text(edited->bytes) == expected);
  const bool gains_mark = map->bom == 0 && plain.starts_with(kByteOrderMark);
  PROMISE(edited->bytes == (gains_mark ? std::string(kByteOrderMark) + plain : plain));
  check_map(edited->map, edited->bytes);
  return 0;
}
