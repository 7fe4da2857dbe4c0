// A database file's bytes as SQLite lays them out, for damage done in place
// the way a failing disk or a bad copy does it: the pages of a table's
// b-tree walked as SQLite walks them, down to a row's record and the
// overflow pages of its long values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

class DatabaseBytes {
public:
    explicit DatabaseBytes(std::string bytes) : bytes_(std::move(bytes)) {}

    const std::string& bytes() const { return bytes_; }
    std::string& bytes() { return bytes_; }

    std::size_t PageSize() const {
        const std::size_t size = Number(16, 2);
        return size == 1 ? 65536 : size;
    }
    std::size_t Pages() const { return bytes_.size() / PageSize(); }
    // Where page `page` (from 1) begins in the file, and where its b-tree
    // header does (after the file's header on the first).
    std::size_t PageAt(std::uint32_t page) const { return (page - 1) * PageSize(); }
    std::size_t HeaderAt(std::uint32_t page) const { return PageAt(page) + (page == 1 ? 100 : 0); }

    // A big-endian number of `size` bytes at `at`.
    std::uint64_t Number(std::size_t at, std::size_t size) const {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < size; ++i)
            n = n << 8 | static_cast<unsigned char>(bytes_.at(at + i));
        return n;
    }
    void SetNumber(std::size_t at, std::size_t size, std::uint64_t n) {
        for (std::size_t i = size; i-- > 0; n >>= 8)
            bytes_.at(at + i) = static_cast<char>(n & 0xff);
    }
    // SQLite's variable-length number at `at`, and the bytes it takes.
    std::pair<std::uint64_t, std::size_t> Varint(std::size_t at) const {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < 9; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_.at(at + i));
            if (i == 8)
                return {n << 8 | byte, 9};
            n = n << 7 | (byte & 0x7f);
            if (!(byte & 0x80))
                return {n, i + 1};
        }
        return {n, 9};
    }

    bool IsLeaf(std::uint32_t page) const { return bytes_.at(HeaderAt(page)) == 0x0d; }
    std::size_t Cells(std::uint32_t page) const { return Number(HeaderAt(page) + 3, 2); }
    // Where the cell `k` of a page begins in the file.
    std::size_t CellAt(std::uint32_t page, std::size_t k) const {
        const std::size_t pointers = HeaderAt(page) + (IsLeaf(page) ? 8 : 12);
        return PageAt(page) + Number(pointers + 2 * k, 2);
    }
    // The rows of a table's leaf page, in the order they are kept.
    std::vector<std::int64_t> RowsOf(std::uint32_t leaf) const {
        std::vector<std::int64_t> rows;
        for (std::size_t k = 0; k < Cells(leaf); ++k) {
            const std::size_t at = CellAt(leaf, k);
            rows.push_back(static_cast<std::int64_t>(Varint(at + Varint(at).second).first));
        }
        return rows;
    }

    // Where a row of a table lies.
    struct Row {
        std::vector<std::uint32_t> interior; // the pages down to it, its root first
        std::vector<std::size_t> child_at;   // in each, where the number of the next is
        std::uint32_t leaf = 0;
        std::size_t record = 0;     // where its record begins in the file
        std::uint64_t payload = 0;  // the record's size
        std::size_t local = 0;      // how much of it the leaf holds
        std::uint32_t overflow = 0; // its first overflow page, 0 where it has none
    };

    // Row `id` of the table whose b-tree begins at `root`, found as SQLite
    // finds it; nothing where the table has no such row.
    std::optional<Row> Find(std::uint32_t root, std::int64_t id) const {
        Row row;
        std::uint32_t page = root;
        while (!IsLeaf(page)) {
            // The first cell whose key is at least the row's leads to it; past
            // them all, the page's right-most pointer does.
            std::size_t child_at = HeaderAt(page) + 8;
            for (std::size_t k = 0; k < Cells(page); ++k) {
                const std::size_t at = CellAt(page, k);
                if (static_cast<std::int64_t>(Varint(at + 4).first) >= id) {
                    child_at = at;
                    break;
                }
            }
            row.interior.push_back(page);
            row.child_at.push_back(child_at);
            page = static_cast<std::uint32_t>(Number(child_at, 4));
        }
        row.leaf = page;
        for (std::size_t k = 0; k < Cells(page); ++k) {
            const std::size_t at = CellAt(page, k);
            const auto [payload, payload_bytes] = Varint(at);
            const auto [key, key_bytes] = Varint(at + payload_bytes);
            if (static_cast<std::int64_t>(key) != id)
                continue;
            row.record = at + payload_bytes + key_bytes;
            row.payload = payload;
            row.local = LocalPayload(payload);
            if (row.local < payload)
                row.overflow = static_cast<std::uint32_t>(Number(row.record + row.local, 4));
            return row;
        }
        return std::nullopt;
    }

    // Where the serial type of each column of a record lies: the bytes that
    // say of what type and how long each value is.
    std::vector<std::size_t> SerialTypesOf(std::size_t record) const {
        const auto [header, header_bytes] = Varint(record);
        std::vector<std::size_t> types;
        for (std::size_t at = record + header_bytes; at < record + header; at += Varint(at).second)
            types.push_back(at);
        return types;
    }

private:
    // How much of a record of `payload` bytes a table's leaf keeps itself,
    // by SQLite's rule; the rest goes to overflow pages.
    std::size_t LocalPayload(std::uint64_t payload) const {
        const std::size_t usable = PageSize() - static_cast<unsigned char>(bytes_.at(20));
        const std::size_t most = usable - 35;
        if (payload <= most)
            return static_cast<std::size_t>(payload);
        const std::size_t least = (usable - 12) * 32 / 255 - 23;
        const std::size_t kept = least + static_cast<std::size_t>((payload - least) % (usable - 4));
        return kept <= most ? kept : least;
    }

    std::string bytes_;
};

} // namespace quillet::testing
