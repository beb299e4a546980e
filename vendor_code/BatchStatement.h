#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "db/VendorColumns.h"

namespace vendor_code {

// Many codes of one column changed in one statement:
//
//   UPDATE <table> SET <column> = CASE <key> WHEN ? THEN ? ... END
//   WHERE <key> IN (?, ...)
//
// every code bound, none spliced. A row whose key is listed takes the value
// of its key's pair; no other row is touched. Both the CASE and the IN
// compare the key as the server compares it, as a one-code UPDATE's WHERE
// does (trailing blanks do not count), so a key must not be listed twice in
// that sense.

// One code to set where the key column holds another (UTF-8, as typed).
struct KeyedCode {
    std::string key;
    std::string value;
};

// One statement of a batch, ready to prepare and run.
struct BatchChunk {
    std::string text;
    db::Params params;
    std::size_t pairs = 0;  // how many of the list's pairs it carries, in order
};

// What one statement may hold on the server, as Firebird 3.0.11 refuses
// more (measured on this machine's engine and through a server alike).
struct BatchLimits {
    // Values in one IN list: "Too many values (more than 1500) in member
    // list to match against".
    std::size_t inListValues = 1500;
    // The statement's text, in bytes: "SQL statement is too long. Maximum
    // size is 10485760 bytes."
    std::size_t textBytes = 10485760;
    // The compiled statement: "request size limit exceeded" at the prepare.
    // Every marker counts with its column's width as the server describes it
    // (the value set once, the key twice: in the CASE and in the IN list),
    // whatever the values bound later.
    std::size_t requestBytes = 10485760;
    // Values in one IN list of a column a merge may fail on: its table can go back and
    // run one by one only from a second phase of one statement, so there a
    // longer list keeps more tables batched.
    std::size_t mergeInListValues = 1500;
    // Codes in one statement that searches its key (BatchTarget::searchTree):
    // it has no IN list, and each row costs the server a few comparisons
    // however many codes the statement carries. None: no key is searched.
    std::size_t searchCodes = 1500;
};

// Where a batch changes codes: the table as DataAccess::tableIdentifier
// writes it, and the two columns as the catalogue describes them (the column
// set and the key column tested, which may be the same).
struct BatchTarget {
    std::string table;
    db::VendorColumn set;
    db::VendorColumn key;
    // The key has no index, so every statement reads every row of the table,
    // and the server orders the codes as codeBefore() does (checked on the
    // server for the codes at hand): the statement finds each row's code by
    // halving the sorted list instead of testing the codes one after another,
    // which costs every row of the table the whole list,
    //
    //   UPDATE <table> SET <column> = <search> WHERE <member> = 1
    //   <search>: CASE WHEN <key> < ? THEN <search> ELSE <search> END
    //             | CASE <key> WHEN ? THEN CAST(? AS <type>) ... END
    //   <member>: the same halving, its few codes each THEN 1
    //
    // (no ELSE: a code not listed finds nothing), and carries as many codes
    // as the limits allow in one statement. Both columns must be text.
    bool searchTree = false;
};

// The order the server gives codes under a binary collation: byte by byte,
// the shorter code padded with blanks, so that 'A' and 'A ' are one code.
bool codeBefore(const std::string& a, const std::string& b);

// The statement text for `pairs` pairs.
std::string batchText(const BatchTarget& target, std::size_t pairs);

// The statement for a single pair, "UPDATE <table> SET <set> = ? WHERE
// <key> = ?" (its value, then its key), as the update procedure writes it.
std::string singleText(const BatchTarget& target);

// The most pairs one statement for `target` may carry within `limits`, with
// room to spare on the request's size. For vendor columns up to some 2,000
// bytes wide the IN list is the limit.
std::size_t largestChunk(const BatchTarget& target, const BatchLimits& limits = {});

// The statements that make the changes, as few as the limits allow, the
// pairs in their order; a statement of one pair is singleText()'s. Throws
// std::invalid_argument for a key listed twice as the server compares keys.
std::vector<BatchChunk> batchStatements(const BatchTarget& target,
                                        const std::vector<KeyedCode>& codes,
                                        const BatchLimits& limits = {});

}  // namespace vendor_code
