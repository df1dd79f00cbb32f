/*
 * Builds DOCX packages and plain ZIP files in memory and checks the resulting bytes, mostly by
 * reading them back with read_zip. The package tests pass a document and a style text through
 * package_of, then compare entry order, header fields, offsets and the three fixed parts with
 * texts assembled here. The writer tests call zip::write directly and cover its refusals and empty
 * content, with a lowered limit where real 32-bit sizes would need gigabytes of input.
 */
#include "typeset/docx_package.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "zip_entries.hpp"
#include "typeset/zip_writer.hpp"

namespace velloma::publish {
namespace {

using test::read_zip;
using test::ZipArchive;

// The fixed parts from their templates, with each slot filled by the
// identifier ECMA-376 defines for it.
std::string filled(std::string text) {
  // A local table is ready whenever a namespace-scope constant calls this function during
  // start-up; a global one would have to be defined above those constants.
  const std::array<std::pair<std::string, std::string>, 4> slots = {{
      {"{CT}", "http://schemas.openxmlformats.org/package/2006/content-types"},
      {"{PR}", "http://schemas.openxmlformats.org/package/2006/relationships"},
      {"{OD}", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"},
      {"{ST}", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"},
  }};
  for (const auto& [slot, value] : slots) {
    // The search restarts at the front after a replacement. It ends because no value contains a
    // slot; a value holding its own slot would loop forever.
    for (auto at = text.find(slot); at != std::string::npos; at = text.find(slot)) text.replace(at, slot.size(), value);
  }
  return text;
}

const std::string kTextA = filled(
    R"(<Types xmlns="{CT}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>)");
const std::string kTextB = filled(
    R"(<Relationships xmlns="{PR}"><Relationship Id="rId1" Type="{OD}" Target="word/document.xml"/></Relationships>)");
const std::string kTextC = filled(
    R"(<Relationships xmlns="{PR}"><Relationship Id="styles" Type="{ST}" Target="styles.xml"/></Relationships>)");

std::string package_of(std::string_view document, std::string_view styles) {
  auto package = docx_package(document, styles);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return a string. A failure is recorded and the caller continues with an empty package.
  EXPECT_TRUE(package.ok()) << package.error();
  return package.ok() ? *package : std::string();
}

TEST(DocxPackage, FixedPartsAreTheStandardsTextsByteForByte) {
  EXPECT_EQ(kContentTypes, kTextA);
  EXPECT_EQ(kRelationships, kTextB);
  EXPECT_EQ(kDocumentRelationships, kTextC);
  // The lengths the identifiers must give.
  EXPECT_EQ(kContentTypes.size(), 501u);
  EXPECT_EQ(kRelationships.size(), 242u);
  // For example, 95 characters of markup, a 60-character namespace and a 74-character relationship
  // type give 229.
  EXPECT_EQ(kDocumentRelationships.size(), 229u);
}

TEST(DocxPackage, FiveEntriesInOrderWithTheirRecords) {
  const std::string document = "<w:document>文档 & more</w:document>";
  const std::string styles = "<w:styles/>";
  const std::string package = package_of(document, styles);
  const ZipArchive archive = read_zip(package);
  // The loop below indexes five entries, so a wrong count has to stop the test here.
  ASSERT_EQ(archive.entries.size(), 5u);

  const std::array<std::pair<std::string_view, std::string_view>, 5> expected = {{
      {"[Content_Types].xml", kTextA},
      {"_rels/.rels", kTextB},
      {"word/document.xml", document},
      {"word/styles.xml", styles},
      {"word/_rels/document.xml.rels", kTextC},
  }};
  std::uint64_t next_local = 0;
  std::uint64_t compressed_total = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = archive.entries[i];
    EXPECT_EQ(e.name, expected[i].first);
    EXPECT_EQ(e.content, expected[i].second) << e.name;
    // Method 8 is deflate, expected even for parts as short as the style text.
    EXPECT_EQ(e.method, 8) << e.name;
    // A DOS date packs the year since 1980, the month and the day into 7, 4 and 5 bits, so 0x0021
    // is 1 January 1980. A constant date keeps the output independent of the clock.
    EXPECT_EQ(e.date, 0x0021) << e.name;
    EXPECT_EQ(e.time, 0) << e.name;
    // With bit 3 clear, sizes and CRC stand in the local header and no data descriptor follows the
    // data, which the offset sum below relies on.
    EXPECT_EQ(e.flags, 0) << e.name;
    EXPECT_EQ(e.version_needed, 20) << e.name;
    EXPECT_EQ(e.version_made_by, 20) << e.name;
    // Each local record follows the previous one directly, the first at 0.
    EXPECT_EQ(e.local_offset, next_local) << e.name;
    // A local header has 30 fixed bytes before the name. The sum leaves no room for an extra
    // field, so adding one would shift the next offset.
    next_local += 30 + e.name.size() + e.compressed_size;
    compressed_total += e.compressed_size;
  }
  EXPECT_EQ(archive.entries[1].local_offset, 30 + 19 + archive.entries[0].compressed_size);
  EXPECT_EQ(archive.directory_offset, next_local);
  // The 582 bytes are five local headers (150), five directory records (230), the end record (22)
  // and the 90 bytes of names, which are written twice (180).
  EXPECT_EQ(package.size(), compressed_total + 582);
}

TEST(DocxPackage, OnlyTheDocumentAndStylePartsChangeWithTheInput) {
  const ZipArchive one = read_zip(package_of("<a/>", "<s/>"));
  const ZipArchive two = read_zip(package_of(std::string(5000, 'x'), "<styles>long</styles>"));
  ASSERT_EQ(one.entries.size(), 5u);
  ASSERT_EQ(two.entries.size(), 5u);
  // The parts at 0, 1 and 4 are the fixed ones; 2 and 3 carry the caller's texts.
  for (std::size_t i : {0u, 1u, 4u}) {
    EXPECT_EQ(one.entries[i].content, two.entries[i].content);
    EXPECT_EQ(one.entries[i].compressed_size, two.entries[i].compressed_size);
    EXPECT_EQ(one.entries[i].crc, two.entries[i].crc);
  }
  // The last entry lies behind both variable parts, so its offset moves although its content does
  // not.
  EXPECT_NE(one.entries[4].local_offset, two.entries[4].local_offset);
}

TEST(DocxPackage, SameInputSameBytes) {
  EXPECT_EQ(package_of("<d>same</d>", "<s/>"), package_of("<d>same</d>", "<s/>"));
}

// The generator is seeded anew with 7 on each call, so results repeat between runs and a shorter
// result is a prefix of a longer one.
std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// The 32-bit fields, reached with a lowered limit: the writer refuses rather
// than wrap a size or an offset.
TEST(ZipWriter, RefusesWhatPlainZipFieldsCannotHold) {
  constexpr std::uint64_t kLimit = 4096;
  const std::string at_limit(kLimit, 'a');
  const std::string over_limit(kLimit + 1, 'a');
  // Deflate cannot shrink random bytes and adds block overhead, so 4096 bytes that pass as content
  // come out larger than the limit.
  const std::string noise = random_bytes(kLimit);
  // Each copy has 2112 bytes and fits alone, but two of them take more than 4224, so the third
  // entry would start past 4096.
  const std::string half_noise = random_bytes(kLimit / 2 + 64);
  // These 4076 bytes still fit after compression, but the local header and name add 31, which puts
  // the directory at 4107 or later.
  const std::string noise_below = random_bytes(kLimit - 20);
  struct Case {
    std::string_view name;
    std::vector<zip::Entry> entries;
    bool accepted;
  };
  const Case cases[] = {
      {"content at the limit", {{"a", at_limit}}, true},
      {"content over the limit", {{"a", over_limit}}, false},
      {"compressed size over the limit", {{"a", noise}}, false},
      {"a later entry starts past the limit", {{"a", half_noise}, {"b", half_noise}, {"c", ""}}, false},
      {"central directory starts past the limit", {{"a", noise_below}}, false},
  };
  for (const auto& c : cases) {
    auto zip = zip::write(c.entries, kLimit);
    EXPECT_EQ(zip.ok(), c.accepted) << c.name;
    if (zip.ok()) {
      const ZipArchive archive = read_zip(*zip);
      ASSERT_EQ(archive.entries.size(), c.entries.size()) << c.name;
      EXPECT_EQ(archive.entries[0].content, c.entries[0].content) << c.name;
    } else {
      EXPECT_EQ(zip.error(), zip::kTooLarge) << c.name;
    }
  }
}

TEST(ZipWriter, RefusesMoreEntriesOrLongerNamesThanSixteenBitsCount) {
  // A 16-bit count ends at 65535, so 65536 is the smallest number that must be refused. The name
  // below uses the same boundary.
  const std::vector<zip::Entry> many(65536, zip::Entry{"x", ""});
  auto too_many = zip::write(many);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), zip::kTooLarge);

  const std::string long_name(65536, 'n');
  const zip::Entry named[] = {{long_name, "x"}};
  auto too_long = zip::write(named);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), zip::kTooLarge);
}

TEST(ZipWriter, EmptyContentIsAnEmptyDeflateStream) {
  // Even an empty deflate stream takes some bytes, so the second entry shows that the offsets
  // after it still hold.
  const zip::Entry entries[] = {{"empty", ""}, {"after", "text"}};
  auto zip = zip::write(entries);
  ASSERT_TRUE(zip.ok()) << zip.error();
  const ZipArchive archive = read_zip(*zip);
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[0].content, "");
  EXPECT_EQ(archive.entries[0].method, 8);
  EXPECT_EQ(archive.entries[1].content, "text");
}

}  // namespace
}  // namespace velloma::publish
