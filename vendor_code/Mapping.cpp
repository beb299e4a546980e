/*
 * Turns the text of a mapping list into pairs of old and new codes, and refuses the list as a
 * whole when it finds a problem. parseMapping() works on the text alone: splitFields() cuts a line
 * into fields, codeProblem() judges each field, and codeKey() decides which codes count as equal.
 * checkMappingAgainst() then holds the parsed pairs against the database. Both gather problems and
 * throw them together as one MappingRefused, and the line number carried by pairs and problems
 * ties the two steps together.
 */
#include "vendor_code/Mapping.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "db/AsciiText.h"
#include "db/CodePage.h"
#include "vendor_code/BatchPlan.h"

namespace vendor_code {

namespace {

std::string joined(const std::vector<MappingProblem>& problems) {
    std::string text;
    for (const MappingProblem& p : problems) {
        if (!text.empty()) text += '\n';
        // Line 0 is a pair typed on the command line: there is no file to look in.
        if (p.line > 0) text += "line " + std::to_string(p.line) + ": ";
        text += p.reason;
    }
    return text;
}

std::string quoted(const std::string& code) { return "\"" + code + "\""; }

struct Field {
    std::string text;
    bool quoted = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The fields of one line, or the reason it has none that can be trusted.
// Blanks around a quoted field are no part of it; an unquoted field is
// taken whole, blanks included, and judged by the caller.
std::optional<std::vector<Field>> splitFields(std::string_view line, std::string& why) {
    std::vector<Field> fields;
    std::size_t at = 0;
    while (true) {
        Field field;
        // Blanks are skipped only to see whether a quote follows; an unquoted field goes back to
        // this place and keeps them.
        std::size_t start = at;
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at < line.size() && line[at] == '"') {
            field.quoted = true;
            ++at;
            bool closed = false;
            while (at < line.size()) {
                if (line[at] == '"') {
                    // A doubled quote is tested before a closing one: "A""B" in the file becomes
                    // A"B.
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field.text += '"';
                        at += 2;
                        continue;
                    }
                    closed = true;
                    ++at;
                    break;
                }
                field.text += line[at++];
            }
            if (!closed) {
                why = "a quoted code has no closing quote";
                return std::nullopt;
            }
            while (at < line.size() && isBlank(line[at])) ++at;
            if (at < line.size() && line[at] != ',') {
                why = "text after the closing quote of a code";
                return std::nullopt;
            }
        } else {
            at = start;
            while (at < line.size() && line[at] != ',') field.text += line[at++];
            // An unquoted field ends at the first comma, so A"B,C" is cut to A"B and refused here
            // instead of passing as two odd codes.
            if (field.text.find('"') != std::string::npos) {
                why = "a quote inside an unquoted code (quote the whole code, the quote doubled)";
                return std::nullopt;
            }
        }
        fields.push_back(std::move(field));
        // Tested after the field is stored, so "A," still goes round once more and yields a
        // second, empty field: the operator hears of a blank new code, not of a missing field.
        if (at >= line.size()) return fields;
        ++at;  // the comma
    }
}

bool isHeader(const std::vector<Field>& fields) {
    return fields.size() == 2 &&
           db::equalsIgnoreCase(db::trimControlAndBlank(fields[0].text), "old") &&
           db::equalsIgnoreCase(db::trimControlAndBlank(fields[1].text), "new");
}

// Why a code cannot be taken as written; empty when it can.
std::string codeProblem(const Field& field, const char* which) {
    // Quotes do not rescue a code made of blanks only; they only allow blanks around other text.
    const std::string_view trimmed = db::trimControlAndBlank(field.text);
    if (trimmed.empty()) return std::string("the ") + which + " code is blank";
    // Unquoted, "A, B" would make the new code " B": a vendor nobody meant.
    if (!field.quoted && trimmed.size() != field.text.size()) {
        return std::string("the ") + which + " code " + quoted(field.text) +
               " has blanks around it (quote it to keep them)";
    }
    return {};
}

}  // namespace

// The base class is initialised before the member, so joined() reads the problems before they are
// moved away.
MappingRefused::MappingRefused(std::vector<MappingProblem> problems)
    : std::runtime_error(joined(problems)), m_problems(std::move(problems)) {}

std::vector<MappingPair> parseMapping(std::string_view text, bool header) {
    std::vector<MappingPair> pairs;
    std::vector<MappingProblem> problems;
    std::map<std::string, int> oldCodeLines;  // codeKey -> first line
    // Stays true past blank lines and # lines, so the header may stand below them; the first other
    // line ends it, whether or not it is the header.
    bool headerPossible = header;
    int line = 0;
    std::size_t at = 0;
    // With "<=" the text after the last line break is read too, even when empty; the step to end +
    // 1 then passes the size and ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(at, end - at);
        at = end + 1;
        ++line;
        if (line == 1 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
        // Lines are cut at \n alone, so a \r\n file leaves the \r here; after a closing quote it
        // would get the line refused.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);

        // Also keeps content.front() below from being called on an empty line.
        if (db::trimControlAndBlank(content).empty()) continue;
        if (content.front() == '#') continue;
        if (db::wellFormedUtf8(content) != content) {
            problems.push_back({line, "not UTF-8 text"});
            headerPossible = false;
            continue;
        }
        std::string why;
        const std::optional<std::vector<Field>> fields = splitFields(content, why);
        if (fields && headerPossible && isHeader(*fields)) {
            headerPossible = false;
            continue;
        }
        headerPossible = false;
        if (!fields) {
            problems.push_back({line, why});
            continue;
        }
        if (fields->size() != 2) {
            const std::size_t n = fields->size();
            problems.push_back({line, std::to_string(n) + (n == 1 ? " field" : " fields") +
                                          " where a pair has two: old,new"});
            continue;
        }
        const Field& oldField = (*fields)[0];
        const Field& newField = (*fields)[1];
        const std::string oldWhy = codeProblem(oldField, "old");
        const std::string newWhy = codeProblem(newField, "new");
        if (!oldWhy.empty()) problems.push_back({line, oldWhy});
        if (!newWhy.empty()) problems.push_back({line, newWhy});
        // A line with an unusable code never enters oldCodeLines, so it cannot make a later line
        // look like a duplicate.
        if (!oldWhy.empty() || !newWhy.empty()) continue;

        const std::string key = codeKey(oldField.text);
        bool refused = false;
        if (auto [first, added] = oldCodeLines.emplace(key, line); !added) {
            problems.push_back({line, "the old code " + quoted(oldField.text) +
                                          " is listed on line " + std::to_string(first->second) +
                                          " already"});
            refused = true;
        }
        if (codeKey(newField.text) == key) {
            problems.push_back({line, oldField.text == newField.text
                                          ? "the new code is the old code " + quoted(oldField.text)
                                          : "the new code " + quoted(newField.text) +
                                                " is the old code " + quoted(oldField.text) +
                                                " (trailing blanks do not count)"});
            refused = true;
        }
        if (!refused) pairs.push_back({oldField.text, newField.text, line});
    }
    if (!problems.empty()) throw MappingRefused(std::move(problems));
    return pairs;
}

std::vector<MappingProblem> codePageProblems(const db::DataAccess& data,
                                             const std::vector<MappingPair>& pairs) {
    std::vector<MappingProblem> problems;
    auto check = [&](const MappingPair& pair, const char* which, const std::string& code) {
        try {
            // One code per call, so the problem can name the code that failed; the exception
            // becomes a problem and the remaining codes are still checked.
            data.checkParams({code});
        } catch (const std::exception& e) {
            problems.push_back({pair.line, std::string("the ") + which + " code " + quoted(code) +
                                               ": " + e.what()});
        }
    };
    for (const MappingPair& pair : pairs) {
        check(pair, "old", pair.oldCode);
        check(pair, "new", pair.newCode);
    }
    return problems;
}

std::vector<MappingProblem> unknownOldCodes(db::DataAccess& data,
                                            const std::vector<MappingPair>& pairs) {
    const std::set<std::string> held = providerCodes(data);
    std::vector<MappingProblem> problems;
    for (const MappingPair& pair : pairs) {
        // Relies on providerCodes() giving codes in the form codeKey() makes; otherwise a vendor
        // that exists would be reported as unknown.
        if (held.count(codeKey(pair.oldCode)) == 0) {
            problems.push_back({pair.line, "no vendor has the old code " + quoted(pair.oldCode)});
        }
    }
    return problems;
}

void checkMappingAgainst(db::DataAccess& data, const std::vector<MappingPair>& pairs) {
    std::vector<MappingProblem> problems = codePageProblems(data, pairs);
    // A code the code page cannot hold is in no vendor's row either: said once is enough.
    std::set<int> refusedLines;
    for (const MappingProblem& p : problems) refusedLines.insert(p.line);
    std::vector<MappingPair> writable;
    for (const MappingPair& pair : pairs) {
        // A pair is left out whole, even when only its new code was refused.
        if (refusedLines.count(pair.line) == 0) writable.push_back(pair);
    }
    for (MappingProblem& p : unknownOldCodes(data, writable)) problems.push_back(std::move(p));
    if (problems.empty()) return;
    std::stable_sort(
        problems.begin(), problems.end(),
        [](const MappingProblem& a, const MappingProblem& b) { return a.line < b.line; });
    throw MappingRefused(std::move(problems));
}

}  // namespace vendor_code
