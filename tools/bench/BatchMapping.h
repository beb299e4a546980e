#pragma once

#include <string>

namespace bench {

// The renumbering the batch section times, on a generated database of `vendors` vendors
// (V00001 ...): one vendor in ten of every twenty swaps its code with another's (20 pairs of
// 400), every other vendor goes to a fresh code of the R series (R00001 for V00001), so the
// plan has a cycle to break for each pair and nothing but normal mode.
struct Renumbering {
    int vendors = 0;
    int renamed = 0;       // to fresh codes
    int swappedPairs = 0;  // each a cycle of two
    // Single requests of the plan: one per rename, three per swap (through a temporary code).
    int requests() const { return renamed + 3 * swappedPairs; }
};

Renumbering renumbering(int vendors);

// The mapping file as an operator would write it: a comment, the header line and one
// `old,new` line per vendor, in the order of the vendor list.
std::string renumberingMapping(int vendors);

// The codes the section checks the reference run by: a vendor renamed to a fresh code (the
// first center vendor, so CENTER_PROVIDERID moves too) and the first swapped pair.
inline constexpr const char* kRenumberedVendor = "V00001";
inline constexpr const char* kRenumberedTo = "R00001";
inline constexpr const char* kSwappedVendor = "V00002";
inline constexpr const char* kSwappedWith = "V00011";

}  // namespace bench
