// libFuzzer target for the legacy text reader. The input is the whole file's
// bytes, as `legacy_text` gets them.
//
// What must hold for every input:
// - bytes that begin with FE FF or FF FE and whose rest is UTF-16 in that
//   byte order (even length, every surrogate paired) give exactly that text,
//   decoded naively below;
// - any other text the reader gives came from GB 18030: the bytes follow its
//   one-, two- and four-byte shapes, and ICU's converter encodes the text
//   back to exactly those bytes (GB 18030 gives every character one sequence,
//   so the way back is unique);
// - text is valid UTF-8; bytes of ASCII only come back as themselves;
// - no crash, no sanitizer report, no leak.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "extract_readers.hpp"
#include "promise.hpp"

namespace {

// The text of bytes after a byte-order mark, or none when they are no UTF-16.
std::optional<std::string> naive_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u32string out;
  char16_t lead = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
    const bool is_lead = unit >= 0xD800 && unit <= 0xDBFF;
    const bool is_trail = unit >= 0xDC00 && unit <= 0xDFFF;
    if (lead != 0) {
      if (!is_trail) return std::nullopt;
      out += 0x10000 + ((char32_t{lead} - 0xD800) << 10) + (unit - 0xDC00);
      lead = 0;
    } else if (is_lead) {
      lead = unit;
    } else if (is_trail) {
      return std::nullopt;
    } else {
      out += unit;
    }
  }
  if (lead != 0) return std::nullopt;
  return velloma::utf8::from_utf32(out);
}

// Whether the bytes follow GB 18030's shapes: a byte below 0x80; a lead byte
// 81..FE and a trail byte 40..7E or 80..FE; or 81..FE, 30..39, 81..FE, 30..39.
bool gb18030_shaped(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
  const auto digit = [](unsigned char c) { return c >= 0x30 && c <= 0x39; };
  for (std::size_t at = 0; at < n;) {
    if (b[at] < 0x80) {
      at += 1;
    } else if (!lead(b[at]) || at + 1 >= n) {
      return false;
    } else if (digit(b[at + 1])) {
      if (at + 3 >= n || !lead(b[at + 2]) || !digit(b[at + 3])) return false;
      at += 4;
    } else if ((b[at + 1] >= 0x40 && b[at + 1] <= 0x7E) || (b[at + 1] >= 0x80 && b[at + 1] <= 0xFE)) {
      at += 2;
    } else {
      return false;
    }
  }
  return true;
}

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The text (valid UTF-8) in GB 18030 by ICU's converter, stopping at a
// character it cannot encode.
std::optional<std::string> gb18030_of(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string units(text.size() + 1, u'\0');
  std::int32_t length = 0;
  u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &length, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::unique_ptr<UConverter, CloseConverter> converter(ucnv_open("gb18030", &status));
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(4 * static_cast<std::size_t>(length) + 1, '\0');
  const std::int32_t written = ucnv_fromUChars(converter.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                               units.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = velloma::shim::legacy_text(bytes);

  std::optional<std::string> as_utf16;
  if (size >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE))) {
    as_utf16 = naive_utf16(bytes.substr(2), data[0] == 0xFE);
  }
  if (as_utf16) {
    PROMISE(text && *text == *as_utf16);
    return 0;
  }
  bool ascii = true;
  for (std::size_t k = 0; k < size; ++k) ascii = ascii && data[k] < 0x80;
  if (ascii) PROMISE(text && *text == bytes);
  if (!text) return 0;
  PROMISE(velloma::utf8::valid(*text));
  PROMISE(gb18030_shaped(bytes));
  const auto back = gb18030_of(*text);
  PROMISE(back && *back == bytes);
  return 0;
}
