#include "base/xml_pull.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <mutex>

namespace velloma::xml {

namespace {

// No substitution of entities (XML_PARSE_NOENT), no external subset
// (XML_PARSE_DTDLOAD), no default attributes from a DTD, nothing fetched over
// the network: the options left out matter as much as those given. Without
// XML_PARSE_IGNORE_ENC a declared encoding other than UTF-16 would still
// switch the decoder, even with UTF-8 named when the reader is opened.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;

std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string message_of(const xmlError* error) {
  std::string text = error && error->message ? error->message : std::string(kReaderFailed);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void ignore_error(void*, xmlErrorPtr) {}

// The value of the attribute the reader stands on. The parser keeps a
// reference to a declared entity in a value as a node of its own and would
// expand it on request, as often as it is asked and up to 10 MB, beyond which
// it hands out an empty value without a word; written back as it stands, the
// reference costs no more than its own bytes.
std::string attribute_value(xmlTextReaderPtr reader) {
  const xmlNode* attribute = xmlTextReaderCurrentNode(reader);
  // A namespace declaration is no attribute node: its value is its URI.
  if (!attribute || attribute->type != XML_ATTRIBUTE_NODE) return std::string(view(xmlTextReaderConstValue(reader)));
  std::string value;
  for (const xmlNode* piece = attribute->children; piece; piece = piece->next) {
    if (piece->type == XML_ENTITY_REF_NODE) {
      value += '&';
      value += view(piece->name);
      value += ';';
    } else {
      value += view(piece->content);
    }
  }
  return value;
}

// libxml2 wants its global state set up once before threads use it.
void initialise_library() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

std::string_view local_part(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct PullReader::State {
  xmlTextReaderPtr reader = nullptr;
  std::optional<std::string> error;
  // The thread's own error channel, silenced while the reader lives, since a
  // few of the parser's complaints bypass the reader's handler.
  xmlStructuredErrorFunc saved_handler = nullptr;
  void* saved_context = nullptr;

  State() {
    saved_handler = xmlStructuredError;
    saved_context = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(nullptr, ignore_error);
  }
  ~State() {
    if (reader) xmlFreeTextReader(reader);
    xmlSetStructuredErrorFunc(saved_context, saved_handler);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  static void record(void* self, xmlErrorPtr error) {
    auto* state = static_cast<State*>(self);
    if (state->error || !error || error->level < XML_ERR_ERROR) return;
    // Prefixes are never resolved, so an undeclared one is no fault here.
    if (error->domain == XML_FROM_NAMESPACE) return;
    state->error = message_of(error);
  }
};

PullReader::PullReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PullReader::PullReader(PullReader&&) noexcept = default;
PullReader& PullReader::operator=(PullReader&&) noexcept = default;
PullReader::~PullReader() = default;

Result<PullReader> PullReader::open(std::string_view text) {
  initialise_library();
  if (text.size() > INT_MAX) return fail(std::string(kReaderFailed));
  auto state = std::make_unique<State>();
  // The text was checked as UTF-8 already; a declaration naming another
  // encoding does not change how it reads.
  state->reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", kOptions);
  if (!state->reader) return fail(std::string(kReaderFailed));
  xmlTextReaderSetStructuredErrorHandler(state->reader, &State::record, state.get());
  return PullReader(std::move(state));
}

Result<Event> PullReader::next() {
  const int status = xmlTextReaderRead(state_->reader);
  if (state_->error) return fail(*state_->error);
  if (status < 0) return fail(std::string(kReaderFailed));
  if (status == 0) return Event::finished;
  switch (xmlTextReaderNodeType(state_->reader)) {
    case XML_READER_TYPE_ELEMENT:
      return xmlTextReaderIsEmptyElement(state_->reader) == 1 ? Event::empty : Event::start;
    case XML_READER_TYPE_END_ELEMENT:
      return Event::end;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      return Event::text;
    case XML_READER_TYPE_ENTITY_REFERENCE:
      return Event::entity;
    default:
      return Event::other;
  }
}

std::string_view PullReader::local_name() const {
  return local_part(view(xmlTextReaderConstName(state_->reader)));
}

std::string_view PullReader::text() const { return view(xmlTextReaderConstValue(state_->reader)); }

std::optional<std::string> PullReader::attribute(std::string_view local) {
  xmlTextReaderPtr reader = state_->reader;
  std::optional<std::string> found;
  for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1;
       more = xmlTextReaderMoveToNextAttribute(reader)) {
    if (local_part(view(xmlTextReaderConstName(reader))) == local) {
      found = attribute_value(reader);
      break;
    }
  }
  xmlTextReaderMoveToElement(reader);
  return found;
}

}  // namespace velloma::xml
