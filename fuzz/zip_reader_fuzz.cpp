// libFuzzer target for the ZIP reader of DOCX packages. The first byte picks
// what the rest is: an odd byte, a whole package as it might arrive on disk;
// an even one, a list of entries (names, contents, stored, deflated or under
// another method) built here into a sound package, with at most one lie in a
// directory field and an optional archive comment, so that mutations reach
// the inflating and the checks behind the CRC.
//
// What must hold for every input, for every name asked for (the DOCX parts,
// the names the directory holds, and those names with one letter's case
// changed):
// - the answer is the one a plain reading of the format gives: the naive
//   reader below walks the records as the format describes them and names the
//   part, the absence or the error text that must come back;
// - a part handed out has at most 192 MiB, is valid UTF-8, and a refused
//   package says why in a text that is not empty;
// - a package built from known entries and told no lie hands back each
//   name's first entry unchanged (or its UTF-8 fault), and a name that no
//   entry has is absent;
// - no crash, no sanitizer report, memory and time within the fuzzer's limits.
#include <fuzzer/FuzzedDataProvider.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "typeset/zip_reader.hpp"
#include "zip_builder.hpp"
#include "promise.hpp"

namespace {

using velloma::Result;
using velloma::fail;
namespace publish = velloma::publish;

using Answer = Result<std::optional<std::string>>;

// ---- The format read plainly ----

// The little-endian field of `width` bytes at `at`, none past the end.
std::optional<std::uint32_t> field(std::string_view bytes, std::uint64_t at, unsigned width) {
  if (at + width > bytes.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (unsigned k = 0; k < width; ++k) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  return value;
}

bool signature_at(std::string_view bytes, std::uint64_t at, std::string_view signature) {
  return at + 4 <= bytes.size() && bytes.substr(at, 4) == signature;
}

// Inflates in small fixed steps, whatever the reader's buffer does, and stops
// at `limit` bytes out; a stream that runs out of input ends there.
Result<std::string> naive_inflate(std::string_view data, std::uint64_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return fail("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char step[4096];
  while (out.size() < limit) {
    const auto room = static_cast<uInt>(std::min<std::uint64_t>(sizeof step, limit - out.size()));
    stream.next_out = reinterpret_cast<Bytef*>(step);
    stream.avail_out = room;
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.append(step, room - stream.avail_out);
    if (status == Z_STREAM_END || status == Z_BUF_ERROR) break;
    if (status != Z_OK) {
      std::string reason = stream.msg ? stream.msg : std::string(publish::kCorruptDeflate);
      inflateEnd(&stream);
      return fail(reason);
    }
  }
  inflateEnd(&stream);
  return out;
}

Answer naive_entry(std::string_view p, std::uint64_t record) {
  const std::uint32_t method = *field(p, record + 10, 2);
  const std::uint32_t crc = *field(p, record + 16, 4);
  const std::uint32_t compressed = *field(p, record + 20, 4);
  const std::uint32_t size = *field(p, record + 24, 4);
  if (size > 0x0C000000) return fail(std::string(publish::kSectionTooLarge));
  const std::uint64_t local = *field(p, record + 42, 4);
  const auto name_length = field(p, local + 26, 2);
  const auto extra_length = field(p, local + 28, 2);
  if (!name_length || !extra_length) return fail(std::string(publish::kInvalidZip));
  const std::uint64_t start = local + 30 + *name_length + *extra_length;
  if (start + compressed > p.size()) return fail(std::string(publish::kTruncated));
  const std::string_view data = p.substr(start, compressed);

  std::string out;
  if (method == 0) {
    out = std::string(data);
  } else if (method == 8) {
    auto inflated = naive_inflate(data, std::uint64_t{size} + 1);
    if (!inflated) return inflated.failure();
    out = std::move(*inflated);
  } else {
    return fail(std::string(publish::kUnsupportedCompression));
  }
  if (out.size() != size || velloma::testing::crc_of(out) != crc) return fail(std::string(publish::kChecksumMismatch));
  if (auto fault = velloma::utf8::first_error(out)) return fail(fault->text());
  return std::optional<std::string>(std::move(out));
}

// The answer for `name`; the names of the records walked past are collected
// in `seen` when given.
Answer naive_unzip(std::string_view p, std::string_view name, std::vector<std::string>* seen = nullptr) {
  if (p.size() < 4) return fail(std::string(publish::kInvalidContainer));
  // The highest signature in the window, found by its first byte.
  const std::uint64_t lowest = p.size() > 65'557 ? p.size() - 65'557 : 0;
  std::optional<std::uint64_t> found;
  for (std::uint64_t above = p.size() - 3; above > lowest && !found;) {
    const void* at = memrchr(p.data() + lowest, 'P', above - lowest);
    if (!at) break;
    above = static_cast<const char*>(at) - p.data();
    if (signature_at(p, above, "PK\x05\x06")) found = above;
  }
  if (!found) return fail(std::string(publish::kInvalidContainer));
  const std::uint64_t end = *found;
  if (end + 20 > p.size()) return fail(std::string(publish::kInvalidZip));
  const std::uint32_t count = *field(p, end + 10, 2);
  std::uint64_t record = *field(p, end + 16, 4);
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!signature_at(p, record, "PK\x01\x02")) return fail(std::string(publish::kInvalidDirectory));
    if (record + 34 > p.size()) return fail(std::string(publish::kInvalidZip));
    const std::uint32_t n = *field(p, record + 28, 2);
    const std::uint32_t e = *field(p, record + 30, 2);
    const std::uint32_t c = *field(p, record + 32, 2);
    if (record + 46 + n > p.size()) return fail(std::string(publish::kInvalidFilename));
    const std::string_view here = p.substr(record + 46, n);
    if (seen) seen->emplace_back(here);
    if (here == name) return naive_entry(p, record);
    record += 46 + n + e + c;
  }
  return std::optional<std::string>();
}

// ---- Checks ----

bool same(const Answer& got, const Answer& expected) {
  if (got.ok() != expected.ok()) return false;
  if (!got) return got.error() == expected.error();
  return got->has_value() == expected->has_value() && (!got->has_value() || **got == **expected);
}

// Asks the reader for `name` and holds its answer against what must be.
void check(std::string_view package, std::string_view name, const std::optional<Answer>& known = std::nullopt) {
  const Answer got = publish::unzip_xml(package, name);
  PROMISE(got || !got.error().empty());
  if (got && got->has_value()) PROMISE((*got)->size() <= publish::kMaxPartSize && velloma::utf8::valid(**got));
  PROMISE(same(got, naive_unzip(package, name)));
  PROMISE(!known || same(got, *known));
}

// The name with the case of its first ASCII letter changed, none without one.
std::optional<std::string> other_case(std::string_view name) {
  std::string changed(name);
  for (char& c : changed) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      c ^= 0x20;
      return changed;
    }
  }
  return std::nullopt;
}

// Names the DOCX reader asks for, and near misses, so that duplicates and
// exact matches come up often.
constexpr std::string_view kNames[] = {"word/document.xml", "word/styles.xml", "Word/Document.xml",
                                       "word\\document.xml", "[Content_Types].xml", ""};

void fuzz_package(std::string_view package) {
  std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  std::vector<std::string> seen;
  (void)naive_unzip(package, std::string_view("\0never", 6), &seen);
  for (std::size_t k = 0; k < seen.size() && k < 8; ++k) {
    names.push_back(seen[k]);
    if (auto changed = other_case(seen[k])) names.push_back(*changed);
  }
  for (const std::string& name : names) check(package, name);
}

void fuzz_entries(FuzzedDataProvider& in) {
  std::vector<velloma::testing::ZipEntry> entries;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 6);
  for (std::size_t k = 0; k < count; ++k) {
    velloma::testing::ZipEntry entry;
    entry.name = in.ConsumeBool() ? std::string(kNames[in.ConsumeIntegralInRange<std::size_t>(0, 4)])
                                  : in.ConsumeRandomLengthString(40);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: entry.method = 0; break;
      case 1: entry.method = in.ConsumeIntegral<std::uint16_t>(); break;
      default: entry.method = 8; break;
    }
    // Now and then a long run of one byte, so that inflating crosses the
    // reader's first buffer and doubles it.
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      entry.content.assign(in.ConsumeIntegralInRange<std::size_t>(0, 1 << 18), in.ConsumeIntegral<char>());
    }
    entry.content += in.ConsumeRandomLengthString(4096);
    entries.push_back(std::move(entry));
  }

  bool told_a_lie = false;
  if (!entries.empty() && in.ConsumeIntegralInRange(0, 3) == 0) {
    velloma::testing::ZipEntry& entry = entries[in.ConsumeIntegralInRange<std::size_t>(0, entries.size() - 1)];
    const auto value = in.ConsumeIntegral<std::uint32_t>();
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: entry.recorded_crc = value; break;
      case 1: entry.recorded_size = value; break;
      case 2: entry.recorded_compressed_size = value; break;
      default: {
        // A record that fits a beginning of the content, CRC and all: the
        // rest must not pass for a part.
        const std::string_view kept = std::string_view(entry.content).substr(0, value % (entry.content.size() + 1));
        entry.recorded_size = static_cast<std::uint32_t>(kept.size());
        entry.recorded_crc = velloma::testing::crc_of(kept);
        break;
      }
    }
    told_a_lie = true;
  }
  std::string comment = in.ConsumeRandomLengthString(64);
  // Now and then a comment that puts the end record at either side of the
  // edge of the window it is looked for in.
  if (in.ConsumeIntegralInRange(0, 7) == 0) comment.resize(0xFFFF - 2 + in.ConsumeIntegralInRange(0, 4), 'c');
  const std::string package = velloma::testing::zip(entries, comment);

  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.name);
    if (auto changed = other_case(entry.name)) names.push_back(*changed);
  }
  names.insert(names.end(), std::begin(kNames), std::end(kNames));
  // Past a long comment every name costs a search of the whole window, so
  // a few names stand for all.
  if (comment.size() > 0xFFFF - 3) names.resize(std::min<std::size_t>(names.size(), 3));
  for (const std::string& name : names) {
    // A comment may hold an end signature of its own or hide the end record
    // beyond the window, and a lie may be anywhere: then only the plain
    // reading knows the answer.
    if (told_a_lie || comment.size() > 0xFFFF || comment.find("PK\x05\x06") != std::string::npos) {
      check(package, name);
      continue;
    }
    const auto first = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    std::optional<Answer> known;
    if (first == entries.end()) {
      known = Answer(std::optional<std::string>());
    } else if (first->method != 0 && first->method != 8) {
      known = Answer(fail(std::string(publish::kUnsupportedCompression)));
    } else if (auto fault = velloma::utf8::first_error(first->content)) {
      known = Answer(fail(fault->text()));
    } else {
      known = Answer(std::optional<std::string>(first->content));
    }
    check(package, name, known);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    fuzz_package(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    fuzz_entries(in);
  }
  return 0;
}
