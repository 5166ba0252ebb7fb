// Byte ranges of the "Range" header, for the static files and the files of the registry.
#pragma once
#include <cstdint>
#include <string>

namespace folvan {

enum class rangeKind { none, whole, partial, unsatisfiable };

// One range of a "bytes=" Range header within a file of `size` bytes: [first, last] when
// partial. Several ranges are answered with the whole file.
rangeKind parseRange(const std::string& header, std::uint64_t size, std::uint64_t& first,
                     std::uint64_t& last);

}  // namespace folvan
