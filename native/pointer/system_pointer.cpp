/*
 * Supplies a pointer factory that hands its caller null, meaning no pointer.
 */
#include "pointer/pointer.hpp"

namespace quillet::pointer {

std::unique_ptr<Pointer> open_system_pointer() { return nullptr; }

}  // namespace quillet::pointer
