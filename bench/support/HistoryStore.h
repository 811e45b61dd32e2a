#pragma once
// A records store with years of a busy station's history, for the figures that must not grow
// with it: `rows` finished and forwarded rows over two years, sixteen ports, every unit taking
// the file `fileSha256` once (nine in ten ok), a few hundred bytes of receiver text each.
// Written as a station would have written them one by one, but at once: the indexes are made
// after the rows.
#include <cstdint>
#include <string>

namespace bench {

// Makes the store at `path` (which must not exist yet). Throws std::runtime_error.
void FillHistoryStore(const std::string& path, int64_t rows, const std::string& fileSha256);
// How many rows the store at `path` holds; 0 when it is missing or not a store.
int64_t StoreRows(const std::string& path);

}  // namespace bench
