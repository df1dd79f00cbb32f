// Text in a legacy encoding through ICU's converters, set to stop at the first
// byte sequence they cannot decode instead of substituting for it.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <climits>
#include <memory>

#include "extract_readers.hpp"

namespace velloma::shim {

namespace {

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Every character takes at least one byte in these encodings, so the text
// never has more UTF-16 units than the source has bytes.
std::optional<std::u16string> decode_strictly(const char* encoding, std::string_view bytes) {
  if (bytes.size() >= INT32_MAX) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, CloseConverter> converter(ucnv_open(encoding, &status));
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u16string text(bytes.size() + 1, u'\0');
  const std::int32_t length =
      ucnv_toUChars(converter.get(), text.data(), static_cast<std::int32_t>(text.size()), bytes.data(),
                    static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Fails on an unpaired surrogate rather than replacing it.
std::optional<std::string> utf8_of(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::string> decode(const char* encoding, std::string_view bytes) {
  auto text = decode_strictly(encoding, bytes);
  if (!text) return std::nullopt;
  return utf8_of(*text);
}

}  // namespace

std::optional<std::string> legacy_text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    const char* encoding = nullptr;
    if (first == 0xFE && second == 0xFF) encoding = "UTF-16BE";
    if (first == 0xFF && second == 0xFE) encoding = "UTF-16LE";
    if (encoding) {
      if (auto text = decode(encoding, bytes.substr(2))) return text;
    }
  }
  return decode("gb18030", bytes);
}

}  // namespace velloma::shim
