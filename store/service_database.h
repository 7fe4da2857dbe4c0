// The services' history on disk: result/services.sqlite, kept across runs.
// services.csv and good-working.txt are written from it for people and
// other programs.
#pragma once

#include "store/service_history.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// The history the database at `file` holds; nothing where there is none or
// it cannot be read as one (a row the program could not have written
// included).
std::optional<std::vector<ServiceHistory>> ReadServiceDatabase(const std::filesystem::path& file);

// Writes `services` as the whole history, in one transaction with the name
// of the `merged` run whose visits it adds, if any. A file that is not such
// a database goes aside first, as <name>.damaged. Throws the create error.
void WriteServiceDatabase(const std::filesystem::path& file,
                          const std::vector<ServiceHistory>& services,
                          const std::string& merged = {});

// The history at `file` has the visits of the merged run named `merged`.
bool ServiceDatabaseHolds(const std::filesystem::path& file, const std::string& merged);

} // namespace quillet
