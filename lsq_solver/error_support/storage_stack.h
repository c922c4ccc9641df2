// The storage stack and its dump. Nothing in the solver allocates from the stack;
// the dump shows its heading (and any allocation records) after a fatal error.
#pragma once

#include <cstdint>
#include <span>

#include "lsq_solver/error_support/machine_facts.h"

namespace lsq_solver {

// Initialises the storage stack once (size in words of the given type; 4 = double).
void init_storage_stack(const std::int32_t& flag, const std::int32_t& size_in_words,
                        const std::int32_t& type);

// Prints the stack on facts.error_unit, its field widths derived from the facts.
void stack_dump(const MachineFacts& facts);

namespace detail {
// The stack's storage units, for tests that overwrite its heading or records.
std::span<std::int32_t> storage_stack_units();
}  // namespace detail

}  // namespace lsq_solver
