// BLAKE3 content digests (unkeyed, 32 bytes) written as 64 lower-case
// hexadecimal characters: the revision of a file, the state of a manifest, a
// typesetting token, the name of a map file.
//
// Threads: `hex` is a pure function; a `Hasher` belongs to one thread.
#pragma once

#include <string>
#include <string_view>

#include <blake3.h>

namespace velloma::digest {

std::string hex(std::string_view bytes);

// Streaming form, for files too large to hold at once (verified copies).
class Hasher {
 public:
  Hasher();
  void update(std::string_view bytes);
  std::string hex() const;

 private:
  blake3_hasher state_;
};

}  // namespace velloma::digest
