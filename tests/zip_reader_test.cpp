/*
 * Checks the little-endian field readers and unzip_xml against archives built in memory by zip().
 * unzip_xml has three outcomes: an error, success without a value when the part is absent, and
 * success with the part's text. The tests therefore assert success before they look at the value
 * inside. The last test runs a table of recorded and real sizes around kMaxPartSize.
 */
#include "typeset/zip_reader.hpp"

#include <gtest/gtest.h>

#include "zip_builder.hpp"

namespace velloma::publish {
namespace {

using testing::Deflated;
using testing::ZipEntry;
using testing::zip;

// ---- Fields ----

TEST(ZipFields, ReadLittleEndianOnlyWhollyInside) {
  const std::string bytes("\x01\x02\x03\x04\x05", 5);
  EXPECT_EQ(*u16at(bytes, 0), 0x0201);
  EXPECT_EQ(*u32at(bytes, 1), 0x05040302u);
  // Of five bytes, a two-byte field can start at 3 at the latest and a four-byte field at 1, so
  // both offsets here are one too far.
  EXPECT_EQ(u16at(bytes, 4).error(), kInvalidZip);
  EXPECT_EQ(u32at(bytes, 2).error(), kInvalidZip);
  // An offset near the top of the range must not wrap around to pass.
  EXPECT_EQ(u32at(bytes, UINT64_MAX - 1).error(), kInvalidZip);
  // UINT64_MAX + 2 wraps to 1, which a plain comparison of the sum with the size 5 would accept.
  EXPECT_EQ(u16at(bytes, UINT64_MAX).error(), kInvalidZip);
}

// ---- Finding a part ----

TEST(UnzipXml, TakesTheExactNameOnly) {
  const std::string package = zip({{.name = "word/document.xml", .content = "<a/>"},
                                   {.name = "Word/Styles.xml", .content = "<b/>"}});
  auto found = unzip_xml(package, "word/document.xml");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->value(), "<a/>");
  auto other_case = unzip_xml(package, "word/styles.xml");
  ASSERT_TRUE(other_case) << other_case.error();
  // A name that differs only in case counts as absent, which is a success without a value and not
  // an error.
  EXPECT_FALSE(other_case->has_value());
  auto backslash = unzip_xml(package, "word\\document.xml");
  ASSERT_TRUE(backslash) << backslash.error();
  EXPECT_FALSE(backslash->has_value());
}

TEST(UnzipXml, TakesAStoredPartUnchanged) {
  // The mix of CRLF, a lone newline, a tab and a multibyte character would expose any newline,
  // whitespace or encoding conversion.
  const std::string content = "<?xml version=\"1.0\"?>\r\n<x>\xe6\x96\x87 \t</x>\n";
  const std::string package = zip({{.name = "p.xml", .content = content, .method = 0}});
  auto found = unzip_xml(package, "p.xml");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->value(), content);
}

TEST(UnzipXml, AnEmptyArchiveHasNoParts) {
  auto found = unzip_xml(zip({}), "word/document.xml");
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(found->has_value());
}

// ---- Parts of the largest size ----

// 192 MiB inflate from a stream of a few hundred kilobytes: the cap is what
// keeps such a part from filling memory.
const Deflated& zeros_at_cap(std::uint64_t count) {
  // Both streams are built on the first call and shared by later ones, since compressing this much
  // for each case would be slow. Any count other than kMaxPartSize gets the longer stream.
  static const Deflated at_cap = testing::deflate_filled(kMaxPartSize, ' ');
  static const Deflated past_cap = testing::deflate_filled(kMaxPartSize + 1, ' ');
  return count == kMaxPartSize ? at_cap : past_cap;
}

// inflates_to picks the real stream, while recorded is the size the archive claims for it.
struct BombCase {
  std::string_view name;
  std::uint64_t inflates_to;
  std::uint64_t recorded;
  std::string_view expected_error;  // empty: read
};

const BombCase kBombs[] = {
    {"exactly the cap", kMaxPartSize, kMaxPartSize, ""},
    {"one byte past what the cap allows it to record", kMaxPartSize + 1, kMaxPartSize, kChecksumMismatch},
    {"recorded one byte past the cap", kMaxPartSize + 1, kMaxPartSize + 1, kSectionTooLarge},
    {"recorded far below what it inflates to", kMaxPartSize, 100, kChecksumMismatch},
};

TEST(UnzipXml, InflatesUpToTheCapAndNoFurther) {
  for (const BombCase& c : kBombs) {
    const Deflated& data = zeros_at_cap(c.inflates_to);
    // The checksum comes from the same Deflated as the data, so in the mismatched cases the
    // recorded size is what disagrees.
    const std::string package = zip({{.name = "big.xml",
                                      .recorded_crc = data.crc,
                                      .recorded_size = static_cast<std::uint32_t>(c.recorded),
                                      .data = data}});
    auto found = unzip_xml(package, "big.xml");
    if (c.expected_error.empty()) {
      ASSERT_TRUE(found) << c.name << ": " << found.error();
      EXPECT_EQ(found->value().size(), kMaxPartSize) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error(), c.expected_error) << c.name;
    }
  }
}

}  // namespace
}  // namespace velloma::publish
