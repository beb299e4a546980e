#include "tools/bench/update/RecordingAccess.h"

#include <stdexcept>

#include "db/SqlText.h"

namespace bench {

void RecordingAccess::record(bool select, const std::string& statement, const db::Params& params) {
    // Kept as typed; converted to the code page when the script is written, after the run, so
    // that the conversion is counted once, in the tool's own call.
    m_statements.push_back({select, statement, params});
}

db::ClientDataSet& RecordingAccess::OpenResultSet(const std::string& statement,
                                                  const db::Params& params) {
    // Recorded before it runs: a statement that fails (as a merge may) is part of what the
    // baseline has to run too.
    record(true, statement, params);
    return m_database.OpenResultSet(statement, params);
}

void RecordingAccess::ExecuteCommand(const std::string& statement, const db::Params& params) {
    record(false, statement, params);
    m_database.ExecuteCommand(statement, params);
}

std::string withLiterals(const RecordedStatement& statement) {
    std::string out;
    std::size_t next = 0;
    char quote = 0;
    for (char c : statement.text) {
        if (quote != 0) {
            // A doubled quote closes and reopens, which reads the same here.
            if (c == quote) quote = 0;
            out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        if (next >= statement.params.size())
            throw std::runtime_error("more markers than parameters in: " + statement.text);
        out += db::stringLiteral(statement.params[next++]);
    }
    if (next != statement.params.size())
        throw std::runtime_error("more parameters than markers in: " + statement.text);
    return out;
}

std::string isqlScript(const std::vector<RecordedStatement>& statements) {
    // isql starts snapshot transactions of its own accord; the tool's are read committed, record
    // version, waiting on locks. Setting it for each statement costs isql no extra transaction.
    constexpr const char* kTransaction =
        "SET TRANSACTION READ WRITE WAIT ISOLATION LEVEL READ COMMITTED RECORD_VERSION;\n";
    std::string script;
    for (const RecordedStatement& s : statements) {
        if (s.text.find(';') != std::string::npos)
            throw std::runtime_error("a statement with ';' cannot go into the script: " + s.text);
        script += kTransaction;
        script += withLiterals(s);
        script += ";\nCOMMIT;\n";
    }
    return script;
}

}  // namespace bench
