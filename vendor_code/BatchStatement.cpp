#include "vendor_code/BatchStatement.h"

#include <algorithm>
#include <cstddef>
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

// Codes a search's leaf tests one after another: below that, halving costs
// more comparisons than it saves.
constexpr std::size_t kLeafCodes = 8;

// The search over `count` sorted pairs, its markers in the order
// appendSearchParams() binds them. A leaf answers the pair's value, cast to
// the column's type (the server prepares the search faster so), or, as a
// membership test, 1.
void appendSearch(std::string& text, const std::string& key, const std::string& valueType,
                  std::size_t count) {
    if (count <= kLeafCodes) {
        const std::string then =
            valueType.empty() ? " THEN 1" : " THEN CAST(? AS " + valueType + ")";
        text += "CASE " + key;
        for (std::size_t i = 0; i < count; ++i) text += " WHEN ?" + then;
        text += " END";
        return;
    }
    const std::size_t left = count / 2;
    text += "CASE WHEN " + key + " < ? THEN ";
    appendSearch(text, key, valueType, left);
    text += " ELSE ";
    appendSearch(text, key, valueType, count - left);
    text += " END";
}

void appendSearchParams(db::Params& params, const std::vector<KeyedCode>& sorted, std::size_t first,
                        std::size_t count, bool values) {
    if (count <= kLeafCodes) {
        for (std::size_t i = first; i < first + count; ++i) {
            params.push_back(sorted[i].key);
            if (values) params.push_back(sorted[i].value);
        }
        return;
    }
    const std::size_t left = count / 2;
    // Every code of the right half is not before its first.
    params.push_back(sorted[first + left].key);
    appendSearchParams(params, sorted, first, left, values);
    appendSearchParams(params, sorted, first + left, count - left, values);
}

std::string searchText(const BatchTarget& target, std::size_t pairs) {
    std::string set, member;
    appendSearch(set, target.key.name, target.set.sqlType(), pairs);
    appendSearch(member, target.key.name, "", pairs);
    return "UPDATE " + target.table + " SET " + target.set.name + " = " + set + " WHERE " + member +
           " = 1";
}

// The most pairs one search statement may carry within `limits`: each pair
// is a key and a value in the search and a key in the membership test, and
// about one key more for the halving in each.
std::size_t largestSearch(const BatchTarget& target, const BatchLimits& limits) {
    const std::size_t perPairText =
        (searchText(target, 2 * kLeafCodes).size() - searchText(target, kLeafCodes).size()) /
            kLeafCodes +
        1;
    const std::size_t byText = limits.textBytes / perPairText;
    const std::size_t perPairRequest =
        2 * (2 * markerBytes(target.key) + markerBytes(target.set) + kPairBytes);
    const std::size_t byRequest = limits.requestBytes / 100 * kRequestShare / perPairRequest;
    return std::min({limits.searchCodes, byText, byRequest});
}

// One pair is the plan's own single statement, word for word: one text
// prepared serves both, where a table's single statements are prepared anyway
// in case it has to go one by one. Over a link each prepare is an exchange of
// its own, so a run of one code costs one exchange less a statement.
BatchChunk single(const BatchTarget& target, const KeyedCode& code) {
    return {singleText(target), {code.value, code.key}, 1};
}

}  // namespace

bool codeBefore(const std::string& a, const std::string& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (x != y) return x < y;
    }
    return false;
}

std::string singleText(const BatchTarget& target) {
    return "UPDATE " + target.table + " SET " + target.set.name + " = ? WHERE " + target.key.name +
           " = ?";
}

std::string batchText(const BatchTarget& target, std::size_t pairs) {
    std::string text =
        "UPDATE " + target.table + " SET " + target.set.name + " = CASE " + target.key.name;
    for (std::size_t i = 0; i < pairs; ++i) text += " WHEN ? THEN ?";
    text += " END WHERE " + target.key.name + " IN (";
    for (std::size_t i = 0; i < pairs; ++i) text += i == 0 ? "?" : ", ?";
    return text + ")";
}

std::size_t largestChunk(const BatchTarget& target, const BatchLimits& limits) {
    if (target.searchTree) return largestSearch(target, limits);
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
    if (target.searchTree) {
        // Chunks of nearly equal size, as a short last one would read every row for a few
        // codes; each takes the pairs in their order, sorted only within it.
        const std::size_t count = (codes.size() + most - 1) / most;
        for (std::size_t c = 0, first = 0; c < count; ++c) {
            const std::size_t size = (codes.size() - first) / (count - c);
            const auto from = codes.begin() + static_cast<std::ptrdiff_t>(first);
            if (size == 1) {
                chunks.push_back(single(target, *from));
                first += size;
                continue;
            }
            std::vector<KeyedCode> sorted(from, from + static_cast<std::ptrdiff_t>(size));
            std::sort(sorted.begin(), sorted.end(), [](const KeyedCode& a, const KeyedCode& b) {
                return codeBefore(a.key, b.key);
            });
            BatchChunk chunk{searchText(target, size), {}, size};
            appendSearchParams(chunk.params, sorted, 0, size, true);
            appendSearchParams(chunk.params, sorted, 0, size, false);
            chunks.push_back(std::move(chunk));
            first += size;
        }
        return chunks;
    }
    for (std::size_t first = 0; first < codes.size(); first += most) {
        const std::size_t count = std::min(most, codes.size() - first);
        if (count == 1) {
            chunks.push_back(single(target, codes[first]));
            continue;
        }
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
