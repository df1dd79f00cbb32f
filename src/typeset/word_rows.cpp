/*
 * Turns a row cut for a page into the JSON the preview draws from: a `PageLine` nests its
 * `RowLayout` and an array of its `Fragment` objects.
 */
#include "typeset/word_rows.hpp"

namespace velloma::word_layout {

json::Json Fragment::to_json() const {
  json::Json out = json::Json::object();
  out["start"] = start;
  out["end"] = end;
  out["source"] = source;
  out["bold"] = bold;
  out["italic"] = italic;
  if (size) out["size"] = *size;
  return out;
}

json::Json RowLayout::to_json() const {
  json::Json out = json::Json::object();
  out["height"] = height;
  out["margin"] = margin;
  out["indent"] = indent;
  out["align"] = align ? word_layout::to_json(*align) : json::Json(nullptr);
  return out;
}

json::Json PageLine::to_json() const {
  // Stays an empty array for a row without styled stretches, so "runs" is present either way.
  json::Json fragments = json::Json::array();
  for (const Fragment& fragment : runs) fragments.push_back(fragment.to_json());
  json::Json out = json::Json::object();
  out["layout"] = layout.to_json();
  // Copied, because the view borrows from the document.
  out["text"] = std::string(text);
  out["from"] = from;
  out["top"] = top;
  out["level"] = level;
  out["first"] = first;
  out["last"] = last;
  out["rule"] = rule;
  out["runs"] = std::move(fragments);
  return out;
}

}  // namespace velloma::word_layout
