/*
 * Copies text into an XML buffer, escaping markup characters and dropping what XML refuses. A byte
 * table picks out the few bytes that need a decision, and the stretches between them are appended
 * whole.
 */
#include "typeset/xml_text.hpp"

#include <array>

#include "typeset/publish.hpp"

namespace velloma::publish {

namespace {

// The lead byte of U+FFFE (EF BF BE) and U+FFFF (EF BF BF).
constexpr unsigned char kNoncharacterLead = 0xEF;

constexpr std::array<bool, 256> special_bytes() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = b != '\t' && b != '\n' && b != '\r';
  table['&'] = table['<'] = table['>'] = table['"'] = true;
  table[kNoncharacterLead] = true;
  return table;
}

constexpr std::array<bool, 256> kSpecial = special_bytes();

// The mask makes BE and BF equal, so one test covers both noncharacters; a sequence cut off by the
// end of the text does not match.
bool noncharacter_at(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
         (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE;
}

}  // namespace

void append_xml(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!kSpecial[b]) continue;
    std::string_view replacement;
    std::size_t skipped = 1;
    switch (b) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      case kNoncharacterLead:
        // Other characters also start with EF, such as the fullwidth forms; `continue` leaves them
        // in the pending plain stretch.
        if (!noncharacter_at(text, i)) continue;
        skipped = 3;
        break;
      default: break;  // a control character: dropped
    }
    out.append(text, plain, i - plain);
    out += replacement;
    // The loop adds the last step: a noncharacter at 5 sets `i` to 7 and `plain` to 8.
    i += skipped - 1;
    plain = i + 1;
  }
  out.append(text, plain, text.size() - plain);
}

std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml(out, text);
  return out;
}

}  // namespace velloma::publish
