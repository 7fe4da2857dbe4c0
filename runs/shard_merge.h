// The shards of a run split across machines, put together: result/ as one
// machine running the whole run would have left it.
#pragma once

#include "base/error.h"
#include "lists/code_page.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace quillet {

// The shards cannot be merged: one is missing, unfinished, damaged, or was
// run on other inputs. Its text names the shard; nothing was written.
class MergeRefused : public Error {
public:
    using Error::Error;
};

// Reads the `count` ended shards result_dir/shard-I-of-N/ and writes into
// `result_dir` every domain's link lists (from `good_txt`, which must be the
// list the shards ran with) and visits report, the rows in the run's order,
// then adds the run's visits to the services' history there (services.csv,
// good-working.txt). `wall_now` is the time now, in seconds since 1970.
// Throws MergeRefused, or once all it could write is written, the first
// create error.
void MergeShards(std::size_t count, const std::filesystem::path& result_dir,
                 const std::filesystem::path& good_txt, const CodePage& code_page,
                 std::int64_t wall_now);

} // namespace quillet
