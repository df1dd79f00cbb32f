// A pull reader over XML text held in memory, for the DOCX parts: one event
// at a time, names compared by their local part as written (the text after
// the first ":"), namespaces never resolved, so any prefix serves.
//
// Hostile input stays bounded: nothing is fetched from the network or the
// disk, no external subset is loaded and no entity is substituted. A
// reference to an entity other than the five predefined ones and numeric
// character references reaches the caller as an `entity` event, never as its
// replacement text. Every error the parser reports (but for undeclared
// namespace prefixes, which only matter to a reader that resolves them) ends
// the reading with the parser's own message; nothing is printed.
//
// Attribute values come with the five predefined entities and character
// references resolved and white space normalised as XML prescribes; a
// reference to any other entity stays as written ("&name;"), so a value is
// never longer than its written form.
//
// Not promised: raw attribute values ("&amp;" comes back as "&").
// Threads: a reader belongs to one thread; readers on different threads are
// independent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::xml {

inline constexpr std::string_view kReaderFailed = "XML reader failed";

enum class Event {
  start,      // a start tag with content to follow
  end,        // an end tag
  empty,      // an empty-element tag: one event, never a start and an end
  text,       // character data, white space included, as one or more pieces
  entity,     // a reference to an entity the reader does not resolve
  other,      // CDATA, comments, declarations, processing instructions
  finished,   // the end of the input
};

// The part of a qualified name after its first ":", or the whole name.
std::string_view local_part(std::string_view name);

class PullReader {
 public:
  // Reads `text`, which must outlive the reader.
  static Result<PullReader> open(std::string_view text);

  PullReader(PullReader&&) noexcept;
  PullReader& operator=(PullReader&&) noexcept;
  ~PullReader();

  Result<Event> next();

  // Of the current element or entity reference: its local name.
  std::string_view local_name() const;
  // Of the current character data.
  std::string_view text() const;
  // The value of the current element's first attribute with this local name.
  std::optional<std::string> attribute(std::string_view local);

 private:
  struct State;
  explicit PullReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velloma::xml
