#include "base/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace velloma::gzip {

namespace {

// zlib's window bits: 15 for the largest window, plus 16 for the gzip wrapper
// (its default header: no name, no comment, no extra field, time 0).
constexpr int kGzipWindow = 15 + 16;
constexpr int kMemoryLevel = 8;

std::string failure_text(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return std::string("compression failed: ") + stream.msg;
  return "compression failed: zlib error " + std::to_string(code);
}

}  // namespace

Result<std::string> member(std::string_view bytes, int level) {
  z_stream stream{};
  int code = deflateInit2(&stream, level, Z_DEFLATED, kGzipWindow, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return fail(failure_text(stream, code));

  std::string out;
  out.resize(deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(bytes.size(), ULONG_MAX))));
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // zlib counts in 32-bit units; feed and drain in pieces it can count.
  constexpr std::size_t kPiece = UINT_MAX;
  do {
    const std::size_t in = std::min(bytes.size() - consumed, kPiece);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + consumed));
    stream.avail_in = static_cast<uInt>(in);
    const int flush = consumed + in == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (produced == out.size()) out.resize(out.size() * 2 + 64);
      const std::size_t room = std::min(out.size() - produced, kPiece);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      stream.avail_out = static_cast<uInt>(room);
      code = deflate(&stream, flush);
      if (code == Z_STREAM_ERROR) {
        const std::string text = failure_text(stream, code);
        deflateEnd(&stream);
        return fail(text);
      }
      produced += room - stream.avail_out;
    } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    consumed += in;
  } while (consumed < bytes.size());
  deflateEnd(&stream);
  out.resize(produced);
  return out;
}

}  // namespace velloma::gzip
