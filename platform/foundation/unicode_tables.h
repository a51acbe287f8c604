/*
 * Sorted plain-array views of the generated category and case tables, which unicode.cpp
 * binary-searches by first.
 */
#pragma once
// The generated tables behind unicode.h (see make_unicode_tables.py).

#include <cstddef>
#include <cstdint>

namespace tvx::platform::unicode_tables {

struct Range {
    std::uint32_t first;
    std::uint32_t last;
};
struct CaseRun {
    std::uint32_t first;
    std::uint32_t last;
    // Spacing of the mapped code points from first; delta, possibly negative, is added to each.
    std::uint32_t stride;
    std::int32_t delta;
};
struct Table {
    const Range* ranges;
    std::size_t count;
};
struct CaseTable {
    const CaseRun* runs;
    std::size_t count;
};

extern const Table kLetterTable;
extern const Table kMarkTable;
extern const Table kNumberTable;
extern const Table kSeparatorTable;
extern const CaseTable kUpperTable;
extern const CaseTable kLowerTable;

}  // namespace tvx::platform::unicode_tables
