// The page's built files, compressed into the executable by the build.
#pragma once

#include <span>

#include "commands/page_server.hpp"

namespace velloma::page_files {

std::span<const page_server::Asset> files();

}  // namespace velloma::page_files
