#include "tools/bench/BatchMapping.h"

#include <map>
#include <stdexcept>

#include "tools/bench/Format.h"

namespace bench {

namespace {

std::string code(char series, int number) { return format("%c%05d", series, number); }

// The pairs swapped: 20k + 2 with 20k + 11, so that every swap joins an ordinary vendor with
// the center vendor of another group of ten, whose code CENTER_PROVIDERID holds.
std::map<int, int> swapped(int vendors) {
    std::map<int, int> partner;
    for (int k = 0; k < vendors / 20; ++k) {
        partner[20 * k + 2] = 20 * k + 11;
        partner[20 * k + 11] = 20 * k + 2;
    }
    return partner;
}

}  // namespace

Renumbering renumbering(int vendors) {
    if (vendors < 20 || vendors > 99999)
        throw std::runtime_error("the renumbering needs 20 to 99999 vendors");
    Renumbering r;
    r.vendors = vendors;
    r.swappedPairs = vendors / 20;
    r.renamed = vendors - 2 * r.swappedPairs;
    return r;
}

std::string renumberingMapping(int vendors) {
    const Renumbering r = renumbering(vendors);
    const std::map<int, int> partner = swapped(vendors);
    std::string text = format(
        "# The new numbering: %d vendors to the R series, %d pairs swapping their codes\n"
        "old,new\n",
        r.renamed, r.swappedPairs);
    for (int n = 1; n <= vendors; ++n) {
        const auto swap = partner.find(n);
        text += code('V', n) + "," +
                (swap != partner.end() ? code('V', swap->second) : code('R', n)) + "\n";
    }
    return text;
}

}  // namespace bench
