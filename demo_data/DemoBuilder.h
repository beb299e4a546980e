#pragma once

// The builder of the demo database, shared by the files that fill its tables: DemoSchema.cpp
// (vendors, goods, contracts, purchases) and DemoActivity.cpp (payables, the stores' activity).

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "db/CodePage.h"
#include "db/SqlText.h"
#include "db/driver/FbAttachment.h"
#include "demo_data/DemoSchema.h"

namespace demo {

class Builder {
public:
    Builder(db::FbAttachment& database, const db::CodePage& codePage)
        : m_db(database), m_codePage(codePage) {}

    void run(const std::string& sql) { m_db.executeImmediate(sql); }

    // The statements are written whole, with {MARKERS} for the pieces built here, so that they
    // read as the SQL they are. Only the written text is scanned: a piece in Big5 may well
    // hold a brace byte.
    void run(std::string_view sql,
             std::initializer_list<std::pair<std::string_view, std::string>> pieces);

    // A literal of text in the shop's code page, ready to sit in a statement: the statements
    // travel as bytes with no conversion, like everything else on this connection.
    std::string text(std::string_view utf8) const { return quote(m_codePage.encode(utf8)); }

    static std::string quote(std::string_view bytes) { return db::stringLiteral(bytes); }

    // PSQL has no arrays, so "the n-th of these values" is spelt out as a CASE.
    template <typename Range, typename Literal>
    static std::string choose(const std::string& n, const Range& values, Literal literal) {
        std::string sql = "CASE MOD(" + n + ", " + std::to_string(std::size(values)) + ")";
        int i = 0;
        for (const auto& v : values) sql += " WHEN " + std::to_string(i++) + " THEN " + literal(v);
        return sql + " END";
    }
    template <typename Range>
    std::string chooseText(const std::string& n, const Range& values) const {
        return choose(n, values, [this](const auto& v) { return text(v); });
    }

    // A vendor code for the number n, each vendor as often as its share asks; the shares are
    // interleaved so that consecutive numbers land on different vendors.
    static std::string vendorFor(const std::string& n);

    // One group of tables each, in the order buildDemoDatabase calls them.
    void views();
    void vendors();
    void lookups();
    void goods();
    void contracts();
    void purchases();
    void payables();
    void storeActivity();

    DemoCounts counts();

private:
    // The fax line is the number after the phone's, as offices here usually have it.
    static std::string fax(std::string tel) {
        char& last = tel.back();
        last = last == '9' ? '0' : static_cast<char>(last + 1);
        return tel;
    }
    static std::string goodsId(const std::string& index) {
        return "('471' || LPAD(CAST((" + index + ") + 1 AS VARCHAR(10)), 10, '0'))";
    }
    static std::string goodsIndex(const std::string& column) {
        return "(CAST(SUBSTRING(" + column + " FROM 4) AS INTEGER) - 1)";
    }
    static std::string docNo(const std::string& prefix, const std::string& number) {
        return "('" + prefix + "' || LPAD(CAST(" + number + " AS VARCHAR(10)), 8, '0'))";
    }

    db::FbAttachment& m_db;
    const db::CodePage& m_codePage;
};

}  // namespace demo
