#include "vendor_code/BatchStatement.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace vendor_code {

namespace {

// What one marker of the column's type adds to the compiled statement: the
// value as the server describes it and a few bytes more.
std::size_t markerBytes(const db::VendorColumn& column) {
    return static_cast<std::size_t>(column.byteLength) + 4;
}

// What one pair adds beyond its three markers: between 165 and 178 bytes by
// where Firebird 3.0.11 stops at 4,000, 8,000 and 32,000 bytes a column.
constexpr std::size_t kPairBytes = 200;

// Of the request's size, the part a chunk may fill: the model above is
// measured, not the server's own sum.
constexpr std::size_t kRequestShare = 90;  // percent

std::string withoutTrailingBlanks(const std::string& code) {
    return code.substr(0, code.find_last_not_of(' ') + 1);
}

}  // namespace

std::string batchText(const BatchTarget& target, std::size_t pairs) {
    std::string text =
        "UPDATE " + target.table + " SET " + target.set.name + " = CASE " + target.key.name;
    for (std::size_t i = 0; i < pairs; ++i) text += " WHEN ? THEN ?";
    text += " END WHERE " + target.key.name + " IN (";
    for (std::size_t i = 0; i < pairs; ++i) text += i == 0 ? "?" : ", ?";
    return text + ")";
}

std::size_t largestChunk(const BatchTarget& target, const BatchLimits& limits) {
    // Each pair is the same few bytes more text.
    const std::size_t one = batchText(target, 1).size();
    const std::size_t perPair = batchText(target, 2).size() - one;
    const std::size_t byText = limits.textBytes < one ? 0 : 1 + (limits.textBytes - one) / perPair;
    // Each pair is the key twice (WHEN, IN) and the value once (THEN).
    const std::size_t perPairRequest =
        2 * markerBytes(target.key) + markerBytes(target.set) + kPairBytes;
    const std::size_t byRequest = limits.requestBytes / 100 * kRequestShare / perPairRequest;
    return std::min({limits.inListValues, byText, byRequest});
}

std::vector<BatchChunk> batchStatements(const BatchTarget& target,
                                        const std::vector<KeyedCode>& codes,
                                        const BatchLimits& limits) {
    std::unordered_set<std::string> keys;
    for (const KeyedCode& code : codes) {
        // The CASE would take the first of the two, the other's value lost.
        if (!keys.insert(withoutTrailingBlanks(code.key)).second)
            throw std::invalid_argument("The key \"" + code.key + "\" is listed twice");
    }
    const std::size_t most = largestChunk(target, limits);
    if (most == 0 && !codes.empty())
        throw std::invalid_argument("No pair fits one statement on " + target.table);
    std::vector<BatchChunk> chunks;
    for (std::size_t first = 0; first < codes.size(); first += most) {
        const std::size_t count = std::min(most, codes.size() - first);
        BatchChunk chunk{batchText(target, count), {}, count};
        chunk.params.reserve(3 * count);
        for (std::size_t i = first; i < first + count; ++i) {
            chunk.params.push_back(codes[i].key);
            chunk.params.push_back(codes[i].value);
        }
        for (std::size_t i = first; i < first + count; ++i) chunk.params.push_back(codes[i].key);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

}  // namespace vendor_code
