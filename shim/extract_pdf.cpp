// PDF text through poppler's C++ interface, in its reading order.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include <unicode/utf8.h>
#include <unicode/uchar.h>

#include "extract_readers.hpp"

namespace velloma::shim {

namespace {

void ignore_message(const std::string&, void*) {}

// Poppler prints its complaints about damaged files and wrong passwords
// unless told where else to send them.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignore_message, nullptr); });
}

// Poppler ends a page's text with its line ends and a form feed; the page's
// own text stops before them.
void drop_page_end(std::string& text) {
  if (!text.empty() && text.back() == '\f') text.pop_back();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// Whether the text holds nothing but white space and line breaks, in the
// Unicode sense.
bool blank(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

}  // namespace

PdfText pdf_text(const char* path) {
  silence_poppler();
  // Poppler sets up process-wide state (its colour profiles among it) on
  // first use without a lock; two documents read at once can race there.
  static std::mutex poppler_lock;
  const std::lock_guard<std::mutex> hold(poppler_lock);
  PdfText result;
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  // A locked document must not be asked anything else: poppler has no page
  // catalogue for it.
  if (!document || document->is_locked()) return result;

  std::string joined;
  bool any = false;
  // The page count is asked again after every page, as the document may
  // only learn it while it reads.
  for (int index = 0; index < document->pages(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array bytes =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text(bytes.begin(), bytes.end());
    drop_page_end(text);
    if (text.empty()) continue;
    if (any) joined += "\n\n";
    joined += text;
    any = true;
  }
  if (blank(joined)) {
    result.outcome = PdfText::Outcome::blank;
    return result;
  }
  result.outcome = PdfText::Outcome::text;
  result.text = std::move(joined);
  return result;
}

}  // namespace velloma::shim
