// Any bytes may sit in the snapshot file. Reading must either refuse them with
// a JSON error or give a list that survives a write and a second read intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "snapshot/json.h"
#include "support/json_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  corvane::Snapshot first;
  try {
    first = corvane::decodeSnapshot(bytes);
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const corvane::SnapshotFormatError&) {
    return 0;
  }
  // What was read must be writable, and the written form must read back equal
  // and write again to the very same bytes.
  const std::string written = corvane::encodeSnapshot(first);
  const corvane::Snapshot second = corvane::decodeSnapshot(written);
  if (second != first) std::abort();
  if (corvane::encodeSnapshot(second) != written) std::abort();
  // The writer gives exactly what the JSON library writes from a tree.
  if (written != corvane::testing::referenceEncoding(first)) std::abort();
  return 0;
}
